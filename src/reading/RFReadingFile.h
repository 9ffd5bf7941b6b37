#pragma once

#include <QDateTime>
#include <QString>

// The received-data file: opened in its mode by CreateRFReadingFile, one composed line per reading
// written by WriteRFReading. The file is named by RFReadingProperty's Directory, "/" and FileName
// (joined as they are), and holds the lines in the system code page with no header.

// Opens the file named by the RF reading settings unless it is open already: appending in mode 1,
// emptied at this moment in modes 0 and 2; created when missing. An error goes to LogError.
void CreateRFReadingFile();

// Composes, writes and counts (RFReadingProperty's RecordCount) the line of one reading, and returns
// it for the echo. The line is handed to the operating
// system before this returns, so it survives a crash of the program; SyncRFReadingFile puts it on
// the disk. Throws Failure when the file is not open or the write fails (the request is then
// dropped); what was already done stays done.
QString WriteRFReading(const QString& data);

// Puts the lines written so far on the disk (one fdatasync for all of them), so that they survive
// a power cut or a crash of the system; does nothing when there are none. False when the file
// cannot be synced: those lines are not known to be on the disk.
bool SyncRFReadingFile();
// Lines written since the start of the run, and how many of them are known to be on the disk.
quint64 RFReadingLinesWritten();
quint64 RFReadingLinesSynced();
// The syncs made (tests and benchmarks).
quint64 RFReadingSyncs();

// The line WriteRFReading writes for data at the instant now, line end included.
QString ComposeRFReadingLine(const QString& data, const QDateTime& now);

// Syncs, closes and drops the stream ("Stop", Close, Exit, a changed path).
void CloseRFReadingFile();

// Opens the existing file for appending without creating it ("Start"), unless it is open already.
// An error (the file was removed or is locked) goes to LogError as an error of the "Start" button.
void OpenRFReadingFileForAppend();

bool RFReadingFileOpen();

// The path of the received-data file from the settings.
QString RFReadingFilePath();

// The longest text the manager window's echo box keeps: a line that would pass it empties the box.
constexpr int RFReadingEchoLimit = 40000;
