#pragma once

#include "database/KeyedTable.h"

// The keyed road over an ODBC data source ("Provider=MSDASQL;..."): parameterized statements on the
// source, run by a worker thread with a connection of its own, so the event loop never waits for
// the driver. Null when the source cannot be opened now.
std::unique_ptr<KeyedTable> openOdbcKeyedTable(const QString& connectionString, QString* error = nullptr);
