/*
 * Keeps one shared record of the language and the interface font that goes with it.
 * GetSystemVersion passes the locale's language name to setSystemLanguageName, which updates name,
 * font, charset and code page in one step.
 */
#include "shell/SystemLanguage.h"

#include "shell/TextCodec.h"

#include <QLocale>

SystemLanguage& systemLanguage()
{
    static SystemLanguage language;
    return language;
}

void setSystemLanguageName(const QString& name)
{
    SystemLanguage& lang = systemLanguage();
    // An embedded NUL would make the exact comparison below fail.
    lang.SystemLanguageName = QString(name).remove(QChar(0));
    const bool japanese = lang.SystemLanguageName == QLatin1String("Japanese");
    lang.InterfaceFontName = japanese ? QStringLiteral("MS UI Gothic") : QStringLiteral("Microsoft Sans Serif");
    lang.InterfaceFontCharset = japanese ? 128 : 0;
    TextCodec::setJapanese(japanese);
}

QString systemLocaleLanguageName()
{
    return QLocale::languageToString(QLocale::system().language());
}

void GetSystemVersion()
{
    systemLanguage().SystemLanguageName.clear();
    setSystemLanguageName(systemLocaleLanguageName());
}

bool isJapanese()
{
    return systemLanguage().SystemLanguageName == QLatin1String("Japanese");
}
