#pragma once

#include "database/RecordSet.h"

#include <QString>

// Finds a record of a record set whose field equals a value. Modes: 1 exists (from the first
// record), 2 next, 3 previous (from the current one). Kinds 1 and 2 compare as numbers, every
// other kind as text; a value that does not fit a numeric field finds nothing. True leaves the
// record set on the record found. Other errors go to LogError.
bool InDatabasetoFindData(int mode, RecordSet& recordset, const QString& fieldName, int kind,
                          const QString& value, qint64 startPosition);
