#pragma once

#include "database/RecordSet.h"

#include "shell/Failure.h"

#include <QString>

#include <optional>

// Finds a record of a record set whose field equals a value. Modes: 1 exists (from the first
// record), 2 next, 3 previous (from the current one). Kinds 1 and 2 compare as numbers, every
// other kind as text; a value that does not fit a numeric field finds nothing. True leaves the
// record set on the record found. A server gone away is thrown; another error comes back for the
// caller to end the program with.
struct SearchResult
{
    bool found = false;
    std::optional<ProcedureFailure> failure;
};

SearchResult InDatabasetoFindData(int mode, RecordSet& recordset, const QString& fieldName, int kind,
                                  const QString& value, qint64 startPosition);
