#include "shell/Startup.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "shell/TextFile.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <memory>

namespace {
std::unique_ptr<QLockFile> s_lock;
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

    if (!QFile::exists(files.resourceMst)) {
        dialogs().warning(programTitle(), files.resourceMst + QStringLiteral(" isn't existed !!"));
        return false;
    }
    QFile::remove(files.errorLst);

    if (QFile::exists(files.atfIni)) {
        QStringList lines;
        if (!TextFile::readLines(files.atfIni, &lines)) {
            LogError(QStringLiteral("Global"), QStringLiteral("InitialIniFile"), 75,
                     QStringLiteral("Path/File access error"));
        }
        const QString first = lines.value(0);
        if (first != ProgramVersion()) {
            for (const QString& path : {files.atfIni, files.formIni, files.dbfIni, files.rfreadingIni, files.winsockIni})
                QFile::remove(path);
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
    // A missing Resource.mst has been reported; loading the texts then fails and is logged.
    InitialIniFile(programDir);
    InitialParameter();
    GetSystemVersion();
    return 0;
}
