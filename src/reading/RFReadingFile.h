#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

// The received-data file: opened in its mode by CreateRFReadingFile, one composed line per reading
// written by WriteRFReading. The file is named by RFReadingProperty's Directory, "/" and FileName
// (joined as they are), and holds the lines in the system code page with no header.

// Opens the file named by the RF reading settings unless it is open already: appending in mode 1,
// emptied at this moment in modes 0 and 2; created when missing. Before a file that holds anything
// is emptied it is renamed to the next free FILE.1, FILE.2, ... (it may hold confirmed readings:
// a crash and a restart open it again), and the log says so. An error goes to LogError.
void CreateRFReadingFile();

// Composes, writes and counts (RFReadingProperty's RecordCount) the line of one reading, and returns
// it for the echo. The line is handed to the operating
// system before this returns, so it survives a crash of the program; SyncRFReadingFile puts it on
// the disk. When the path no longer names the open file (moved away, deleted, replaced), the file at
// the path is opened first, made when missing and appended to otherwise; that is looked at before
// the first line after a sync or the end of a turn (RFReadingTurnEnded). Throws Failure when the
// file is not open, cannot be made again, or does not take the whole line: nothing of the line is
// then left in the file and nothing is counted.
QString WriteRFReading(const QString& data);

// Puts the lines written so far on the disk (one fdatasync for all of them), so that they survive
// a power cut or a crash of the system; does nothing when there are none. False when the file
// cannot be synced, or is no longer at its path: those lines are then given up, never known to be
// on the disk.
bool SyncRFReadingFile();

// A sync of the lines written so far that may run on another thread while this one writes more.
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
    friend RFReadingSync BeginRFReadingSync();
    std::shared_ptr<Handle> m_handle;
    quint64 m_lines = 0;
};
// Empty when every line written is known to be on the disk or given up, or the file is not open.
RFReadingSync BeginRFReadingSync();
// A turn of the event loop ended: the next line looks first whether the file is still at its path.
void RFReadingTurnEnded();
// What a sync found, on the thread that began it: its lines are on the disk, or, when it failed,
// every line not known to be on the disk by now is given up.
void EndRFReadingSync(quint64 lines, bool ok);

// Lines written since the start of the run (a line is known by its number among them, from 1), and
// the highest of them a sync has put on the disk.
quint64 RFReadingLinesWritten();
quint64 RFReadingLinesSynced();
// A line known to be on the disk; given up after a failed sync (a later sync of the same file
// cannot vouch for it: the system may have dropped it when the first one failed). A line neither
// waits for a sync.
bool RFReadingLineOnDisk(quint64 line);
bool RFReadingLineGivenUp(quint64 line);
// The syncs made (tests and benchmarks).
quint64 RFReadingSyncs();

// The line WriteRFReading writes for data at the instant now, line end included.
QString ComposeRFReadingLine(const QString& data, const QDateTime& now);

// Syncs, closes and drops the stream ("Stop", Close, Exit, a changed path): every line written is
// then on the disk or given up.
void CloseRFReadingFile();

// Opens the existing file for appending without creating it ("Start"), unless it is open already.
// An error (the file was removed or is locked) goes to LogError as an error of the "Start" button.
void OpenRFReadingFileForAppend();

bool RFReadingFileOpen();

// The path of the received-data file from the settings.
QString RFReadingFilePath();

// The longest text the manager window's echo box keeps: a line that would pass it empties the box.
constexpr int RFReadingEchoLimit = 40000;
