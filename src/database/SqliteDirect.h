#pragma once

#include <QString>
#include <QVariant>

#include <sqlite3.h>

class QSqlDatabase;

// SQLite's own interface on the connection Qt's driver opened, for the loops where a whole table's
// rows or every request pass through (the row identities, finds by key, the conversion's inserts,
// the text export): Qt's generic binding and value handling cost several times what SQLite itself
// spends on a row. The program links the same SQLite library the driver uses, so the handle the
// driver gives out is served by the same engine. Everything else goes through Qt Sql.
namespace SqliteDirect {

// The SQLite connection under an open Qt connection; null when the driver is not SQLite's.
sqlite3* handleOf(const QSqlDatabase& db);

// A prepared statement, finalized when it goes.
class Statement
{
public:
    // Prepared on db; when that fails, isValid() is false and error() says why.
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return m_statement != nullptr; }
    const QString& error() const { return m_error; }
    sqlite3_stmt* get() const { return m_statement; }

    // Binds a whole number, a real number or a text to parameter index (1-based); false for any
    // other value or when the engine refuses it.
    bool bind(int index, const QVariant& value);

private:
    sqlite3_stmt* m_statement = nullptr;
    QString m_error;
};

} // namespace SqliteDirect
