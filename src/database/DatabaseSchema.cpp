/*
 * Reads the columns of a table, its primary key and the list of tables, and returns them in one
 * form whatever the engine. SQLite and PostgreSQL are asked through their own catalogs with
 * statements run on the session, while ODBC relies on what the Qt driver reports. Column types are
 * translated to ADO codes on the way, so callers need not know the engine's own types. The test
 * for a table is built on the schema list, and nothing is cached, so each call asks the database
 * again.
 */
#include "database/DatabaseInternal.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

// Reading a database's description: the columns and keys of a table, the table schema.

namespace DbInternal {

QList<Column> tableColumns(Connection::Session& s, const QString& table)
{
    QList<Column> columns;
    switch (s.engine) {
    case DbEngine::SQLite: {
        QSqlQuery q = s.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        s.exec(q, {table});
        while (q.next()) {
            Column c;
            c.name = q.value(0).toString();
            c.type = sqliteType(q.value(1).toString(), &c.size);
            columns.append(c);
        }
        break;
    }
    case DbEngine::PostgreSQL: {
        // The visibility test keeps to tables that can be named without a schema. System columns
        // have numbers below 1, and dropped columns stay in the catalog, so both are filtered out.
        // The name is compared exactly, case included.
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT a.attname, a.atttypid, a.atttypmod FROM pg_attribute a "
            "WHERE a.attrelid = (SELECT c.oid FROM pg_class c WHERE c.relname = ? AND pg_table_is_visible(c.oid) "
            "AND c.relkind IN ('r','v','p','m','f') LIMIT 1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
        s.exec(q, {table});
        while (q.next()) {
            Column c;
            c.name = q.value(0).toString();
            const quint32 oid = q.value(1).toUInt();
            c.type = postgresType(oid);
            const int mod = q.value(2).toInt();
            // 1043 is varchar and 1042 is char(n). PostgreSQL stores their length plus 4, so
            // varchar(20) has the modifier 24 and gives 20. Without a length the modifier is -1
            // and the size stays 0.
            if ((oid == 1043 || oid == 1042) && mod > 4)
                c.size = mod - 4;
            columns.append(c);
        }
        break;
    }
    case DbEngine::Odbc: {
        // The driver returns an empty record for a table it can't find, which leads to the check
        // after the switch.
        const QSqlRecord rec = s.db().record(table);
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            Column c;
            c.name = f.name();
            switch (f.metaType().id()) {
            case QMetaType::Int:
                c.type = AdoType::adInteger;
                break;
            case QMetaType::Short:
                c.type = AdoType::adSmallInt;
                break;
            case QMetaType::UInt:
                c.type = AdoType::adUnsignedInt;
                break;
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                c.type = AdoType::adBigInt;
                break;
            case QMetaType::Double:
                c.type = AdoType::adDouble;
                break;
            case QMetaType::Float:
                c.type = AdoType::adSingle;
                break;
            case QMetaType::Bool:
                c.type = AdoType::adBoolean;
                break;
            case QMetaType::QDate:
                c.type = AdoType::adDBDate;
                break;
            case QMetaType::QTime:
                c.type = AdoType::adDBTime;
                break;
            case QMetaType::QDateTime:
                c.type = AdoType::adDBTimeStamp;
                break;
            case QMetaType::QByteArray:
                c.type = AdoType::adLongVarBinary;
                break;
            default:
                // Types not listed above are reported as text. Qt gives a negative length when it
                // is unknown, which becomes 0 here.
                c.type = AdoType::adVarWChar;
                c.size = f.length() > 0 ? f.length() : 0;
                break;
            }
            columns.append(c);
        }
        break;
    }
    case DbEngine::None:
        break;
    }
    // The branches don't report a missing table themselves; having no columns is the sign of it. A
    // list that is returned therefore holds at least one column, and a session without an engine
    // raises here too.
    if (columns.isEmpty())
        raise(DbError::NoSuchTable, QStringLiteral("The table '%1' does not exist.").arg(table));
    return columns;
}

QString wholeNumberPrimaryKey(Connection::Session& s, const QString& table)
{
    switch (s.engine) {
    case DbEngine::PostgreSQL: {
        // Gives one row for each column of the primary key, so the number of names shows whether
        // the key is a single column.
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT a.attname, a.atttypid FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
            "AND a.attnum = ANY(i.indkey) WHERE i.indisprimary AND i.indrelid = "
            "(SELECT c.oid FROM pg_class c WHERE c.relname = ? AND pg_table_is_visible(c.oid) LIMIT 1)"));
        s.exec(q, {table});
        QStringList names;
        quint32 oid = 0;
        while (q.next()) {
            names << q.value(0).toString();
            oid = q.value(1).toUInt();
        }
        // 20, 21 and 23 are PostgreSQL's int8, int2 and int4. The oid is that of the last row
        // read, so it can be relied on only together with the test for exactly one name.
        if (names.size() == 1 && (oid == 20 || oid == 21 || oid == 23))
            return names.first();
        return {};
    }
    case DbEngine::Odbc: {
        const QSqlIndex pk = s.db().primaryIndex(table);
        // Covers both a table without a key and one whose key spans several columns.
        if (pk.count() != 1)
            return {};
        const int t = pk.field(0).metaType().id();
        if (t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short || t == QMetaType::UInt)
            return pk.field(0).name();
        return {};
    }
    // SQLite has no branch of its own and gives an empty name, as does a session without an
    // engine.
    default:
        return {};
    }
}

}

// Throws ConnectionClosed when there is no session. Rows come grouped by type and sorted by name
// within it.
QList<SchemaRow> Connection::openSchemaTables()
{
    Session& s = DbInternal::openedSession(m_session);
    QList<SchemaRow> rows;
    switch (s.engine) {
    case DbEngine::SQLite: {
        // An underscore matches any character in LIKE, so it is escaped; otherwise a table named
        // sqliteXdata would be listed as a system table. The plain name at the end of the sort
        // settles the order of names that differ only in case.
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT CASE WHEN name LIKE 'sqlite\\_%' ESCAPE '\\' THEN 'SYSTEM TABLE' WHEN type = 'table' THEN 'TABLE' "
            "ELSE 'VIEW' END AS t, name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY t, name COLLATE NOCASE, name"));
        s.exec(q);
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        break;
    }
    case DbEngine::PostgreSQL: {
        // Partitioned tables count as tables and materialized views as views. The system schemas
        // are excluded by name because pg_catalog is always searched, so its tables would pass the
        // visibility test.
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT CASE WHEN c.relkind IN ('r', 'p') THEN 'TABLE' ELSE 'VIEW' END AS t, c.relname FROM pg_class c "
            "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm') "
            "AND pg_table_is_visible(c.oid) AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
            "ORDER BY t, c.relname"));
        s.exec(q);
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        break;
    }
    case DbEngine::Odbc: {
        // The driver's lists are sorted here because no order is asked of it; adding tables before
        // views gives the same grouping as the other engines.
        QStringList tables = s.db().tables(QSql::Tables);
        QStringList views = s.db().tables(QSql::Views);
        tables.sort();
        views.sort();
        for (const QString& t : tables)
            rows.append({QStringLiteral("TABLE"), t});
        for (const QString& v : views)
            rows.append({QStringLiteral("VIEW"), v});
        break;
    }
    case DbEngine::None:
        break;
    }
    return rows;
}

// Views count as tables here, system tables don't, and the name must match exactly, case included.
// The whole schema list is read for each call, so a caller testing many names does better to fetch
// it once.
bool Connection::hasTable(const QString& tableName)
{
    for (const SchemaRow& row : openSchemaTables()) {
        if (row.TABLE_NAME == tableName && row.TABLE_TYPE != QLatin1String("SYSTEM TABLE"))
            return true;
    }
    return false;
}
