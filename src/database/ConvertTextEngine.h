#pragma once

#include "database/Database.h"

#include <QStringView>

#include <string>

// Helpers of the loops that stream a whole table through SQLite's own interface (see
// database/SqliteDirect.h): the conversion's inserts and the text export's reads.
namespace ConvertTextEngine {

// Keeps a connection that streams a whole table from growing its page cache and mapping the file
// into memory as the table grows: one pass over the rows gains nothing from either.
void tuneForOnePass(Connection& connection);

// Appends text as UTF-8.
void appendUtf8(std::string& out, QStringView text);

} // namespace ConvertTextEngine
