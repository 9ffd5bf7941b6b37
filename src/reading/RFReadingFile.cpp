#include "reading/RFReadingFile.h"

// Placeholder until the writer lands.
void CreateRFReadingFile() {}
void WriteRFReading(const QString&) {}
void CloseRFReadingFile() {}
void OpenRFReadingFileForAppend() {}
bool RFReadingFileOpen() { return false; }
