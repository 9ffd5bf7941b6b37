#pragma once

#include "database/DataLinkSource.h"

#include <QString>

// The Data Link dialog's own commands.

// Test Connection: opens a connection with the source's settings and tells whether it worked.
bool testDataLink(const DataLinkSource& source);

// Browse: picks an SQLite database file; empty when cancelled.
QString browseDataLinkFile();
