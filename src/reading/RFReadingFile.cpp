#include "reading/RFReadingFile.h"

#include "reading/CharacterCode.h"
#include "reading/DateTimeStamps.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcReading, "ferrolink.reading", QtInfoMsg)

// A handle of the stream's file for syncs beside the writer, opened once per stream. A sync that
// still runs when the stream closes keeps it until it is done.
struct RFReadingSync::Handle
{
    int fd = -1;
    // The path the file had when the handle was made: a sync vouches only for lines still there.
    QByteArray path;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

bool syncHandle(int handle)
{
    int result;
    do {
        result = ::fdatasync(handle);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// The file of the handle is the one the path names: not deleted, not moved away, not replaced.
// Sites collect the received-data file by moving it; a line in the moved file is not in the file
// the settings name.
bool handleIsAtPath(int handle, const QByteArray& path)
{
    struct stat open = {};
    struct stat named = {};
    if (::fstat(handle, &open) != 0 || open.st_nlink == 0)
        return false;
    if (::stat(path.constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

constexpr qint64 ObjectNotSet = 91;
constexpr qint64 PathFileAccessError = 75;
constexpr qint64 DiskFull = 61;

qint64 openErrorNumber(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ErrorNumber::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return ErrorNumber::PermissionDenied;
    default:
        return PathFileAccessError;
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Overwrite and new-file modes empty the file at each open. Readings in it may have been confirmed
// (a crash and a restart open it again), so a file that holds anything is first kept under the
// next free name FILE.1, FILE.2, ... False, with the reason, when it cannot be kept.
bool keepWhatTheFileHolds(const QString& path, QString* description)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return true;
    const QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QLatin1Char('.');
    int last = 0;
    for (const QString& name :
         folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool ok = false;
        const int n = name.mid(prefix.size()).toInt(&ok);
        if (ok && n > last)
            last = n;
    }
    const QByteArray from = QFile::encodeName(path);
    for (int n = last + 1; n < INT_MAX; ++n) {
        const QString kept = folder.filePath(prefix + QString::number(n));
        const QByteArray to = QFile::encodeName(kept);
        // Never over a file that is there: another program may have made that name meanwhile.
        int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system that cannot refuse to replace: look first.
            renamed = QFileInfo::exists(kept) ? -1 : ::rename(from.constData(), to.constData());
            if (renamed != 0 && QFileInfo::exists(kept))
                errno = EEXIST;
        }
        if (renamed != 0) {
            const int error = errno;
            if (error == EEXIST)
                continue;
            *description =
                QStringLiteral("%1 cannot be kept as %2 before it is emptied: %3").arg(path, kept, systemError(error));
            return false;
        }
        // The new name is on the disk before the file at the old one is made anew.
        const int dir = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        qCInfo(lcReading, "the received-data file %s held %lld bytes from before: kept as %s", qPrintable(path),
               qlonglong(info.size()), qPrintable(kept));
        return true;
    }
    *description = QStringLiteral("%1 cannot be kept before it is emptied: no free name").arg(path);
    return false;
}

} // namespace

QString RFReadingFilePath(const RFReadingProperty& rf)
{
    // The program runs on Linux, where "/" joins a folder and a file name.
    return rf.Directory + QLatin1Char('/') + rf.FileName;
}

RFReadingFile::RFReadingFile(Records& records) : m_records(records) {}

RFReadingFile::~RFReadingFile()
{
    close();
}

// Every line up to here is on the disk or given up.
quint64 RFReadingFile::linesSettled() const
{
    return m_givenUp.isEmpty() ? m_linesSynced : std::max(m_linesSynced, m_givenUp.last().last);
}

// A sync failed: the system may have dropped any line not yet known to be on the disk, and a later
// sync that succeeds cannot tell.
void RFReadingFile::giveUpUnsynced()
{
    const quint64 after = linesSettled();
    if (m_linesWritten <= after)
        return;
    if (!m_givenUp.isEmpty() && m_givenUp.last().last == after)
        m_givenUp.last().last = m_linesWritten;
    else
        m_givenUp.append({after, m_linesWritten});
}

// Takes the file opened as the stream: its path and identity, its first line.
void RFReadingFile::takeStream(std::unique_ptr<QFile> file)
{
    struct stat st = {};
    ::fstat(file->handle(), &st);
    m_streamDevice = st.st_dev;
    m_streamInode = st.st_ino;
    m_stream = std::move(file);
    m_streamPath = QFile::encodeName(m_stream->fileName());
    m_streamFirstLine = m_linesWritten + 1;
    m_pathCheckDue = false;
}

// Opens the stream unbuffered: every write() goes straight to the operating system.
bool RFReadingFile::openStream(QIODevice::OpenMode mode, qint64* number, QString* description)
{
    auto file = std::make_unique<QFile>(RFReadingFilePath(m_records.rf));
    errno = 0;
    if (!file->open(mode | QIODevice::Unbuffered)) {
        *number = openErrorNumber(errno);
        *description = file->errorString();
        return false;
    }
    takeStream(std::move(file));
    return true;
}

std::optional<Failure> RFReadingFile::create()
{
    if (m_stream)
        return std::nullopt;
    const bool append = m_records.rf.FileMode == 1;
    const QIODevice::OpenMode mode =
        append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    qint64 number = 0;
    QString description;
    if (!append && !keepWhatTheFileHolds(RFReadingFilePath(m_records.rf), &description))
        return Failure(PathFileAccessError, description);
    if (!openStream(mode, &number, &description))
        return Failure(number, description);
    return std::nullopt;
}

std::optional<Failure> RFReadingFile::openForAppend()
{
    if (m_stream)
        return std::nullopt;
    qint64 number = 0;
    QString description;
    if (!openStream(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly, &number, &description))
        return Failure(number, description);
    return std::nullopt;
}

void RFReadingFile::close()
{
    if (m_stream) {
        // Readings waiting for their replies are on the disk before the stream goes.
        if (!sync())
            qWarning("the received-data file could not be synced before it was closed");
        m_stream->close();
        m_stream.reset();
        m_syncHandle.reset();
    }
}

bool RFReadingFile::sync()
{
    m_pathCheckDue = true;
    if (m_linesWritten == linesSettled())
        return true;
    if (m_stream) {
        ++m_syncs;
        if (syncHandle(m_stream->handle()) && handleIsAtPath(m_stream->handle(), m_streamPath)) {
            m_linesSynced = m_linesWritten;
            return true;
        }
    }
    giveUpUnsynced();
    return false;
}

std::shared_ptr<RFReadingSync::Handle> RFReadingFile::syncHandleOfTheStream()
{
    if (!m_syncHandle) {
        // The file opened anew rather than the stream's handle copied: a write-back error is then
        // told to these syncs and to the stream's own next sync alike, not to whichever asks first.
        const QByteArray own = "/proc/self/fd/" + QByteArray::number(m_stream->handle());
        int fd = ::open(own.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fd = ::fcntl(m_stream->handle(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        m_syncHandle = std::make_shared<RFReadingSync::Handle>();
        m_syncHandle->fd = fd;
        m_syncHandle->path = m_streamPath;
    }
    return m_syncHandle;
}

bool RFReadingSync::run()
{
    if (!m_handle)
        return true;
    const bool ok = syncHandle(m_handle->fd) && handleIsAtPath(m_handle->fd, m_handle->path);
    m_handle.reset();
    return ok;
}

void RFReadingFile::turnEnded()
{
    m_pathCheckDue = true;
}

RFReadingSync RFReadingFile::beginSync()
{
    m_pathCheckDue = true;
    RFReadingSync readings;
    if (!m_stream || m_linesWritten == linesSettled())
        return readings;
    readings.m_handle = syncHandleOfTheStream();
    if (!readings.m_handle) {
        // No handle to give away: the lines go to the disk here and now.
        sync();
        return readings;
    }
    ++m_syncs;
    readings.m_lines = m_linesWritten;
    return readings;
}

void RFReadingFile::endSync(quint64 lines, bool ok)
{
    // A sync of a file left since: its lines were settled when it was left, and those of the file
    // open now are not its to give up.
    if (!ok && lines >= m_streamFirstLine)
        giveUpUnsynced();
    else if (lines > m_linesSynced)
        m_linesSynced = lines;
}

bool RFReadingFile::lineGivenUp(quint64 line) const
{
    for (auto range = m_givenUp.crbegin(); range != m_givenUp.crend() && range->last >= line; ++range) {
        if (range->after < line)
            return true;
    }
    return false;
}

bool RFReadingFile::lineOnDisk(quint64 line) const
{
    return line <= m_linesSynced && !lineGivenUp(line);
}

QString ComposeRFReadingLine(const Records& records, const QString& data, const QDateTime& now)
{
    const RFReadingProperty& rf = records.rf;
    const bool stamp = rf.AddTimeStamp != 0;

    QString line;
    if (stamp && rf.TimeStampStyle == 0)
        line = SaveTimeStamp(records, SaveDateStamp(records, QString(), now), now);
    if (!line.isEmpty())
        line += records.atf.delimiterText();
    line += data;
    if (stamp && rf.TimeStampStyle == 1)
        line = SaveTimeStamp(records, SaveDateStamp(records, line, now), now);

    if (rf.AddReplace != 0) {
        const QString from = characterFromCode(rf.Replace1);
        const QString to = characterFromCode(rf.Replace2);
        if (from.size() == 1 && to.size() == 1)
            line.replace(from[0], to[0], Qt::CaseSensitive);
    }

    if (rf.AddReturn != 0)
        line += QLatin1Char('\r');
    if (rf.AddLineFeed != 0)
        line += QLatin1Char('\n');
    return line;
}

// The open file is no longer the one at the path (moved away, deleted or replaced): the file at
// the path is opened for appending, made when it is missing, as every mode makes a file that is
// not there; a file found there keeps what it holds. The lines of the file left that are not
// known to be on the disk are given up: they are not in the file the settings name. When the
// file cannot be opened the stream stays as it was, and the next reading tries again.
void RFReadingFile::openAgainAtThePath()
{
    const QString path = QFile::decodeName(m_streamPath);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw Failure(PathFileAccessError,
                      QStringLiteral("%1 is gone and cannot be made again: %2").arg(path, file->errorString()));
    giveUpUnsynced();
    m_stream->close();
    m_syncHandle.reset();
    takeStream(std::move(file));
    qCWarning(lcReading,
              "the received-data file %s was moved, deleted or replaced: readings go to the file at that "
              "path from now on",
              qPrintable(path));
}

// Writes the line whole at the end of the file, or leaves the file as it was: a part of a line
// left behind would be merged with the next reading.
void RFReadingFile::writeWholeLine(const QByteArray& bytes)
{
    const int fd = m_stream->handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : EIO;
        QString description =
            QStringLiteral("%1 cannot take the reading: %2").arg(QFile::decodeName(m_streamPath), systemError(error));
        // The part written ends at the file's position, appended or not: cut it off there.
        struct stat st = {};
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (done > 0 && end >= done && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (::ftruncate(fd, end - done) != 0)
                description += QStringLiteral("; the part written cannot be cut off: ") + systemError(errno);
            ::lseek(fd, end - done, SEEK_SET);
        }
        throw Failure(error == ENOSPC ? DiskFull : ErrorNumber::DeviceIOError, description);
    }
}

QString RFReadingFile::write(const QString& data)
{
    if (!m_stream)
        throw Failure(ObjectNotSet, QStringLiteral("The received-data file is not open"));
    if (m_pathCheckDue) {
        struct stat named = {};
        if (::stat(m_streamPath.constData(), &named) != 0 || named.st_dev != m_streamDevice
            || named.st_ino != m_streamInode)
            openAgainAtThePath();
        m_pathCheckDue = false;
    }

    // One instant for both stamps, so a line written at midnight cannot mix two days. The clock is
    // not read for a line without them: the local time costs a look at the zone file.
    RFReadingProperty& rf = m_records.rf;
    const QString line = ComposeRFReadingLine(m_records, data, rf.AddTimeStamp != 0 ? currentDateTime() : QDateTime());
    writeWholeLine(TextCodec::encode(line));
    ++m_linesWritten;

    // The count is only shown, never stored: it goes on past 32767 rather than stop or wrap.
    if (rf.RecordCount < INT_MAX)
        ++rf.RecordCount;
    return line;
}
