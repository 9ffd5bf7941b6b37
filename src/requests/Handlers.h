#pragma once

#include <QString>

// The request procedures behind the parser: the database work of a lookup, an update and an
// insert, and the writing of an RF reading. Each takes the lookup number L (1..3), the form number
// F (1..5) and the data after the two digits. Failures come back as a thrown Failure, which drops
// the request.

// The values of the record whose key is key, as form F shows them; empty when none is found.
QString InDatabasetoQuery(int L, int F, const QString& key);
// "OK" or "NG".
QString InDatabasetoUpdate(int L, int F, const QString& data);
QString InDatabasetoInsert(int L, int F, const QString& data);

// An RF reading request (body: the digit 4, F, the reading); sends its own reply.
void RFReading(int slot, const QString& body);
