#include "app/StartUp.h"

#include "app/Program.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/Startup.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"

#include <QDir>

void InitialParameter(const RuntimeFiles& files)
{
    QString error;
    if (!resourceText().load(files.resourceMst, &error)) {
        const bool missing = error != QLatin1String("Input past end of file");
        LogError(QStringLiteral("Global"), QStringLiteral("InitialParameter"),
                 missing ? ErrorNumber::FileNotFound : ErrorNumber::InputPastEndOfFile, error);
    }
}

int startUp(Program& program, const QString& programDir)
{
    Dialogs& dialogs = program.dialogs();
    QString reason;
    switch (acquireSingleInstance(programDir, &reason)) {
    case InstanceLock::Taken:
        break;
    case InstanceLock::HeldByAnother:
        dialogs.warning(programTitle(), QStringLiteral("The Ferrolink-TCPIP is running !!"));
        return AlreadyRunningExitCode;
    case InstanceLock::CannotBeMade:
        dialogs.warning(programTitle(),
                        QStringLiteral("The program folder %1 cannot be used: its lock file "
                                       "ferrolink.lock cannot be made (%2)")
                            .arg(QDir::toNativeSeparators(programDir), reason));
        return FolderNotLockableExitCode;
    }
    // The files of the program folder are in the system's code page from the first read on, so
    // a Japanese Resource.mst is read as Shift_JIS before GetSystemVersion names the language.
    TextCodec::setJapanese(systemLocaleLanguageName() == QLatin1String("Japanese"));
    // A missing Resource.mst is told here; loading the texts then fails and is logged.
    const IniFileStart files = InitialIniFile(program.files(), programDir);
    LogErrorIf(files.failure);
    if (!files.resourceFound)
        dialogs.warning(programTitle(), program.files().resourceMst + QStringLiteral(" isn't existed !!"));
    InitialParameter(program.files());
    GetSystemVersion(program.language());
    return 0;
}
