#pragma once

#include "database/DataLinkSource.h"

#include <QString>

class Dialogs;
struct RuntimeFiles;

// The Data Link dialog's own commands.

// Test Connection: opens a connection with the source's settings and tells whether it worked.
bool testDataLink(Dialogs& dialogs, const DataLinkSource& source);

// Browse: picks an SQLite database file, starting in the program folder; empty when cancelled.
QString browseDataLinkFile(Dialogs& dialogs, const RuntimeFiles& files);
