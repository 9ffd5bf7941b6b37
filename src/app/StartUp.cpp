#include "app/StartUp.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/Startup.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"

#include <QDir>

void InitialParameter()
{
    QString error;
    if (!resourceText().load(runtimeFiles().resourceMst, &error)) {
        const bool missing = error != QLatin1String("Input past end of file");
        LogError(QStringLiteral("Global"), QStringLiteral("InitialParameter"),
                 missing ? ErrorNumber::FileNotFound : ErrorNumber::InputPastEndOfFile, error);
    }
}

int startUp(const QString& programDir, SystemLanguage& language)
{
    QString reason;
    switch (acquireSingleInstance(programDir, &reason)) {
    case InstanceLock::Taken:
        break;
    case InstanceLock::HeldByAnother:
        dialogs().warning(programTitle(), QStringLiteral("The Ferrolink-TCPIP is running !!"));
        return AlreadyRunningExitCode;
    case InstanceLock::CannotBeMade:
        dialogs().warning(programTitle(),
                          QStringLiteral("The program folder %1 cannot be used: its lock file "
                                         "ferrolink.lock cannot be made (%2)")
                              .arg(QDir::toNativeSeparators(programDir), reason));
        return FolderNotLockableExitCode;
    }
    // The files of the program folder are in the system's code page from the first read on, so
    // a Japanese Resource.mst is read as Shift_JIS before GetSystemVersion names the language.
    TextCodec::setJapanese(systemLocaleLanguageName() == QLatin1String("Japanese"));
    // A missing Resource.mst is told here; loading the texts then fails and is logged.
    const IniFileStart files = InitialIniFile(runtimeFiles(), programDir);
    LogErrorIf(files.failure);
    if (!files.resourceFound)
        dialogs().warning(programTitle(), runtimeFiles().resourceMst + QStringLiteral(" isn't existed !!"));
    InitialParameter();
    GetSystemVersion(language);
    return 0;
}
