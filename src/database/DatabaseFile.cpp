/*
 * Makes SQLite database files, opens them, adds tables and indexes, and copies a table from
 * another connection into such a file. A new file is first set up over a short-lived Qt connection
 * and then opened the ordinary way, so new and existing files end up behind the same Connection
 * member. Adding or listing tables needs that member open and raises ConnectionClosed otherwise.
 * The copy reads through a record set, has the target table made here, and then inserts the rows
 * over a connection of its own in one transaction.
 */
#include "database/Database.h"

#include "database/DatabaseInternal.h"
#include "database/RecordSet.h"

#include <QFile>
#include <QFileInfo>

// The program's database files: made, opened, filled with tables; a table copied into one.

DatabaseFile::DatabaseFile() = default;
DatabaseFile::~DatabaseFile() = default;

// A file that doesn't exist counts as removed, so the result is false only when a deletion failed.
bool DatabaseFile::remove(const QString& path)
{
    bool ok = !QFileInfo::exists(path) || QFile::remove(path);
    // SQLite keeps its write-ahead log, shared-memory index and rollback journal beside the
    // database under these suffixes. The deletion stands before "&& ok", so an earlier failure
    // doesn't keep the remaining files from being tried.
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(side);
        if (QFileInfo::exists(file))
            ok = QFile::remove(file) && ok;
    }
    return ok;
}

// Refuses an existing path before touching anything, so replacing a database takes a call to
// remove() first. On success the object is open on the new file. The locale has no effect.
void DatabaseFile::create(const QString& path, const QString& locale)
{
    Q_UNUSED(locale);
    if (QFileInfo::exists(path))
        DbInternal::raise(DbError::Unspecified, QStringLiteral("Database already exists: '%1'.").arg(path));
    // A log left beside a file of the same name by an earlier database must not be replayed into
    // the new one.
    remove(path);
    {
        const QString name = QStringLiteral("ferro_create_%1").arg(DbInternal::nextConnectionNumber());
        {
            // The handle and its query live in this inner block so that they are gone before the
            // removeDatabase() that follows it; Qt warns when a connection is removed while still
            // in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            bool ok = db.open();
            QString why = db.lastError().text();
            if (ok) {
                QSqlQuery q(db);
                // Both settings are stored in the file itself, so later connections find them
                // without setting them again.
                ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
                    && q.exec(QStringLiteral("PRAGMA user_version=1"));
                if (!ok)
                    why = q.lastError().text();
            }
            db.close();
            if (!ok) {
                QSqlDatabase::removeDatabase(name);
                DbInternal::raise(DbError::Unspecified, QStringLiteral("Cannot create '%1': %2").arg(path, why));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    open(path);
}

void DatabaseFile::open(const QString& path)
{
    // The new connection reaches the member only after its open() has returned. If that throws,
    // the connection held before stays in place.
    auto c = std::make_unique<Connection>();
    c->open(QStringLiteral("Provider=SQLite;Data Source=") + path);
    m_connection = std::move(c);
}

void DatabaseFile::close()
{
    // Lets go of this object's connection only; a record set still using the session keeps the
    // engine connection open.
    m_connection.reset();
}

bool DatabaseFile::isOpen() const
{
    return m_connection && m_connection->isOpen();
}

void DatabaseFile::appendTable(const QString& tableName, const QList<ColumnDef>& columns)
{
    if (!isOpen())
        DbInternal::raise(DbError::ConnectionClosed,
                          QStringLiteral("Operation is not allowed when the object is closed."));
    if (tableName.isEmpty() || columns.isEmpty())
        DbInternal::raise(DbError::CommandError, QStringLiteral("A table needs a name and at least one column."));
    QStringList defs;
    for (const ColumnDef& c : columns) {
        const QString q = Sql::quoteName(c.name, DbEngine::SQLite);
        switch (c.kind) {
        case ColumnDef::Kind::Text: {
            // A size of zero or less means 255. SQLite itself ignores the length in VARCHAR(20),
            // so the CHECK is what enforces it. A null passes, because SQLite takes a CHECK that
            // yields null as met.
            const int size = c.size > 0 ? c.size : 255;
            // The size is kept as a check so that the file refuses longer texts as before.
            defs << QStringLiteral("%1 VARCHAR(%2) CHECK (length(%1) <= %2)").arg(q).arg(size);
            break;
        }
        case ColumnDef::Kind::Integer32:
            // SQLite integers hold 64 bits; the CHECK narrows the column to the 32-bit range.
            defs << QStringLiteral("%1 INTEGER CHECK (%1 BETWEEN -2147483648 AND 2147483647)").arg(q);
            break;
        case ColumnDef::Kind::Double:
            defs << q + QStringLiteral(" DOUBLE");
            break;
        }
    }
    m_connection->execute(QStringLiteral("CREATE TABLE ") + Sql::bracket(tableName) + QStringLiteral(" (")
                          + defs.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

void DatabaseFile::createIndex(const QString& tableName, const QString& columnName)
{
    if (!isOpen())
        DbInternal::raise(DbError::ConnectionClosed,
                          QStringLiteral("Operation is not allowed when the object is closed."));
    // Table Bars and column Time give ix_Bars_Time. The name depends only on these two, so with IF
    // NOT EXISTS a repeated call changes nothing.
    const QString index = QStringLiteral("ix_") + tableName + QLatin1Char('_') + columnName;
    m_connection->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + Sql::bracket(index) + QStringLiteral(" ON ")
                          + Sql::bracket(tableName) + QStringLiteral(" (") + Sql::bracket(columnName)
                          + QLatin1Char(')'));
}

QStringList DatabaseFile::tableNames()
{
    if (!isOpen())
        DbInternal::raise(DbError::ConnectionClosed,
                          QStringLiteral("Operation is not allowed when the object is closed."));
    QStringList names;
    for (const SchemaRow& row : m_connection->openSchemaTables()) {
        // Views and SQLite's own tables carry other types in the schema list and are left out.
        if (row.TABLE_TYPE == QLatin1String("TABLE"))
            names << row.TABLE_NAME;
    }
    return names;
}

// The select list must bring its own Select keyword, as only the From part is added here. The
// table must not exist in the target yet, because CREATE TABLE is issued without IF NOT EXISTS.
void copyTableToFile(Connection& source, const QString& selectList, const QString& tableName, const QString& sortOrder,
                     const QString& targetFile)
{
    RecordSet from;
    from.open(selectList + QStringLiteral(" From ") + Sql::bracket(tableName), source);
    if (!sortOrder.isEmpty())
        from.setSort(sortOrder);

    DatabaseFile target;
    target.open(targetFile);
    QList<ColumnDef> columns;
    QStringList names;
    for (int i = 0; i < from.fieldCount(); ++i) {
        const RecordSet::FieldInfo& f = from.field(i);
        ColumnDef c;
        c.name = f.name;
        // Whole numbers that can pass the 32-bit range are kept out of Integer32, whose CHECK
        // would refuse a value such as 3000000000. They fall to the next branch and are stored as
        // Double.
        if (AdoType::isWholeNumber(f.type) && f.type != AdoType::adBigInt && f.type != AdoType::adUnsignedBigInt
            && f.type != AdoType::adUnsignedInt)
            c.kind = ColumnDef::Kind::Integer32;
        else if (AdoType::isNumeric(f.type))
            c.kind = ColumnDef::Kind::Double;
        else
            c.kind = ColumnDef::Kind::Text;
        // A text of unknown size (a linked database's unsized text) keeps any length.
        c.size = f.definedSize > 0 ? f.definedSize : 1000000000;
        columns << c;
        names << Sql::bracket(f.name);
    }
    target.appendTable(tableName, columns);
    target.close();

    Connection out;
    out.open(QStringLiteral("Provider=SQLite;Data Source=") + targetFile);
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    auto session = out.session();
    QSqlDatabase db = session->db();
    // One transaction spares SQLite a commit for each row, and the insert is prepared once and run
    // again with new values. The table was made before this point, so a rollback takes back the
    // rows but not the table.
    db.transaction();
    try {
        QSqlQuery insert = session->prepare(session->translate(QStringLiteral("INSERT INTO ") + Sql::bracket(tableName)
                                                               + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                                                               + QStringLiteral(") VALUES (")
                                                               + marks.join(QStringLiteral(", ")) + QLatin1Char(')')));
        const qint64 count = from.recordCount();
        for (qint64 p = 0; p < count; ++p) {
            const QVector<QVariant> row = from.rowAt(p);
            QVariantList params;
            for (int i = 0; i < row.size(); ++i) {
                bool ok = true;
                // A value that doesn't fit its source column's type is inserted just as the source
                // gave it; the copy goes on.
                const QVariant v = DbInternal::convertForColumn(row[i], from.field(i).type, 0, &ok);
                params << (ok ? v : row[i]);
            }
            session->exec(insert, params);
        }
        // Resets the statement so that it is no longer active when the transaction commits.
        insert.finish();
    } catch (...) {
        db.rollback();
        throw;
    }
    // Qt reports a failed commit through the return value, so the exception has to be thrown by
    // hand.
    if (!db.commit())
        throw DbInternal::error(db.lastError(), DbEngine::SQLite);
}
