#include "database/RecordSetImpl.h"

#include <QFile>

// The direct SQLite path of a record set: identities, rows and finds read through SQLite's own
// interface on the connection Qt's driver opened, and the prepared transaction statements.

using DbInternal::raise;
using namespace RecordSetDetail;

namespace {

// A column of the current row as Qt's SQLite driver hands it out, so that the values read straight
// from SQLite are the values read through Qt Sql.
QVariant sqliteValue(sqlite3_stmt* st, int column)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, column));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(st, column)), sqlite3_column_bytes(st, column)));
    default: {
        // Most stored texts are ASCII: read as they are stored, without the engine's conversion
        // buffer. Any other byte goes through the engine's own decoding, as Qt's driver reads it.
        const auto* utf8 = sqlite3_column_text(st, column);
        const int bytes = sqlite3_column_bytes(st, column);
        if (utf8 && bytes > 0 && std::all_of(utf8, utf8 + bytes, [](unsigned char c) { return c < 0x80; }))
            return QVariant(QString::fromLatin1(reinterpret_cast<const char*>(utf8), bytes));
        return QVariant(QString(static_cast<const QChar*>(sqlite3_column_text16(st, column)),
                                sqlite3_column_bytes16(st, column) / qsizetype(sizeof(QChar))));
    }
    }
}

// An engine error met on SQLite's own interface, as the provider reports it through Qt Sql.
DbError sqliteError(sqlite3* db, int code)
{
    return DbInternal::error(QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errmsg(db)),
                                       QSqlError::StatementError, QString::number(code)),
                             DbEngine::SQLite);
}

}

QString RecordSet::Impl::walFile() const
{
    if (walState < 0) {
        walState = 0;
        sqlite3* db = direct();
        if (db) {
            QSqlQuery q(s().db());
            const char* file = sqlite3_db_filename(db, "main");
            if (file && *file && q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next()
                && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
                walPath = QFile::decodeName(QByteArray(file)) + QStringLiteral("-wal");
                walState = 1;
            }
        }
    }
    return walState == 1 ? walPath : QString();
}

// Runs one of them on SQLite; false, with the engine's error as Qt's driver words it, when
// the engine refuses it.
bool RecordSet::Impl::runFixed(Fixed which, QSqlError* error) const
{
    static const char* const texts[] = {"BEGIN", "COMMIT", "ROLLBACK", "PRAGMA synchronous=NORMAL",
                                        "PRAGMA synchronous=FULL"};
    static const char* const failures[] = {"Unable to begin transaction", "Unable to commit transaction",
                                           "Unable to rollback transaction", "Unable to set the safety level",
                                           "Unable to set the safety level"};
    sqlite3* db = direct();
    std::unique_ptr<Statement>& st = fixedStatements[size_t(which)];
    if (!st)
        st = std::make_unique<Statement>(db, QLatin1String(texts[size_t(which)]));
    int rc = SQLITE_OK;
    if (!st->isValid()) {
        rc = sqlite3_errcode(db);
        st.reset();
    } else {
        rc = sqlite3_step(st->get());
        sqlite3_reset(st->get());
    }
    if (rc == SQLITE_DONE || rc == SQLITE_ROW || rc == SQLITE_OK)
        return true;
    if (error)
        *error = QSqlError(QLatin1String(failures[size_t(which)]), QString::fromUtf8(sqlite3_errmsg(db)),
                           QSqlError::TransactionError, QString::number(rc));
    return false;
}

// The identities of a statement, straight from SQLite; false when it must go through Qt.
bool RecordSet::Impl::directIds(const QString& sql, std::vector<qint64>& out) const
{
    sqlite3* db = direct();
    if (!db)
        return false;
    Statement st(db, sql);
    if (!st.isValid())
        return false;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(st.get(), 0));
    if (rc != SQLITE_DONE) {
        out.clear();
        return false;
    }
    return true;
}

// The same, through the page cache rather than the map: the walk reads every page of the table,
// and through the map they would all stay resident for as long as the file is open.
bool RecordSet::Impl::unmappedIds(const QString& sql, std::vector<qint64>& out) const
{
    sqlite3* db = direct();
    if (!db)
        return false;
    // Each page is read once: a small cache does as well as a big one.
    sqlite3_exec(db, "PRAGMA mmap_size=0; PRAGMA cache_size=-1024", nullptr, nullptr, nullptr);
    const bool read = directIds(sql, out);
    const QByteArray restore = "PRAGMA mmap_size=" + QByteArray::number(DbInternal::SqliteMapBytes)
        + "; PRAGMA cache_size=-" + QByteArray::number(DbInternal::SqliteCacheKib);
    sqlite3_exec(db, restore.constData(), nullptr, nullptr, nullptr);
    return read;
}

// The matching identities of a find, straight from SQLite; false when it must go through Qt.
// Where rows are read by rowid, the matches' rows come with them (foundRows).
bool RecordSet::Impl::directFind(int field, const QVariant& wanted, std::vector<qint64>& out) const
{
    foundRows.clear();
    const bool withRows = idKind == IdKind::RowId;
    // The statements live no longer than the connection they were prepared on.
    std::shared_ptr<Statement>& st = directFinds[field];
    if (!st) {
        sqlite3* db = direct();
        if (!db)
            return false;
        st = std::make_shared<Statement>(db,
                                         QStringLiteral("SELECT ") + idSelect()
                                             + (withRows ? QStringLiteral(", ") + columnsSql() : QString())
                                             + QStringLiteral(" FROM ") + qTable() + QStringLiteral(" WHERE ")
                                             + fieldSql[field] + QStringLiteral(" = ?"));
    }
    if (!st->isValid() || !st->bind(1, wanted))
        return false;
    sqlite3_stmt* statement = st->get();
    const int columns = int(fields.size());
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(statement, 0);
        out.push_back(id);
        if (!withRows)
            continue;
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = DbInternal::valueOfType(sqliteValue(statement, c + 1), fields[c].type);
        foundRows.emplace_back(id, std::move(row));
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
        out.clear();
        foundRows.clear();
        return false;
    }
    return true;
}

// Reads rows by their rowids straight from SQLite, one prepared statement for every row;
// false when it must go through Qt.
bool RecordSet::Impl::fetchDirect(const std::vector<qint64>& wanted, std::vector<QVector<QVariant>>& rows) const
{
    if (idKind != IdKind::RowId)
        return false;
    if (!directRow) {
        sqlite3* db = direct();
        if (!db)
            return false;
        directRow =
            std::make_unique<Statement>(db,
                                        QStringLiteral("SELECT ") + columnsSql() + QStringLiteral(" FROM ") + qTable()
                                            + QStringLiteral(" WHERE ") + idColumn + QStringLiteral(" = ?"));
    }
    if (!directRow->isValid())
        return false;
    sqlite3_stmt* st = directRow->get();
    const int columns = int(fields.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        sqlite3_bind_int64(st, 1, wanted[i]);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            QVector<QVariant>& row = rows[i];
            for (int c = 0; c < columns; ++c)
                row[c] = DbInternal::valueOfType(sqliteValue(st, c), fields[c].type);
        } else if (rc != SQLITE_DONE) {
            const int code = sqlite3_reset(st);
            throw sqliteError(sqlite3_db_handle(st), code != SQLITE_OK ? code : rc);
        }
        sqlite3_reset(st);
    }
    return true;
}
