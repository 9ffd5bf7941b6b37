#include "reading/RFReadingFile.h"

#include "reading/CharacterCode.h"
#include "reading/DateTimeStamps.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

// A handle of the stream's file for syncs beside the writer, opened once per stream. A sync that
// still runs when the stream closes keeps it until it is done.
struct RFReadingSync::Handle
{
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// The received-data stream. Its existence is RFReadingFileOpen, so closing it always clears the
// flag and a later CreateRFReadingFile never mistakes a closed stream for an open one.
std::unique_ptr<QFile> s_stream;
// Its handle for syncs beside the writer, once one has been made.
std::shared_ptr<RFReadingSync::Handle> s_syncHandle;

// Lines written and the highest known to be on the disk, counted over the whole run so that a line
// written before the stream was closed and opened again is still told apart.
quint64 s_linesWritten = 0;
quint64 s_linesSynced = 0;
quint64 s_syncs = 0;

// Lines given up by failed syncs: after and last. In order; they never overlap.
struct LineRange
{
    quint64 after = 0;
    quint64 last = 0;
};
QList<LineRange> s_givenUp;

// Every line up to here is on the disk or given up.
quint64 linesSettled()
{
    return s_givenUp.isEmpty() ? s_linesSynced : std::max(s_linesSynced, s_givenUp.last().last);
}

// A sync failed: the system may have dropped any line not yet known to be on the disk, and a later
// sync that succeeds cannot tell.
void giveUpUnsynced()
{
    const quint64 after = linesSettled();
    if (s_linesWritten <= after)
        return;
    if (!s_givenUp.isEmpty() && s_givenUp.last().last == after)
        s_givenUp.last().last = s_linesWritten;
    else
        s_givenUp.append({after, s_linesWritten});
}

bool syncHandle(int handle)
{
    int result;
    do {
        result = ::fdatasync(handle);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

constexpr qint64 ObjectNotSet = 91;
constexpr qint64 PathFileAccessError = 75;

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

// Opens the stream unbuffered: every write() goes straight to the operating system.
bool openStream(QIODevice::OpenMode mode, qint64* number, QString* description)
{
    auto file = std::make_unique<QFile>(RFReadingFilePath());
    errno = 0;
    if (!file->open(mode | QIODevice::Unbuffered)) {
        *number = openErrorNumber(errno);
        *description = file->errorString();
        return false;
    }
    s_stream = std::move(file);
    return true;
}

} // namespace

QString RFReadingFilePath()
{
    // The program runs on Linux, where "/" joins a folder and a file name.
    return rfReading().Directory + QLatin1Char('/') + rfReading().FileName;
}

void CreateRFReadingFile()
{
    if (s_stream)
        return;
    const QIODevice::OpenMode mode = rfReading().FileMode == 1
        ? QIODevice::WriteOnly | QIODevice::Append
        : QIODevice::WriteOnly | QIODevice::Truncate;
    qint64 number = 0;
    QString description;
    if (!openStream(mode, &number, &description))
        LogError(QStringLiteral("FileIO"), QStringLiteral("CreateRFReadingFile"), number, description);
}

void OpenRFReadingFileForAppend()
{
    if (s_stream)
        return;
    qint64 number = 0;
    QString description;
    if (!openStream(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly, &number, &description))
        LogError(QStringLiteral("mdiMain"), QStringLiteral("tlbCmdBtn_ButtonClick"), number, description);
}

void CloseRFReadingFile()
{
    if (s_stream) {
        // Readings waiting for their replies are on the disk before the stream goes.
        if (!SyncRFReadingFile())
            qWarning("the received-data file could not be synced before it was closed");
        s_stream->close();
        s_stream.reset();
        s_syncHandle.reset();
    }
}

bool SyncRFReadingFile()
{
    if (s_linesWritten == linesSettled())
        return true;
    if (s_stream) {
        ++s_syncs;
        if (syncHandle(s_stream->handle())) {
            s_linesSynced = s_linesWritten;
            return true;
        }
    }
    giveUpUnsynced();
    return false;
}

namespace {

std::shared_ptr<RFReadingSync::Handle> syncHandleOfTheStream()
{
    if (!s_syncHandle) {
        // The file opened anew rather than the stream's handle copied: a write-back error is then
        // told to these syncs and to the stream's own next sync alike, not to whichever asks first.
        const QByteArray own = "/proc/self/fd/" + QByteArray::number(s_stream->handle());
        int fd = ::open(own.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fd = ::fcntl(s_stream->handle(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        s_syncHandle = std::make_shared<RFReadingSync::Handle>();
        s_syncHandle->fd = fd;
    }
    return s_syncHandle;
}
} // namespace

bool RFReadingSync::run()
{
    if (!m_handle)
        return true;
    const bool ok = syncHandle(m_handle->fd);
    m_handle.reset();
    return ok;
}

RFReadingSync BeginRFReadingSync()
{
    RFReadingSync sync;
    if (!s_stream || s_linesWritten == linesSettled())
        return sync;
    sync.m_handle = syncHandleOfTheStream();
    if (!sync.m_handle) {
        // No handle to give away: the lines go to the disk here and now.
        SyncRFReadingFile();
        return sync;
    }
    ++s_syncs;
    sync.m_lines = s_linesWritten;
    return sync;
}

void EndRFReadingSync(quint64 lines, bool ok)
{
    if (!ok)
        giveUpUnsynced();
    else if (lines > s_linesSynced)
        s_linesSynced = lines;
}

quint64 RFReadingLinesWritten()
{
    return s_linesWritten;
}

quint64 RFReadingLinesSynced()
{
    return s_linesSynced;
}

bool RFReadingLineGivenUp(quint64 line)
{
    for (auto range = s_givenUp.crbegin(); range != s_givenUp.crend() && range->last >= line; ++range) {
        if (range->after < line)
            return true;
    }
    return false;
}

bool RFReadingLineOnDisk(quint64 line)
{
    return line <= s_linesSynced && !RFReadingLineGivenUp(line);
}

quint64 RFReadingSyncs()
{
    return s_syncs;
}

bool RFReadingFileOpen()
{
    return s_stream != nullptr;
}

QString ComposeRFReadingLine(const QString& data, const QDateTime& now)
{
    const RFReadingProperty& rf = rfReading();
    const bool stamp = rf.AddTimeStamp != 0;

    QString line;
    if (stamp && rf.TimeStampStyle == 0)
        line = SaveTimeStamp(SaveDateStamp(QString(), now), now);
    if (!line.isEmpty())
        line += atf().delimiterText();
    line += data;
    if (stamp && rf.TimeStampStyle == 1)
        line = SaveTimeStamp(SaveDateStamp(line, now), now);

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

QString WriteRFReading(const QString& data)
{
    if (!s_stream)
        throw Failure(ObjectNotSet, QStringLiteral("The received-data file is not open"));

    // One instant for both stamps, so a line written at midnight cannot mix two days.
    const QString line = ComposeRFReadingLine(data, currentDateTime());
    const QByteArray bytes = TextCodec::encode(line);
    if (s_stream->write(bytes) != bytes.size())
        throw Failure(ErrorNumber::DeviceIOError, s_stream->errorString());
    ++s_linesWritten;

    // The count is only shown, never stored: it goes on past 32767 rather than stop or wrap.
    RFReadingProperty& rf = rfReading();
    if (rf.RecordCount < INT_MAX)
        ++rf.RecordCount;
    return line;
}
