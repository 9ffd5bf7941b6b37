#include "reading/RFReadingFile.h"

#include "database/RFManager.h"
#include "reading/CharacterCode.h"
#include "reading/DateTimeStamps.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <memory>

namespace {

// The received-data stream. Its existence is RFReadingFileOpen, so closing it always clears the
// flag and a later CreateRFReadingFile never mistakes a closed stream for an open one.
std::unique_ptr<QFile> s_stream;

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
        s_stream->close();
        s_stream.reset();
    }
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

void WriteRFReading(const QString& data)
{
    if (!s_stream)
        throw Failure(ObjectNotSet, QStringLiteral("The received-data file is not open"));

    // One instant for both stamps, so a line written at midnight cannot mix two days.
    const QString line = ComposeRFReadingLine(data, currentDateTime());
    const QByteArray bytes = TextCodec::encode(line);
    if (s_stream->write(bytes) != bytes.size())
        throw Failure(ErrorNumber::DeviceIOError, s_stream->errorString());

    // The count is only shown, never stored: it goes on past 32767 rather than stop or wrap.
    RFReadingProperty& rf = rfReading();
    if (rf.RecordCount < INT_MAX)
        ++rf.RecordCount;

    RFManager& manager = rfManager();
    manager.lblRecord = QString::number(rf.RecordCount) + RT(190);
    if (manager.txtRecord.size() + line.size() > RFReadingEchoLimit)
        manager.txtRecord.clear();
    manager.txtRecord += line;
}
