/*
 * Derives the interface font and the process-wide code page from the locale's language name. All
 * of it goes through setName, so name, font and codec cannot drift apart.
 */
#include "shell/SystemLanguage.h"

#include "shell/TextCodec.h"

#include <QLocale>

void SystemLanguage::setName(const QString& name)
{
    // A NUL inside the name would make the exact comparison with "Japanese" fail.
    SystemLanguageName = QString(name).remove(QChar(0));
    const bool japanese = SystemLanguageName == QLatin1String("Japanese");
    InterfaceFontName = japanese ? QStringLiteral("MS UI Gothic") : QStringLiteral("Microsoft Sans Serif");
    InterfaceFontCharset = japanese ? 128 : 0;
    TextCodec::setJapanese(japanese);
}

bool SystemLanguage::isJapanese() const
{
    return SystemLanguageName == QLatin1String("Japanese");
}

QString systemLocaleLanguageName()
{
    return QLocale::languageToString(QLocale::system().language());
}

void GetSystemVersion(SystemLanguage& language)
{
    language.SystemLanguageName.clear();
    language.setName(systemLocaleLanguageName());
}
