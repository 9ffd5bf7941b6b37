#include "shell/Startup.h"

#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {
std::unique_ptr<QLockFile> s_lock;

// The number the log gives a settings file that exists but cannot be read.
constexpr qint64 PathFileAccessError = 75;

ProcedureFailure startFailure(qint64 number, const QString& description)
{
    return ProcedureFailure(QStringLiteral("Global"), QStringLiteral("InitialIniFile"), number, description);
}

// A stale file that stays would be read as the current one, so a failed delete ends the start.
std::optional<ProcedureFailure> removeIfPresent(const QString& path)
{
    QFile file(path);
    if (QFileInfo(path).isFile() && !file.remove())
        return startFailure(ErrorNumber::PermissionDenied, file.errorString());
    return std::nullopt;
}
}

QString programTitle()
{
    return QStringLiteral("Ferrolink-TCPIP");
}

namespace {

// Why no lock file can be made in the folder: the toolkit only tells that it could not. The same
// steps once more, by hand, give the system's reason.
QString whyNoLockFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path + QStringLiteral(".probe"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const char byte = '\n';
    const ssize_t written = ::write(fd, &byte, 1);
    const int error = errno;
    ::close(fd);
    ::unlink(name.constData());
    if (written != 1)
        return QString::fromLocal8Bit(std::strerror(error));
    return QStringLiteral("the lock file could not be written");
}

} // namespace

InstanceLock acquireSingleInstance(const QString& programDir, QString* reason)
{
    const QString path = QDir(programDir).absoluteFilePath(QStringLiteral("ferrolink.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // Held by a running instance; any other failure is the folder's (read-only, full, gone).
        if (lock->error() == QLockFile::LockFailedError)
            return InstanceLock::HeldByAnother;
        if (reason)
            *reason = whyNoLockFile(path);
        return InstanceLock::CannotBeMade;
    }
    s_lock = std::move(lock);
    return InstanceLock::Taken;
}

void releaseSingleInstance()
{
    s_lock.reset();
}

IniFileStart InitialIniFile(RuntimeFiles& files, const QString& programDir)
{
    files.setProgramDir(programDir);

    if (!QFileInfo(files.resourceMst).isFile())
        return {};
    if (std::optional<ProcedureFailure> failure = removeIfPresent(files.errorLst))
        return {true, std::move(failure)};

    if (QFileInfo(files.atfIni).isFile()) {
        QStringList lines;
        QString error;
        if (!TextFile::readLines(files.atfIni, &lines, &error))
            return {true, startFailure(PathFileAccessError, error)};
        if (lines.value(0) != ProgramVersion()) {
            for (const QString& path :
                 {files.atfIni, files.formIni, files.dbfIni, files.rfreadingIni, files.winsockIni}) {
                if (std::optional<ProcedureFailure> failure = removeIfPresent(path))
                    return {true, std::move(failure)};
            }
        }
    }
    return {true, {}};
}
