#pragma once

#include <QString>

class RecordSet;
struct Records;
class RequestTurn;

// The database work of the lookup, update and insert requests (module mdlDataArrival), on the
// record set of the manager window. The procedures of Handlers.h wrap these with the replies and
// the error log.

// How a write request ended: stored, refused (nothing changed), or met a busy database or a row
// changed meanwhile (nothing changed; an update tries again after a wait).
enum class WriteOutcome { Stored, Refused, Busy };

// The values of form F's lines for the record of lookup L whose key is key; empty when none is
// found. Throws Failure on a database error.
QString QueryRecord(RequestTurn& turn, int L, int F, const QString& key);
// The update and the insert of one request, in the gate's turn. Throw Failure on a database error other than the
// refusals and the busy cases.
WriteOutcome UpdateRecord(RequestTurn& turn, int L, int F, const QString& data);
WriteOutcome InsertRecord(RequestTurn& turn, int L, int F, const QString& data);

// The column of the record set with exactly this name (letter case included), -1 when none.
int columnOf(const RecordSet& recordset, const QString& name);
// The column name of field n of lookup L: the mapped column of a linked database, else the
// template's field name.
QString fieldColumnName(const Records& records, int L, int n);
// The largest result of an addition into a field of this length: as many nines as the length
// below 10 characters, 2147483646 from 10 on.
double additionLimit(int length);
// A number written as text the way the system writes numbers (15 significant digits).
QString numberText(double value);
