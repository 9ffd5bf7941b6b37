#include "shell/Startup.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"
#include "shell/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <memory>

namespace {
std::unique_ptr<QLockFile> s_lock;

// The number the log gives a settings file that exists but cannot be read.
constexpr qint64 PathFileAccessError = 75;

// A stale file that stays would be read as the current one, so a failed delete ends the start.
void removeIfPresent(const QString& path)
{
    QFile file(path);
    if (QFileInfo(path).isFile() && !file.remove())
        LogError(QStringLiteral("Global"), QStringLiteral("InitialIniFile"), ErrorNumber::PermissionDenied, file.errorString());
}
}

QString programTitle()
{
    return QStringLiteral("Ferrolink-TCPIP");
}

bool acquireSingleInstance(const QString& programDir)
{
    auto lock = std::make_unique<QLockFile>(QDir(programDir).absoluteFilePath(QStringLiteral("ferrolink.lock")));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    s_lock = std::move(lock);
    return true;
}

void releaseSingleInstance()
{
    s_lock.reset();
}

bool InitialIniFile(const QString& programDir)
{
    RuntimeFiles& files = runtimeFiles();
    files.setProgramDir(programDir);

    if (!QFileInfo(files.resourceMst).isFile()) {
        dialogs().warning(programTitle(), files.resourceMst + QStringLiteral(" isn't existed !!"));
        return false;
    }
    removeIfPresent(files.errorLst);

    if (QFileInfo(files.atfIni).isFile()) {
        QStringList lines;
        QString error;
        if (!TextFile::readLines(files.atfIni, &lines, &error))
            LogError(QStringLiteral("Global"), QStringLiteral("InitialIniFile"), PathFileAccessError, error);
        if (lines.value(0) != ProgramVersion()) {
            for (const QString& path : {files.atfIni, files.formIni, files.dbfIni, files.rfreadingIni, files.winsockIni})
                removeIfPresent(path);
        }
    }
    return true;
}

int startUp(const QString& programDir)
{
    if (!acquireSingleInstance(programDir)) {
        dialogs().warning(programTitle(), QStringLiteral("The Ferrolink-TCPIP is running !!"));
        return AlreadyRunningExitCode;
    }
    // The files of the program folder are in the system's code page from the first read on, so
    // a Japanese Resource.mst is read as Shift_JIS before GetSystemVersion names the language.
    TextCodec::setJapanese(systemLocaleLanguageName() == QLatin1String("Japanese"));
    // A missing Resource.mst has been reported; loading the texts then fails and is logged.
    InitialIniFile(programDir);
    InitialParameter();
    GetSystemVersion();
    return 0;
}
