#pragma once

#include <QString>

// The language of the user's locale and the interface font chosen from it, set once at start.
struct SystemLanguage
{
    QString SystemLanguageName;
    QString InterfaceFontName = QStringLiteral("Microsoft Sans Serif");
    int InterfaceFontCharset = 0;

    // Sets the language by name and everything that follows from it: the font, and the code page
    // (Shift_JIS for exactly "Japanese", Windows-1252 otherwise).
    void setName(const QString& name);
    bool isJapanese() const;
};

// The English name of the language of the user's locale (a ja_JP locale gives "Japanese").
QString systemLocaleLanguageName();

// Reads the English name of the system locale's language (a ja_JP locale gives "Japanese").
void GetSystemVersion(SystemLanguage& language);
