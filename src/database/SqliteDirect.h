#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <vector>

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
    // other value or when the engine refuses it. The engine reads a text in place, from a buffer
    // held here until the parameter is bound again: a find binds its key at every request.
    bool bind(int index, const QVariant& value);

private:
    bool bindText(int index, QStringView text);

    sqlite3_stmt* m_statement = nullptr;
    QString m_error;
    // The texts bound, by parameter, and the buffer the next one is made in: a bind the engine
    // refuses leaves it the text it holds, and the buffers keep their room from one bind to the next.
    std::vector<QByteArray> m_texts;
    QByteArray m_spare;
};

} // namespace SqliteDirect
