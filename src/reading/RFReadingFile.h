#pragma once

#include "shell/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

class RFReadingFile;
struct Records;
struct RFReadingProperty;

// A sync of the lines written so far that may run on another thread while the file writes more.
// It reaches the file through a handle of its own, so the file may be closed or switched meanwhile.
// Begun and ended on the thread that writes the lines; run() on any thread, once.
class RFReadingSync
{
public:
    // Nothing to put on the disk.
    bool empty() const { return !m_handle; }
    // The lines written when it began: what it covers.
    quint64 lines() const { return m_lines; }
    // Puts the lines on the disk and lets the handle go; false when the system could not, or the
    // file is no longer at the path it was opened at.
    bool run();

    struct Handle;

private:
    friend class RFReadingFile;
    struct Records;
    struct RFReadingProperty;
    std::shared_ptr<Handle> m_handle;
    quint64 m_lines = 0;
};

// The received-data file of one run: opened in its mode by create(), one composed line per reading
// written by write(). The file is named by RFReadingProperty's Directory, "/" and FileName (joined
// as they are), and holds the lines in the system code page with no header. Closed (and synced)
// when it goes.
class RFReadingFile
{
public:
    // The file the RF reading settings of records name; its lines are composed as they say.
    explicit RFReadingFile(Records& records);
    ~RFReadingFile();
    RFReadingFile(const RFReadingFile&) = delete;
    RFReadingFile& operator=(const RFReadingFile&) = delete;

    // Opens the file named by the RF reading settings unless it is open already: appending in mode
    // 1, emptied at this moment in modes 0 and 2; created when missing. Before a file that holds
    // anything is emptied it is renamed to the next free FILE.1, FILE.2, ... (it may hold confirmed
    // readings: a crash and a restart open it again), and the log says so. What went wrong when it
    // could not be kept or opened: the caller logs it.
    std::optional<Failure> create();

    // Opens the existing file for appending without creating it ("Start"), unless it is open
    // already. What went wrong when it cannot (the file was removed or is locked).
    std::optional<Failure> openForAppend();

    // Composes, writes and counts (RFReadingProperty's RecordCount) the line of one reading, and
    // returns it for the echo. The line is handed to the operating system before this returns, so
    // it survives a crash of the program; sync() puts it on the disk. When the path no longer names
    // the open file (moved away, deleted, replaced), the file at the path is opened first, made when
    // missing and appended to otherwise; that is looked at before the first line after a sync or
    // the end of a turn (turnEnded()). Throws Failure when the file is not open, cannot be made
    // again, or does not take the whole line: nothing of the line is then left in the file and
    // nothing is counted.
    QString write(const QString& data);

    // Puts the lines written so far on the disk (one fdatasync for all of them), so that they
    // survive a power cut or a crash of the system; does nothing when there are none. False when
    // the file cannot be synced, or is no longer at its path: those lines are then given up, never
    // known to be on the disk.
    bool sync();

    // Empty when every line written is known to be on the disk or given up, or the file is not open.
    RFReadingSync beginSync();
    // A turn of the event loop ended: the next line looks first whether the file is still at its path.
    void turnEnded();
    // What a sync found, on the thread that began it: its lines are on the disk, or, when it failed,
    // every line not known to be on the disk by now is given up.
    void endSync(quint64 lines, bool ok);

    // Lines written since the start of the run (a line is known by its number among them, from 1),
    // and the highest of them a sync has put on the disk.
    quint64 linesWritten() const { return m_linesWritten; }
    quint64 linesSynced() const { return m_linesSynced; }
    // A line known to be on the disk; given up after a failed sync (a later sync of the same file
    // cannot vouch for it: the system may have dropped it when the first one failed). A line neither
    // waits for a sync.
    bool lineOnDisk(quint64 line) const;
    bool lineGivenUp(quint64 line) const;
    // The syncs made (tests and benchmarks).
    quint64 syncs() const { return m_syncs; }

    // Syncs, closes and drops the stream ("Stop", Close, Exit, a changed path): every line written is
    // then on the disk or given up.
    void close();

    bool isOpen() const { return m_stream != nullptr; }

private:
    // Lines given up by failed syncs: after and last. In order; they never overlap.
    struct LineRange
    {
        quint64 after = 0;
        quint64 last = 0;
    };

    quint64 linesSettled() const;
    void giveUpUnsynced();
    void takeStream(std::unique_ptr<QFile> file);
    bool openStream(QIODevice::OpenMode mode, qint64* number, QString* description);
    std::shared_ptr<RFReadingSync::Handle> syncHandleOfTheStream();
    void openAgainAtThePath();
    void writeWholeLine(const QByteArray& bytes);

    // The received-data stream. Its existence is isOpen(), so closing it always clears the flag and
    // a later create() never mistakes a closed stream for an open one.
    std::unique_ptr<QFile> m_stream;
    // Its handle for syncs beside the writer, once one has been made.
    std::shared_ptr<RFReadingSync::Handle> m_syncHandle;
    // The path it was opened at (the settings may name another one before it is closed), and the
    // file's identity.
    QByteArray m_streamPath;
    dev_t m_streamDevice = 0;
    ino_t m_streamInode = 0;
    // Whether the next line looks first whether the path still names the file: once a turn, not
    // once a line (looking costs about as much as writing the line), since the sync that confirms
    // the lines looks again anyway.
    bool m_pathCheckDue = false;
    // Lines written and the highest known to be on the disk, counted over the whole run so that a
    // line written before the stream was closed and opened again is still told apart.
    quint64 m_linesWritten = 0;
    quint64 m_linesSynced = 0;
    quint64 m_syncs = 0;
    // The first line written to the open stream: the lines before it went to another file, and
    // were settled (on the disk or given up) when that file was left.
    quint64 m_streamFirstLine = 1;
    QList<LineRange> m_givenUp;
    Records& m_records;
};

// The line RFReadingFile::write writes for data at the instant now, line end included.
QString ComposeRFReadingLine(const Records& records, const QString& data, const QDateTime& now);

// The path of the received-data file from the settings.
QString RFReadingFilePath(const RFReadingProperty& rf);

// The longest text the manager window's echo box keeps: a line that would pass it empties the box.
constexpr int RFReadingEchoLimit = 40000;
