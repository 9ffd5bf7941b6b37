#pragma once

#include "database/Database.h"

#include <QSqlDatabase>

#include <sqlite3.h>
#include <QStringView>

#include <string>

// The SQLite engine behind Qt's driver, called directly where a whole table's rows pass through
// (the conversion's inserts, the text export's reads): Qt's generic binding and value handling
// cost several times what SQLite itself spends on a row. The program links the same SQLite library
// the driver uses, so the connection handle the driver gives out is served by the same engine.
namespace ConvertTextEngine {

using Destructor = void (*)(void*);

struct Api
{
    int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) = nullptr;
    int (*bind_text)(sqlite3_stmt*, int, const char*, int, Destructor) = nullptr;
    int (*bind_int64)(sqlite3_stmt*, int, long long) = nullptr;
    int (*bind_double)(sqlite3_stmt*, int, double) = nullptr;
    int (*bind_null)(sqlite3_stmt*, int) = nullptr;
    int (*step)(sqlite3_stmt*) = nullptr;
    int (*reset)(sqlite3_stmt*) = nullptr;
    int (*finalize)(sqlite3_stmt*) = nullptr;
    const char* (*errmsg)(sqlite3*) = nullptr;
    int (*column_type)(sqlite3_stmt*, int) = nullptr;
    long long (*column_int64)(sqlite3_stmt*, int) = nullptr;
    double (*column_double)(sqlite3_stmt*, int) = nullptr;
    const unsigned char* (*column_text)(sqlite3_stmt*, int) = nullptr;
    int (*column_bytes)(sqlite3_stmt*, int) = nullptr;
};

// The engine of an open SQLite connection, or false when the driver does not hand it out.
bool engineOf(const QSqlDatabase& db, const Api** api, sqlite3** handle);

// A prepared statement, finalized when it goes.
class Statement
{
public:
    Statement(const Api& api, sqlite3* db, const QString& sql); // throws DbError
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_statement; }

private:
    const Api& m_api;
    sqlite3_stmt* m_statement = nullptr;
};

// Keeps a connection that streams a whole table from growing its page cache and mapping the file
// into memory as the table grows: one pass over the rows gains nothing from either.
void tuneForOnePass(Connection& connection);

// Appends text as UTF-8.
void appendUtf8(std::string& out, QStringView text);

} // namespace ConvertTextEngine
