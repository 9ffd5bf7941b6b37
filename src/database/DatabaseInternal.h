#pragma once

#include "database/Database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// What the connection and the record set share inside the access layer.

// One open engine connection. Record sets keep it alive while they use it; the Qt connection is
// removed when the last user lets go.
struct Connection::Session
{
    QString name; // the Qt connection name
    QString connectionString;
    DbEngine engine = DbEngine::None;
    QChar quote = QLatin1Char('"');
    // Bumped by every write made through this session (tells our own changes apart).
    quint64 writes = 0;

    ~Session();
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    QString q(const QString& identifier) const { return Sql::quoteName(identifier, engine, quote); }
    QString translate(const QString& statement) const { return Sql::translate(statement, engine, quote); }
    // A prepared query on this connection; throws DbError when the engine refuses the statement.
    QSqlQuery prepare(const QString& sql) const;
    // Runs a prepared query with its values bound; throws DbError.
    void exec(QSqlQuery& query, const QVariantList& params = {}) const;
    // A change mark that moves when the database changed since it was last taken (SQLite only;
    // other engines return 0, meaning unknown).
    quint64 changeMark() const;
};

namespace DbInternal {

// How much of an SQLite database file a connection maps into memory.
constexpr qint64 SqliteMapBytes = 1073741824;
// The page cache of such a connection, in KiB.
constexpr int SqliteCacheKib = 8192;

// A number for the name of a new Qt connection: Qt keeps its connections by name for the whole
// process, so the names never repeat.
quint64 nextConnectionNumber();
// A database server that shut down, crashed or cannot be reached.
bool serverGone(const QString& code, const QString& lowerText);
// Opens a session for a connection string. Throws DbError.
std::shared_ptr<Connection::Session> openSession(const QString& connectionString, const QString& user,
                                                 const QString& password);
// The session of an open connection; throws ConnectionClosed when there is none.
Connection::Session& openedSession(const std::shared_ptr<Connection::Session>& s);

// The provider's error for an engine error.
DbError error(const QSqlError& e, DbEngine engine, const QString& context = {});
[[noreturn]] void raise(qint64 number, const QString& description);

// One column of a table as the engine describes it.
struct Column
{
    QString name;
    int type = AdoType::adEmpty;
    int size = 0;
};

// The columns of a table in order; throws NoSuchTable when it does not exist.
QList<Column> tableColumns(Connection::Session& session, const QString& table);
// The single whole-number primary key column of a table, empty when it has none.
QString wholeNumberPrimaryKey(Connection::Session& session, const QString& table);

// The ADO type code of an SQLite declared type ("VARCHAR(20)", "INTEGER", ...) and its size.
int sqliteType(const QString& declared, int* size);
// The ADO type code of a PostgreSQL type oid.
int postgresType(quint32 oid);
// A number as the system writes them: sign, digits with at most one point, and (when exponent)
// an exponent. No blanks.
bool isPlainNumber(QStringView text, bool exponent);
// A value as the column type holds it (Null stays Null); ok false when it does not fit.
QVariant convertForColumn(const QVariant& value, int type, int size, bool* ok);
// A driver value converted to what a field of that type reports.
QVariant valueOfType(const QVariant& value, int type);

}

namespace DbInternal {
// Keeps a password for a connection string (without its password) for the rest of the run.
void rememberPassword(const QString& connectionString, const QString& password);
// The password kept for a connection string, empty when none was given.
QString rememberedPassword(const QString& connectionString);
// The connection string without any password in it, and that password.
QString withoutPassword(const QString& connectionString, QString* password = nullptr);
// libpq's target_session_attrs for a PostgreSQL connection string: its "Target Session Attrs", or
// read-write when it names several hosts (a primary and its standbys), since terminals write.
QString postgresSessionAttrs(const ConnectionStringParts& parts);
}
