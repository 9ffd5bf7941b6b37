#pragma once

#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "records/RecordDialogs.h"

// The items table shown and the manager's record set on the record with that key; false when the
// table holds no such record.
inline bool standOn(Records& records, RFManager& manager, const QString& code)
{
    ShowLookupTableAgain(records, manager, 1);
    RecordSet& rs = manager.recordset();
    rs.moveFirst();
    while (!rs.isEOF() && rs.value(QStringLiteral("Code")).toString() != code)
        rs.moveNext();
    return !rs.isEOF();
}
