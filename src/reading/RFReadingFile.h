#pragma once

#include <QString>

// The received-data file: opened in its mode by CreateRFReadingFile, one composed line per reading
// written by WriteRFReading.

// Opens the file named by the RF reading settings unless it is open already.
void CreateRFReadingFile();
// Composes, writes, counts and echoes the line of one reading. Throws Failure when the file is
// not open or the write fails (the request is then dropped).
void WriteRFReading(const QString& data);
// Closes and drops the stream ("Stop", Close, Exit, a changed path).
void CloseRFReadingFile();
// Opens the existing file for appending without creating it ("Start").
void OpenRFReadingFileForAppend();
bool RFReadingFileOpen();
