#include "database/RecordSet.h"

#include "database/DatabaseTimings.h"
#include "database/DatabaseInternal.h"
#include "database/SqliteDirect.h"

#include <QFile>
#include <QHash>
#include <QSqlDriver>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <vector>


using DbInternal::raise;

namespace {

constexpr int PageSize = 64;
// Times a find reads the identities again when the database keeps answering with rows the record
// set does not know (others writing the same rows all the while).
constexpr int RefreshAttempts = 3;
// Prepared write statements kept per record set (one per set of columns written).
constexpr qsizetype WriteStatementCap = 32;

const QString& closedText()
{
    static const QString text = QStringLiteral("Operation is not allowed when the object is closed.");
    return text;
}

const QString& noCurrentText()
{
    static const QString text =
        QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
    return text;
}

// A token of the statement forms the system writes.
struct Token
{
    enum Kind { Name, Word, Comma, Star, End } kind = End;
    QString text;
};

class Lexer
{
public:
    explicit Lexer(const QString& text) : m_text(text) {}

    Token next()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        if (m_pos >= m_text.size())
            return {Token::End, {}};
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char(',')) {
            ++m_pos;
            return {Token::Comma, QStringLiteral(",")};
        }
        if (c == QLatin1Char('*')) {
            ++m_pos;
            return {Token::Star, QStringLiteral("*")};
        }
        if (c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString name;
            ++m_pos;
            bool closed = false;
            while (m_pos < m_text.size()) {
                if (m_text[m_pos] == close) {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == close) {
                        name += close;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    closed = true;
                    break;
                }
                name += m_text[m_pos++];
            }
            if (!closed)
                raise(DbError::CommandError, QStringLiteral("Unclosed name in '%1'.").arg(m_text));
            return {Token::Name, name};
        }
        QString word;
        while (m_pos < m_text.size()) {
            const QChar ch = m_text[m_pos];
            if (ch.isSpace() || ch == QLatin1Char(',') || ch == QLatin1Char('[') || ch == QLatin1Char('"')
                || ch == QLatin1Char('*'))
                break;
            word += ch;
            ++m_pos;
        }
        return {Token::Word, word};
    }

    QString rest() const { return m_text.mid(m_pos); }

private:
    QString m_text;
    int m_pos = 0;
};

bool isKeyword(const Token& t, const char* keyword)
{
    return t.kind == Token::Word && t.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// A statement "Select <*|names> From <table> [Order By <sort>]".
struct ParsedSelect
{
    QStringList columns; // empty for *
    QString table;
    QString orderBy;
};

ParsedSelect parseSelect(const QString& statement)
{
    ParsedSelect out;
    Lexer lex(statement);
    Token t = lex.next();
    if (!isKeyword(t, "select"))
        raise(DbError::CommandError, QStringLiteral("Not a select statement: '%1'.").arg(statement));
    t = lex.next();
    if (t.kind == Token::Star) {
        t = lex.next();
    } else {
        for (;;) {
            if (t.kind != Token::Name && !(t.kind == Token::Word && !isKeyword(t, "from")))
                raise(DbError::CommandError, QStringLiteral("A column name is missing in '%1'.").arg(statement));
            out.columns << t.text;
            t = lex.next();
            if (t.kind != Token::Comma)
                break;
            t = lex.next();
        }
    }
    if (!isKeyword(t, "from"))
        raise(DbError::CommandError, QStringLiteral("FROM is missing in '%1'.").arg(statement));
    t = lex.next();
    if (t.kind != Token::Name && t.kind != Token::Word)
        raise(DbError::CommandError, QStringLiteral("The table name is missing in '%1'.").arg(statement));
    out.table = t.text;
    t = lex.next();
    if (isKeyword(t, "order")) {
        t = lex.next();
        if (!isKeyword(t, "by"))
            raise(DbError::CommandError, QStringLiteral("BY is missing in '%1'.").arg(statement));
        out.orderBy = lex.rest().trimmed();
        if (out.orderBy.endsWith(QLatin1Char(';')))
            out.orderBy.chop(1);
    } else if (t.kind == Token::Word && t.text == QLatin1String(";")) {
        t = lex.next();
    } else if (t.kind != Token::End) {
        raise(DbError::CommandError, QStringLiteral("Unexpected '%1' in '%2'.").arg(t.text, statement));
    }
    return out;
}

// The columns a parsed statement shows, in its order: all of the table's for "*".
QList<DbInternal::Column> shownColumns(Connection::Session& session, const ParsedSelect& parsed)
{
    const QList<DbInternal::Column> columns = DbInternal::tableColumns(session, parsed.table);
    if (parsed.columns.isEmpty())
        return columns;
    QList<DbInternal::Column> shown;
    for (const QString& name : parsed.columns) {
        const DbInternal::Column* found = nullptr;
        for (const auto& c : columns) {
            if (c.name == name) {
                found = &c;
                break;
            }
        }
        for (const auto& c : columns) {
            if (!found && c.name.compare(name, Qt::CaseInsensitive) == 0)
                found = &c;
        }
        if (!found)
            raise(DbError::CommandError, QStringLiteral("The table '%1' has no column '%2'.").arg(parsed.table, name));
        shown.append(*found);
    }
    return shown;
}

struct SortItem
{
    QString name;
    bool descending = false;
};

QList<SortItem> parseSort(const QString& sortText)
{
    QList<SortItem> items;
    Lexer lex(sortText);
    Token t = lex.next();
    while (t.kind != Token::End) {
        if (t.kind != Token::Name && t.kind != Token::Word)
            raise(DbError::BadCriteria, QStringLiteral("The sort '%1' names no field.").arg(sortText));
        SortItem item;
        item.name = t.text;
        t = lex.next();
        if (isKeyword(t, "asc")) {
            t = lex.next();
        } else if (isKeyword(t, "desc")) {
            item.descending = true;
            t = lex.next();
        }
        items << item;
        if (t.kind == Token::Comma)
            t = lex.next();
        else if (t.kind != Token::End)
            raise(DbError::BadCriteria, QStringLiteral("Unexpected '%1' in the sort '%2'.").arg(t.text, sortText));
    }
    return items;
}

bool isTextType(int type)
{
    using namespace AdoType;
    return type == adVarWChar || type == adWChar || type == adLongVarWChar || type == adVarChar || type == adChar
        || type == adLongVarChar || type == adBSTR || type == adVariant;
}

using SqliteDirect::Statement;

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
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, column)),
                                   sqlite3_column_bytes(st, column)));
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

struct RecordSet::Impl
{
    // Declared first so that it goes last: every query below must be gone before the connection.
    std::shared_ptr<Connection::Session> session;

    enum class IdKind { RowId, Key, Ctid, Memory };
    enum class EditMode { None, Edit, Add };

    QString source;
    QString table;
    CommandType commandType = CommandType::Text;
    QString baseOrder; // an "Order By" of the statement
    QList<FieldInfo> fields;
    QStringList fieldSql; // quoted column names

    IdKind idKind = IdKind::RowId;
    QString idColumn; // RowId: the rowid alias; Key: the key column

    std::vector<qint64> ids;
    bool ascending = true; // ids in increasing order (binary search finds a position)
    mutable std::vector<qint64> indexIds; // sorted copy of ids ...
    mutable std::vector<quint32> indexPos; // ... and their positions
    mutable bool indexValid = false;

    qint64 cur = -1; // -1 before the first, ids.size() after the last
    bool currentDeleted = false;

    QString sortText;
    QString orderSql; // ORDER BY of the identity read, identity included

    // Rows read: a page of consecutive positions.
    mutable qint64 pageStart = -1;
    mutable std::vector<QVector<QVariant>> page;
    mutable qint64 lastRead = -10;
    // The rows of the matches of the last direct find, by identity, read in the same step: the
    // read of the match that usually follows a find then needs no statement of its own.
    mutable std::vector<std::pair<qint64, QVector<QVariant>>> foundRows;

    // IdKind::Memory: the rows themselves, ids are indexes into it.
    std::vector<QVector<QVariant>> memRows;

    EditMode mode = EditMode::None;
    QVector<QVariant> pending;
    QVector<bool> pendingSet;
    QVector<QVariant> originals;

    quint64 mark = 0;
    quint64 generation = 0;
    bool inTransaction = false;
    bool savepoint = false;
    quint64 writesAtSavepoint = 0; // the session's writes when the savepoint was set
    std::function<void()> onMove;
    std::function<void()> onClose;

    // Prepared reads, kept while open.
    mutable std::unique_ptr<QSqlQuery> readOne;
    mutable std::unique_ptr<QSqlQuery> readPage;
    mutable QHash<int, std::shared_ptr<QSqlQuery>> findQueries;
    mutable QHash<int, std::shared_ptr<Statement>> directFinds;
    mutable std::unique_ptr<Statement> directRow;
    // Prepared writes by statement text (SQLite): an update of the same columns compiles once.
    mutable QHash<QString, std::shared_ptr<QSqlQuery>> writeQueries;
    mutable QSqlQuery lastWrite; // other engines: the write just run

    ~Impl() { dropQueries(); }

    void dropQueries() const
    {
        readOne.reset();
        readPage.reset();
        findQueries.clear();
        directFinds.clear();
        directRow.reset();
        writeQueries.clear();
        lastWrite = QSqlQuery();
    }

    // SQLite in WAL mode: the log file beside the database; empty otherwise.
    mutable int walState = -1; // -1 not asked yet, 0 no, 1 yes
    mutable QString walPath;
    QString walFile() const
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

    // The transaction in hand commits without flushing the log (Flush::ByCaller).
    bool unsyncedCommit = false;
    // Back to a flush at every commit, once the transaction is over.
    void endUnsyncedCommit()
    {
        if (!std::exchange(unsyncedCommit, false))
            return;
        if (direct())
            (void)runFixed(Fixed::SyncFull);
    }

    // A transaction's begin and end and the safety level run at every turn of the request gate:
    // on SQLite they are prepared once on its own interface, where Qt's driver compiles each anew.
    enum class Fixed { Begin, Commit, Rollback, SyncNormal, SyncFull };
    mutable std::array<std::unique_ptr<Statement>, 5> fixedStatements;

    // Runs one of them on SQLite; false, with the engine's error as Qt's driver words it, when
    // the engine refuses it.
    bool runFixed(Fixed which, QSqlError* error = nullptr) const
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

    // At a commit or rollback: SQLite keeps its prepared statements across transactions (each is
    // reset after use); other engines' drivers may not, so theirs are prepared again.
    void dropQueriesAtTransactionEnd() const
    {
        if (!session || session->engine != DbEngine::SQLite)
            dropQueries();
    }

    sqlite3* direct() const { return s().engine == DbEngine::SQLite ? SqliteDirect::handleOf(s().db()) : nullptr; }

    // The identities of a statement, straight from SQLite; false when it must go through Qt.
    bool directIds(const QString& sql, std::vector<qint64>& out) const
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
    bool unmappedIds(const QString& sql, std::vector<qint64>& out) const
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
    bool directFind(int field, const QVariant& wanted, std::vector<qint64>& out) const
    {
        foundRows.clear();
        const bool withRows = idKind == IdKind::RowId;
        // The statements live no longer than the connection they were prepared on.
        std::shared_ptr<Statement>& st = directFinds[field];
        if (!st) {
            sqlite3* db = direct();
            if (!db)
                return false;
            st = std::make_shared<Statement>(db, QStringLiteral("SELECT ") + idSelect()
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

    // After a find moved to position p: the row read with the match becomes the page.
    void takeFoundRow(qint64 p) const
    {
        const qint64 id = ids[size_t(p)];
        for (auto& [foundId, row] : foundRows) {
            if (foundId != id)
                continue;
            page.clear();
            page.push_back(std::move(row));
            pageStart = p;
            lastRead = p;
            break;
        }
        foundRows.clear();
    }

    Connection::Session& s() const
    {
        if (!session)
            raise(DbError::ConnectionClosed, closedText());
        return *session;
    }

    qint64 count() const { return qint64(ids.size()); }

    void moved() const
    {
        if (onMove)
            onMove();
    }

    void dropPage() const
    {
        pageStart = -1;
        page.clear();
    }

    QString qTable() const { return s().q(table); }

    // SQL of the identity as read (a whole number) and of the identity as matched.
    QString idSelect() const
    {
        switch (idKind) {
        case IdKind::RowId: return idColumn;
        case IdKind::Key: return s().q(idColumn);
        case IdKind::Ctid: return QStringLiteral("(((ctid::text::point)[0])::bigint * 65536 + ((ctid::text::point)[1])::bigint)");
        case IdKind::Memory: return {};
        }
        return {};
    }
    QString idMatch() const
    {
        switch (idKind) {
        case IdKind::RowId: return idColumn;
        case IdKind::Key: return s().q(idColumn);
        case IdKind::Ctid: return QStringLiteral("ctid");
        case IdKind::Memory: return {};
        }
        return {};
    }
    QString idMark() const { return idKind == IdKind::Ctid ? QStringLiteral("CAST(? AS tid)") : QStringLiteral("?"); }
    QVariant idParam(qint64 id) const
    {
        if (idKind == IdKind::Ctid)
            return QStringLiteral("(%1,%2)").arg(id >> 16).arg(id & 0xffff);
        return QVariant(id);
    }

    QString columnsSql() const { return fieldSql.join(QStringLiteral(", ")); }

    void chooseIdentity()
    {
        Connection::Session& ss = s();
        switch (ss.engine) {
        case DbEngine::SQLite: {
            idKind = IdKind::RowId;
            idColumn = QStringLiteral("rowid");
            for (const char* alias : {"rowid", "_rowid_", "oid"}) {
                bool taken = false;
                for (const FieldInfo& f : fields)
                    taken = taken || f.name.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0;
                if (!taken) {
                    idColumn = QString::fromLatin1(alias);
                    break;
                }
            }
            break;
        }
        case DbEngine::PostgreSQL: {
            const QString key = DbInternal::wholeNumberPrimaryKey(ss, table);
            if (!key.isEmpty()) {
                idKind = IdKind::Key;
                idColumn = key;
            } else {
                idKind = IdKind::Ctid;
            }
            break;
        }
        case DbEngine::Odbc: {
            const QString key = DbInternal::wholeNumberPrimaryKey(ss, table);
            if (!key.isEmpty()) {
                idKind = IdKind::Key;
                idColumn = key;
                break;
            }
            QSqlQuery probe(ss.db());
            if (probe.exec(QStringLiteral("SELECT rowid FROM ") + qTable() + QStringLiteral(" WHERE 1 = 0"))) {
                idKind = IdKind::RowId;
                idColumn = QStringLiteral("rowid");
            } else {
                idKind = IdKind::Memory;
            }
            break;
        }
        case DbEngine::None:
            break;
        }
    }

    QString sortSql(const QString& text) const
    {
        QStringList parts;
        for (const SortItem& item : parseSort(text)) {
            int f = -1;
            for (int i = 0; i < fields.size() && f < 0; ++i) {
                if (fields[i].name == item.name)
                    f = i;
            }
            for (int i = 0; i < fields.size() && f < 0; ++i) {
                if (fields[i].name.compare(item.name, Qt::CaseInsensitive) == 0)
                    f = i;
            }
            if (f < 0)
                raise(DbError::BadCriteria, QStringLiteral("The sort names '%1', which is no field of the record set.").arg(item.name));
            QString part = fieldSql[f];
            if (s().engine == DbEngine::SQLite && isTextType(fields[f].type))
                part += QStringLiteral(" COLLATE NOCASE");
            if (item.descending)
                part += QStringLiteral(" DESC");
            if (s().engine == DbEngine::PostgreSQL)
                part += item.descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
            parts << part;
        }
        return parts.join(QStringLiteral(", "));
    }

    void buildOrder()
    {
        QString order = !sortText.isEmpty() ? sortSql(sortText) : (!baseOrder.isEmpty() ? sortSql(baseOrder) : QString());
        if (idKind != IdKind::Memory) {
            if (!order.isEmpty())
                order += QStringLiteral(", ");
            order += idMatch();
        }
        orderSql = order;
    }

    // Reads the ordered identities (or, without identities, the rows themselves).
    void readIds()
    {
        dropPage();
        indexValid = false;
        indexIds.clear();
        indexIds.shrink_to_fit();
        indexPos.clear();
        indexPos.shrink_to_fit();
        Connection::Session& ss = s();
        if (idKind == IdKind::Memory) {
            QString sql = QStringLiteral("SELECT ") + columnsSql() + QStringLiteral(" FROM ") + qTable();
            if (!orderSql.isEmpty())
                sql += QStringLiteral(" ORDER BY ") + orderSql;
            QSqlQuery q = ss.prepare(sql);
            ss.exec(q);
            memRows.clear();
            while (q.next()) {
                QVector<QVariant> row(fields.size());
                for (int i = 0; i < fields.size(); ++i)
                    row[i] = DbInternal::valueOfType(q.value(i), fields[i].type);
                memRows.push_back(std::move(row));
            }
            q.finish();
            ids.resize(memRows.size());
            std::iota(ids.begin(), ids.end(), qint64(0));
            ascending = true;
        } else {
            const QString sql = QStringLiteral("SELECT ") + idSelect() + QStringLiteral(" FROM ") + qTable()
                + QStringLiteral(" ORDER BY ") + orderSql;
            std::vector<qint64> fresh;
            fresh.reserve(ids.empty() ? 1024 : ids.size() + 64);
            if (!unmappedIds(sql, fresh)) {
                QSqlQuery q = ss.prepare(sql);
                ss.exec(q);
                while (q.next())
                    fresh.push_back(q.value(0).toLongLong());
                q.finish();
            }
            // A copy to give back a few percent is not worth holding the rows twice for a moment.
            if (fresh.capacity() - fresh.size() > fresh.size() / 8)
                fresh.shrink_to_fit();
            ids.swap(fresh);
            ascending = sortText.isEmpty() && baseOrder.isEmpty();
            if (!ascending)
                ascending = std::is_sorted(ids.begin(), ids.end());
        }
        mark = ss.changeMark();
        ++generation;
    }

    // The position of an identity; -1 when the record set does not hold it.
    qint64 positionOf(qint64 id) const
    {
        if (ascending) {
            // Unique identities in order that span no more than their count are consecutive (a
            // converted table): the position is a subtraction, not a search through the vector.
            if (!ids.empty() && ids.back() - ids.front() == count() - 1)
                return (id >= ids.front() && id <= ids.back()) ? id - ids.front() : -1;
            const auto it = std::lower_bound(ids.begin(), ids.end(), id);
            return (it != ids.end() && *it == id) ? qint64(it - ids.begin()) : -1;
        }
        if (!indexValid) {
            const size_t n = ids.size();
            std::vector<quint32> order(n);
            std::iota(order.begin(), order.end(), quint32(0));
            std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) { return ids[a] < ids[b]; });
            indexIds.resize(n);
            for (size_t i = 0; i < n; ++i)
                indexIds[i] = ids[order[i]];
            indexPos.swap(order);
            indexValid = true;
        }
        const auto it = std::lower_bound(indexIds.begin(), indexIds.end(), id);
        if (it == indexIds.end() || *it != id)
            return -1;
        return indexPos[size_t(it - indexIds.begin())];
    }

    // Reads the rows of some identities; a vanished row reads as Nulls.
    std::vector<QVector<QVariant>> fetch(const std::vector<qint64>& wanted) const
    {
        std::vector<QVector<QVariant>> rows(wanted.size(), QVector<QVariant>(fields.size()));
        if (wanted.empty())
            return rows;
        if (idKind == IdKind::Memory) {
            for (size_t i = 0; i < wanted.size(); ++i)
                rows[i] = memRows[size_t(wanted[i])];
            return rows;
        }
        if (fetchDirect(wanted, rows))
            return rows;
        Connection::Session& ss = s();
        const bool single = wanted.size() == 1;
        std::unique_ptr<QSqlQuery>& q = single ? readOne : readPage;
        if (!q) {
            QStringList marks;
            for (int i = 0; i < (single ? 1 : PageSize); ++i)
                marks << idMark();
            q = std::make_unique<QSqlQuery>(ss.prepare(QStringLiteral("SELECT ") + idSelect() + QStringLiteral(", ")
                                                       + columnsSql() + QStringLiteral(" FROM ") + qTable()
                                                       + QStringLiteral(" WHERE ") + idMatch() + QStringLiteral(" IN (")
                                                       + marks.join(QStringLiteral(", ")) + QLatin1Char(')')));
        }
        const int places = single ? 1 : PageSize;
        for (int i = 0; i < places; ++i)
            q->bindValue(i, idParam(wanted[std::min<size_t>(size_t(i), wanted.size() - 1)]));
        if (!q->exec())
            throw DbInternal::error(q->lastError(), ss.engine);
        QHash<qint64, int> where;
        for (size_t i = 0; i < wanted.size(); ++i)
            where.insert(wanted[i], int(i));
        while (q->next()) {
            const auto it = where.constFind(q->value(0).toLongLong());
            if (it == where.constEnd())
                continue;
            QVector<QVariant>& row = rows[size_t(it.value())];
            for (int c = 0; c < fields.size(); ++c)
                row[c] = DbInternal::valueOfType(q->value(c + 1), fields[c].type);
        }
        q->finish();
        return rows;
    }

    // Reads rows by their rowids straight from SQLite, one prepared statement for every row;
    // false when it must go through Qt.
    bool fetchDirect(const std::vector<qint64>& wanted, std::vector<QVector<QVariant>>& rows) const
    {
        if (idKind != IdKind::RowId)
            return false;
        if (!directRow) {
            sqlite3* db = direct();
            if (!db)
                return false;
            directRow = std::make_unique<Statement>(db, QStringLiteral("SELECT ") + columnsSql() + QStringLiteral(" FROM ")
                                                            + qTable() + QStringLiteral(" WHERE ") + idColumn
                                                            + QStringLiteral(" = ?"));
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

    // Whether a value held in memory (IdKind::Memory) equals the value a find looks for.
    bool memoryEquals(const QVariant& v, int field, const QVariant& wanted) const
    {
        return !v.isNull() && (AdoType::isNumeric(fields[field].type) ? v.toDouble() == wanted.toDouble() : v == wanted);
    }

    // The position nearest to start (in the direction) of a row whose field equals the value; -1
    // when none. unknown: the database holds a matching row that the record set does not.
    qint64 search(int field, const QVariant& wanted, bool forward, qint64 start, bool* unknown)
    {
        qint64 best = -1;
        const auto consider = [&](qint64 id) {
            const qint64 p = positionOf(id);
            if (p < 0)
                *unknown = true;
            else if (forward ? (p >= start && (best < 0 || p < best)) : (p <= start && (best < 0 || p > best)))
                best = p;
        };
        if (idKind == IdKind::Memory) {
            const qint64 step = forward ? 1 : -1;
            for (qint64 p = start; p >= 0 && p < count(); p += step) {
                if (memoryEquals(memRows[size_t(ids[size_t(p)])][field], field, wanted))
                    return p;
            }
            return -1;
        }
        if (std::vector<qint64> matches; directFind(field, wanted, matches)) {
            for (const qint64 id : matches)
                consider(id);
            return best;
        }
        Connection::Session& ss = s();
        std::shared_ptr<QSqlQuery>& q = findQueries[field];
        if (!q)
            q = std::make_shared<QSqlQuery>(ss.prepare(QStringLiteral("SELECT ") + idSelect() + QStringLiteral(" FROM ")
                                                       + qTable() + QStringLiteral(" WHERE ") + fieldSql[field]
                                                       + QStringLiteral(" = ?")));
        q->bindValue(0, wanted);
        if (!q->exec())
            throw criteriaError(q->lastError());
        while (q->next())
            consider(q->value(0).toLongLong());
        q->finish();
        return best;
    }

    DbError criteriaError(const QSqlError& error) const
    {
        const DbError e = DbInternal::error(error, s().engine);
        return DbError(e.number() == DbError::CannotConvert ? DbError::BadCriteria : e.number(), e.description());
    }

    // IdKind::Memory: whether the rows held whose field equals the value are the rows the database
    // holds now, neither more nor fewer nor older.
    bool memoryCurrent(int field, const QVariant& wanted) const
    {
        Connection::Session& ss = s();
        QSqlQuery q = ss.prepare(QStringLiteral("SELECT ") + columnsSql() + QStringLiteral(" FROM ") + qTable()
                                 + QStringLiteral(" WHERE ") + fieldSql[field] + QStringLiteral(" = ?"));
        q.bindValue(0, wanted);
        if (!q.exec())
            throw criteriaError(q.lastError());
        std::vector<QVector<QVariant>> stored;
        while (q.next()) {
            QVector<QVariant> row(fields.size());
            for (int i = 0; i < fields.size(); ++i)
                row[i] = DbInternal::valueOfType(q.value(i), fields[i].type);
            stored.push_back(std::move(row));
        }
        q.finish();
        for (const QVector<QVariant>& row : memRows) {
            if (!memoryEquals(row[field], field, wanted))
                continue;
            const auto same = std::find(stored.begin(), stored.end(), row);
            if (same == stored.end())
                return false;
            stored.erase(same);
        }
        return stored.empty();
    }

    // Reads the identities again and stays on the current row when it is still there (on the
    // first record when it stood there, so that a search from the first still sees every row).
    void refreshIdentities()
    {
        const qint64 at = cur;
        const qint64 id = (idKind != IdKind::Memory && at > 0 && at < count()) ? ids[size_t(at)] : -1;
        readIds();
        qint64 p = id >= 0 ? positionOf(id) : -1;
        if (p < 0)
            p = std::min(at, count());
        cur = ids.empty() ? -1 : p;
        currentDeleted = false;
    }

    const QVector<QVariant>& rowAtPosition(qint64 p) const
    {
        if (pageStart >= 0 && p >= pageStart && p < pageStart + qint64(page.size())) {
            lastRead = p;
            return page[size_t(p - pageStart)];
        }
        // A walk through the rows reads a page at a time; a jump reads the one row.
        const bool sequential = (p == lastRead + 1) || (p == lastRead - 1);
        qint64 from = p;
        qint64 to = p + 1;
        if (sequential) {
            if (p == lastRead - 1)
                from = std::max<qint64>(0, p - PageSize + 1), to = p + 1;
            else
                to = std::min<qint64>(count(), p + PageSize);
        }
        std::vector<qint64> wanted(ids.begin() + from, ids.begin() + to);
        page = fetch(wanted);
        pageStart = from;
        lastRead = p;
        return page[size_t(p - from)];
    }

    void requireCurrent() const
    {
        if (mode == EditMode::Add)
            return;
        if (!session)
            raise(DbError::ConnectionClosed, closedText());
        if (currentDeleted || cur < 0 || cur >= count())
            raise(DbError::NoCurrentRecord, noCurrentText());
    }

    QVector<QVariant> currentRow() const
    {
        requireCurrent();
        if (mode == EditMode::Add)
            return QVector<QVariant>(fields.size());
        return rowAtPosition(cur);
    }

    int indexOf(const QString& name) const
    {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name == name)
                return i;
        }
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    int checkedIndex(int index) const
    {
        if (index < 0 || index >= fields.size())
            raise(DbError::ItemNotFound, QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."));
        return index;
    }

    void clearEdit()
    {
        mode = EditMode::None;
        pending.clear();
        pendingSet.clear();
        originals.clear();
    }

    // WHERE for the row of an identity (with the original values of the changed columns).
    QString rowCondition(qint64 id, const QVector<QVariant>& orig, const QVector<bool>& check, QVariantList& params) const
    {
        QStringList conds;
        if (idKind != IdKind::Memory) {
            conds << idMatch() + QStringLiteral(" = ") + idMark();
            params << idParam(id);
        }
        for (int i = 0; i < fields.size(); ++i) {
            if (!check.isEmpty() && !check[i])
                continue;
            if (orig[i].isNull()) {
                conds << fieldSql[i] + QStringLiteral(" IS NULL");
            } else {
                conds << fieldSql[i] + QStringLiteral(" = ?");
                bool ok = true;
                const QVariant v = DbInternal::convertForColumn(orig[i], fields[i].type, 0, &ok);
                params << (ok ? v : orig[i]);
            }
        }
        return conds.join(QStringLiteral(" AND "));
    }

    // The rows as the database holds them after a rollback of writes made through this record set.
    void readAgain()
    {
        readIds();
        cur = ids.empty() ? -1 : std::min(cur, count() - 1);
        moved();
    }

    // After a failed write: SQLite ends the whole transaction by itself on some errors (a full
    // disk, an I/O error, no memory), taking every earlier write of it along.
    void noticeEndedTransaction()
    {
        if (!inTransaction)
            return;
        sqlite3* db = direct();
        if (!db || sqlite3_get_autocommit(db) == 0)
            return;
        inTransaction = false;
        savepoint = false;
        endUnsyncedCommit();
        try {
            readAgain();
        } catch (const DbError&) {
            // The write's own error is the one reported; the rows are read at the next requery.
        }
    }

    // Runs a write; an engine error becomes the provider's error. The query is the caller's to
    // read what the write returns until it finishes it.
    QSqlQuery& write(const QString& sql, const QVariantList& params, qint64* rows = nullptr)
    {
        Connection::Session& ss = s();
        QSqlQuery* q = &lastWrite;
        if (ss.engine == DbEngine::SQLite) {
            auto it = writeQueries.find(sql);
            if (it == writeQueries.end()) {
                auto prepared = std::make_shared<QSqlQuery>(ss.prepare(sql));
                if (writeQueries.size() >= WriteStatementCap)
                    writeQueries.clear();
                it = writeQueries.insert(sql, std::move(prepared));
            }
            q = it.value().get();
        } else {
            lastWrite = ss.prepare(sql);
        }
        try {
            ss.exec(*q, params);
        } catch (const DbError&) {
            q->finish();
            noticeEndedTransaction();
            throw;
        }
        ++ss.writes;
        if (rows)
            *rows = q->numRowsAffected();
        return *q;
    }
};

RecordSet::RecordSet() : d(std::make_unique<Impl>()) {}

RecordSet::~RecordSet()
{
    close();
}

void RecordSet::open(const QString& source, Connection& connection, CommandType type)
{
    close();
    if (!connection.isOpen())
        raise(DbError::ConnectionClosed, closedText());
    auto session = connection.session();
    ParsedSelect parsed;
    if (type == CommandType::Table)
        parsed.table = source;
    else
        parsed = parseSelect(source);

    auto impl = std::make_unique<Impl>();
    impl->session = session;
    impl->source = source;
    impl->commandType = type;
    impl->table = parsed.table;
    for (const DbInternal::Column& c : shownColumns(*session, parsed)) {
        impl->fields.append({c.name, c.type, c.size});
        impl->fieldSql << session->q(c.name);
    }
    impl->baseOrder = parsed.orderBy;
    impl->chooseIdentity();
    impl->buildOrder();
    impl->readIds();
    impl->cur = impl->ids.empty() ? -1 : 0;
    impl->onMove = std::move(d->onMove);
    impl->onClose = std::move(d->onClose);
    d = std::move(impl);
    d->moved();
}

QVector<RecordSet::FieldInfo> RecordSet::fieldsOf(const QString& source, const QString& connectionString,
                                                  CommandType type)
{
    Connection connection;
    connection.open(connectionString);
    ParsedSelect parsed;
    if (type == CommandType::Table)
        parsed.table = source;
    else
        parsed = parseSelect(source);
    QVector<FieldInfo> fields;
    for (const DbInternal::Column& c : shownColumns(*connection.session(), parsed))
        fields.append({c.name, c.type, c.size});
    return fields;
}

void RecordSet::open(const QString& source, const QString& connectionString, CommandType type)
{
    Connection connection;
    connection.open(connectionString);
    open(source, connection, type);
}

void RecordSet::settleTransaction()
{
    if (d->inTransaction && d->onClose) {
        const std::function<void()> settle = d->onClose;
        settle();
    }
}

void RecordSet::close()
{
    if (!d->session)
        return;
    settleTransaction();
    if (d->inTransaction)
        d->s().db().rollback();
    d->endUnsyncedCommit();
    auto handler = std::move(d->onMove);
    auto closeHandler = std::move(d->onClose);
    d = std::make_unique<Impl>();
    d->onMove = std::move(handler);
    d->onClose = std::move(closeHandler);
}

bool RecordSet::isOpen() const
{
    return d->session != nullptr;
}

QString RecordSet::source() const
{
    return d->source;
}

QString RecordSet::tableName() const
{
    return d->table;
}

QString RecordSet::connectionString() const
{
    return d->session ? d->session->connectionString : QString();
}

bool RecordSet::isBOF() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    if (d->mode == Impl::EditMode::Add)
        return false;
    return d->ids.empty() || d->cur < 0;
}

bool RecordSet::isEOF() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    if (d->mode == Impl::EditMode::Add)
        return false;
    return d->ids.empty() || d->cur >= d->count();
}

// A move while changes are pending saves them first, as the cursor always did.
static void flushPending(RecordSet& rs)
{
    if (rs.editing())
        rs.update();
}

void RecordSet::moveFirst()
{
    d->s();
    flushPending(*this);
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : 0;
    d->moved();
}

void RecordSet::moveLast()
{
    d->s();
    flushPending(*this);
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : d->count() - 1;
    d->moved();
}

void RecordSet::moveNext()
{
    d->s();
    flushPending(*this);
    if (d->currentDeleted) {
        d->currentDeleted = false; // the next record already moved into this position
    } else {
        if (isEOF())
            raise(DbError::NoCurrentRecord, noCurrentText());
        ++d->cur;
    }
    d->moved();
}

void RecordSet::movePrevious()
{
    d->s();
    flushPending(*this);
    if (isBOF())
        raise(DbError::NoCurrentRecord, noCurrentText());
    d->currentDeleted = false;
    --d->cur;
    if (d->cur < 0)
        d->cur = -1;
    d->moved();
}

void RecordSet::move(qint64 n, Start start)
{
    d->s();
    flushPending(*this);
    qint64 base = d->cur;
    if (start == Start::First)
        base = 0;
    else if (start == Start::Last)
        base = d->count() - 1;
    else if ((n > 0 && isEOF()) || (n < 0 && isBOF()))
        raise(DbError::NoCurrentRecord, noCurrentText());
    if (start == Start::Current && d->currentDeleted && n > 0)
        --base; // the deleted record's place is now held by its successor
    d->currentDeleted = false;
    d->dropPage();
    qint64 target = base + n;
    if (d->ids.empty() || target < 0)
        target = -1;
    else if (target >= d->count())
        target = d->count();
    d->cur = target;
    d->moved();
}

qint64 RecordSet::absolutePosition() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    if (d->mode == Impl::EditMode::Add)
        return adPosUnknown;
    if (d->ids.empty() || d->cur < 0)
        return adPosBOF;
    if (d->cur >= d->count())
        return adPosEOF;
    return d->cur + 1;
}

void RecordSet::setAbsolutePosition(qint64 position)
{
    d->s();
    if (position < 1 || position > d->count())
        raise(DbError::BadCriteria, QStringLiteral("The position %1 is outside the record set.").arg(position));
    flushPending(*this);
    d->currentDeleted = false;
    d->dropPage();
    d->cur = position - 1;
    d->moved();
}

qint64 RecordSet::recordCount() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    return d->count();
}

int RecordSet::fieldCount() const
{
    return d->fields.size();
}

const RecordSet::FieldInfo& RecordSet::field(int index) const
{
    return d->fields[d->checkedIndex(index)];
}

int RecordSet::fieldIndex(const QString& name) const
{
    return d->indexOf(name);
}

QVariant RecordSet::value(int index) const
{
    d->checkedIndex(index);
    if (d->mode != Impl::EditMode::None && d->pendingSet.value(index))
        return d->pending[index];
    // at(): the row is shared with the page; indexing a temporary would copy it for one value.
    return d->currentRow().at(index);
}

QVariant RecordSet::value(const QString& name) const
{
    const int index = d->indexOf(name);
    if (index < 0)
        raise(DbError::ItemNotFound, QStringLiteral("Item '%1' cannot be found in the collection.").arg(name));
    return value(index);
}

QVector<QVariant> RecordSet::rowAt(qint64 position) const
{
    d->s();
    if (position < 0 || position >= d->count())
        raise(DbError::NoCurrentRecord, noCurrentText());
    return d->rowAtPosition(position);
}

void RecordSet::addNew()
{
    d->s();
    flushPending(*this);
    d->currentDeleted = false;
    d->mode = Impl::EditMode::Add;
    d->pending = QVector<QVariant>(d->fields.size());
    d->pendingSet = QVector<bool>(d->fields.size(), false);
    d->originals.clear();
}

void RecordSet::setValue(int index, const QVariant& value)
{
    d->checkedIndex(index);
    if (d->mode == Impl::EditMode::None) {
        d->requireCurrent();
        // The values as read now are what the write checks against.
        d->originals = d->rowAtPosition(d->cur);
        d->mode = Impl::EditMode::Edit;
        d->pending = QVector<QVariant>(d->fields.size());
        d->pendingSet = QVector<bool>(d->fields.size(), false);
    }
    const FieldInfo& f = d->fields[index];
    bool ok = true;
    const QVariant converted = DbInternal::convertForColumn(value, f.type, f.definedSize, &ok);
    if (!ok)
        raise(DbError::CannotConvert,
              QStringLiteral("Multiple-step operation generated errors: the field '%1' cannot take '%2'.")
                  .arg(f.name, value.toString().left(40)));
    d->pending[index] = converted;
    d->pendingSet[index] = true;
}

void RecordSet::setValue(const QString& name, const QVariant& value)
{
    const int index = d->indexOf(name);
    if (index < 0)
        raise(DbError::ItemNotFound, QStringLiteral("Item '%1' cannot be found in the collection.").arg(name));
    setValue(index, value);
}

void RecordSet::update()
{
    Connection::Session& ss = d->s();
    if (d->mode == Impl::EditMode::None)
        return;
    if (d->mode == Impl::EditMode::Add) {
        QStringList cols, marks;
        QVariantList params;
        QVector<QVariant> row(d->fields.size());
        for (int i = 0; i < d->fields.size(); ++i) {
            if (!d->pendingSet[i])
                continue;
            cols << d->fieldSql[i];
            marks << QStringLiteral("?");
            params << d->pending[i];
            row[i] = d->pending[i];
        }
        QString sql = QStringLiteral("INSERT INTO ") + d->qTable();
        if (cols.isEmpty())
            sql += QStringLiteral(" DEFAULT VALUES");
        else
            sql += QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        const bool returning = ss.engine == DbEngine::PostgreSQL && d->idKind != Impl::IdKind::Memory;
        if (returning)
            sql += QStringLiteral(" RETURNING ") + d->idSelect();
        QSqlQuery& q = d->write(sql, params);
        qint64 id = -1;
        if (d->idKind == Impl::IdKind::Memory) {
            d->memRows.push_back(row);
            id = qint64(d->memRows.size()) - 1;
        } else if (returning) {
            if (q.next())
                id = q.value(0).toLongLong();
        } else if (ss.engine == DbEngine::SQLite) {
            id = q.lastInsertId().toLongLong();
        } else {
            // ODBC: the key given, else the engine's last rowid.
            if (d->idKind == Impl::IdKind::Key) {
                const int k = d->indexOf(d->idColumn);
                if (k >= 0 && d->pendingSet[k])
                    id = d->pending[k].toLongLong();
            }
            if (id < 0) {
                QSqlQuery last(ss.db());
                if (last.exec(QStringLiteral("SELECT last_insert_rowid()")) && last.next())
                    id = last.value(0).toLongLong();
            }
        }
        q.finish();
        d->clearEdit();
        if (id >= 0) {
            if (!d->ids.empty() && id <= d->ids.back())
                d->ascending = false;
            d->ids.push_back(id);
            d->indexValid = false;
        }
        d->dropPage();
        d->cur = d->count() - 1;
        d->currentDeleted = false;
        ++d->generation;
        d->moved();
        return;
    }

    // Edit: only the changed columns, checked against the values they had when read.
    QStringList sets;
    QVariantList params;
    for (int i = 0; i < d->fields.size(); ++i) {
        if (!d->pendingSet[i])
            continue;
        sets << d->fieldSql[i] + QStringLiteral(" = ?");
        params << d->pending[i];
    }
    if (sets.isEmpty()) {
        d->clearEdit();
        return;
    }
    const qint64 id = d->ids[size_t(d->cur)];
    QVector<bool> check = d->pendingSet;
    if (d->idKind == Impl::IdKind::Memory)
        check.clear(); // no identity: the whole row as read locates it
    QString sql = QStringLiteral("UPDATE ") + d->qTable() + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE ") + d->rowCondition(id, d->originals, check, params);
    // The identity can change with the write: a PostgreSQL row gets a new ctid at every update,
    // and a write to a key (or to SQLite's rowid alias) changes it. Ask the engine for it.
    const bool returning = d->idKind != Impl::IdKind::Memory
        && (ss.engine == DbEngine::PostgreSQL || ss.engine == DbEngine::SQLite);
    if (returning)
        sql += QStringLiteral(" RETURNING ") + d->idSelect();
    qint64 rows = 0;
    QSqlQuery& q = d->write(sql, params, &rows);
    qint64 replaced = -1;
    if (returning && q.next())
        replaced = q.value(0).toLongLong();
    q.finish();
    const bool located = returning ? replaced >= 0 : rows > 0;
    if (!located) {
        d->clearEdit();
        d->dropPage();
        raise(DbError::RowNotLocated,
              QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read."));
    }
    if (d->idKind == Impl::IdKind::Memory) {
        for (int i = 0; i < d->fields.size(); ++i) {
            if (d->pendingSet[i])
                d->memRows[size_t(id)][i] = d->pending[i];
        }
    }
    if (!returning && d->idKind == Impl::IdKind::Key) {
        const int k = d->indexOf(d->idColumn);
        if (k >= 0 && d->pendingSet[k] && !d->pending[k].isNull())
            replaced = d->pending[k].toLongLong();
    }
    if (replaced >= 0 && replaced != id) {
        d->ids[size_t(d->cur)] = replaced;
        d->ascending = false;
        d->indexValid = false;
    }
    d->clearEdit();
    d->dropPage();
    ++d->generation;
}

void RecordSet::cancelUpdate()
{
    d->clearEdit();
}

bool RecordSet::editing() const
{
    return d->mode != Impl::EditMode::None;
}

void RecordSet::deleteCurrent()
{
    d->s();
    if (d->mode == Impl::EditMode::Add) {
        d->clearEdit();
        return;
    }
    d->clearEdit();
    d->requireCurrent();
    const qint64 id = d->ids[size_t(d->cur)];
    QVariantList params;
    QString where;
    if (d->idKind == Impl::IdKind::Memory) {
        const QVector<QVariant> orig = d->memRows[size_t(id)];
        where = d->rowCondition(id, orig, {}, params);
    } else {
        where = d->rowCondition(id, {}, QVector<bool>(d->fields.size(), false), params);
    }
    qint64 rows = 0;
    d->write(QStringLiteral("DELETE FROM ") + d->qTable() + QStringLiteral(" WHERE ") + where, params, &rows).finish();
    d->dropPage();
    if (rows <= 0)
        raise(DbError::RowNotLocated,
              QStringLiteral("Row cannot be located for deleting. Some values may have been changed since it was last read."));
    d->ids.erase(d->ids.begin() + d->cur);
    d->indexValid = false;
    d->currentDeleted = true;
    ++d->generation;
}

void RecordSet::requery()
{
    Connection::Session& ss = d->s();
    flushPending(*this);
    const quint64 now = ss.changeMark();
    if (now == 0 || now != d->mark) {
        d->buildOrder();
        d->readIds();
    }
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : 0;
    d->moved();
}

void RecordSet::setSort(const QString& sortText)
{
    d->s();
    flushPending(*this);
    const QString text = sortText.trimmed();
    if (text != d->sortText) {
        const QString previous = d->sortText;
        d->sortText = text;
        try {
            d->buildOrder();
        } catch (...) {
            d->sortText = previous;
            d->buildOrder();
            throw;
        }
        d->readIds();
    } else if (d->s().changeMark() == 0 || d->s().changeMark() != d->mark) {
        d->readIds();
    }
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : 0;
    d->moved();
}

QString RecordSet::sort() const
{
    return d->sortText;
}

bool RecordSet::find(const QString& fieldName, const QString& value, Compare compare, int skip, SearchDirection direction)
{
    d->s();
    flushPending(*this);
    if (isBOF() || isEOF())
        raise(DbError::NoCurrentRecord, noCurrentText());
    const int f = d->indexOf(fieldName);
    if (f < 0)
        raise(DbError::ItemNotFound, QStringLiteral("The field '%1' is not in the record set.").arg(fieldName));
    const FieldInfo& info = d->fields[f];

    // The value as the field's type holds it; what cannot be compared is an error of the criteria.
    QVariant wanted;
    bool ok = true;
    if (compare == Compare::Number) {
        if (!DbInternal::isPlainNumber(QStringView(value).trimmed(), false))
            raise(DbError::BadCriteria, QStringLiteral("'%1' is not a number.").arg(value));
    }
    bool impossible = false;
    if (AdoType::isNumeric(info.type)) {
        wanted = DbInternal::convertForColumn(value, AdoType::adDouble, 0, &ok);
        if (!ok)
            raise(DbError::BadCriteria, QStringLiteral("'%1' does not fit the field '%2'.").arg(value, info.name));
        if (AdoType::isWholeNumber(info.type)) {
            const double v = wanted.toDouble();
            if (v != std::floor(v) || std::fabs(v) > 9.0e18)
                impossible = true; // no whole number equals it
            else
                wanted = QVariant(qlonglong(v));
        }
    } else if (info.type == AdoType::adBoolean) {
        wanted = DbInternal::convertForColumn(value, info.type, 0, &ok);
        if (!ok)
            raise(DbError::BadCriteria, QStringLiteral("'%1' does not fit the field '%2'.").arg(value, info.name));
    } else {
        wanted = QVariant(compare == Compare::Number ? value.trimmed() : value);
    }

    const bool forward = direction == SearchDirection::Forward;
    // The table is shared: others add rows and, where the ctid identifies them, move rows with
    // every update. A match the record set does not know means its identities are out of date.
    if (d->idKind == Impl::IdKind::Memory && !impossible && !d->memoryCurrent(f, wanted))
        d->refreshIdentities();
    qint64 best = -1;
    for (int attempt = 0;; ++attempt) {
        bool unknown = false;
        const qint64 start = forward ? d->cur + skip : d->cur - skip;
        if (!impossible && start >= 0 && start < d->count())
            best = d->search(f, wanted, forward, start, &unknown);
        if (best >= 0 || !unknown || attempt == RefreshAttempts)
            break;
        d->refreshIdentities();
    }
    d->currentDeleted = false;
    d->dropPage();
    if (best >= 0) {
        d->cur = best;
        d->takeFoundRow(best);
        d->moved();
        return true;
    }
    d->foundRows.clear();
    d->cur = forward ? d->count() : -1;
    d->moved();
    return false;
}

void RecordSet::beginTransaction(Flush flush)
{
    Connection::Session& ss = d->s();
    if (d->inTransaction)
        return;
    // SQLite takes the safety level only outside a transaction; it holds until the transaction ends.
    if (flush == Flush::ByCaller && !d->walFile().isEmpty())
        d->unsyncedCommit = d->runFixed(Impl::Fixed::SyncNormal);
    if (d->direct()) {
        QSqlError error;
        if (!d->runFixed(Impl::Fixed::Begin, &error)) {
            d->endUnsyncedCommit();
            throw DbInternal::error(error, ss.engine, QStringLiteral("Cannot begin a transaction"));
        }
    } else if (!ss.db().transaction()) {
        d->endUnsyncedCommit();
        throw DbInternal::error(ss.db().lastError(), ss.engine, QStringLiteral("Cannot begin a transaction"));
    }
    d->inTransaction = true;
}

void RecordSet::commitTransaction()
{
    Connection::Session& ss = d->s();
    if (!d->inTransaction)
        return;
    const HistogramTimer timer(commitDurations());
    d->dropQueriesAtTransactionEnd(); // no statement may stay active across the commit
    d->inTransaction = false;
    d->savepoint = false;
    if (ss.engine == DbEngine::Odbc) {
        // An ODBC driver that met its connection dead (the PostgreSQL driver, freeing a statement
        // while the server shuts down) forgets the transaction and then reports the commit as done
        // without sending it. A statement just before the commit finds out; once it passed, the
        // driver really sends the commit and reports its outcome.
        QSqlQuery probe(ss.db());
        if (!probe.exec(QStringLiteral("SELECT 1"))) {
            const DbError e = DbInternal::error(probe.lastError(), ss.engine, QStringLiteral("Cannot commit"));
            probe.finish();
            ss.db().rollback();
            d->endUnsyncedCommit();
            throw e;
        }
        probe.finish();
    }
    if (d->direct()) {
        QSqlError error;
        if (!d->runFixed(Impl::Fixed::Commit, &error)) {
            const DbError e = DbInternal::error(error, ss.engine, QStringLiteral("Cannot commit"));
            (void)d->runFixed(Impl::Fixed::Rollback);
            d->endUnsyncedCommit();
            throw e;
        }
    } else if (!ss.db().commit()) {
        const DbError e = DbInternal::error(ss.db().lastError(), ss.engine, QStringLiteral("Cannot commit"));
        ss.db().rollback();
        d->endUnsyncedCommit();
        throw e;
    }
    d->endUnsyncedCommit();
}

QString RecordSet::commitTransactionUnsynced()
{
    d->s();
    if (!d->inTransaction)
        return QString();
    const bool unsynced = d->unsyncedCommit;
    commitTransaction();
    return unsynced ? d->walFile() : QString();
}

bool RecordSet::syncLogFile(const QString& path)
{
    const HistogramTimer timer(logSyncDurations());
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No log file: SQLite checkpointed it into the database, with a sync, and removed it.
        return errno == ENOENT;
    }
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}

void RecordSet::rollbackTransaction()
{
    Connection::Session& ss = d->s();
    if (!d->inTransaction)
        return;
    d->dropQueriesAtTransactionEnd();
    d->inTransaction = false;
    d->savepoint = false;
    if (d->direct())
        (void)d->runFixed(Impl::Fixed::Rollback);
    else
        ss.db().rollback();
    d->endUnsyncedCommit();
    // What was written meanwhile is gone: read the rows again.
    d->readAgain();
}

bool RecordSet::inTransaction() const
{
    return d->inTransaction;
}

bool RecordSet::connectionBroken() const
{
    if (!d->session || d->session->engine == DbEngine::SQLite)
        return false;
    if (d->session->engine == DbEngine::Odbc) {
        // An ODBC connection stays "open" after its server went; its driver's errors then may say
        // nothing of it ("internal SAVEPOINT failed"). A statement asks.
        QSqlQuery probe(d->session->db());
        if (probe.exec(QStringLiteral("SELECT 1")))
            return false;
        return DbInternal::error(probe.lastError(), d->session->engine, QString()).number() == DbError::ConnectionLost;
    }
    // The PostgreSQL driver reports its connection's status here.
    return !d->session->db().isOpen();
}

namespace {
const QString SavepointName = QStringLiteral("ferro_unit");
}

void RecordSet::setSavepoint()
{
    Connection::Session& ss = d->s();
    if (!d->inTransaction || d->savepoint || ss.engine != DbEngine::PostgreSQL)
        return;
    QSqlQuery q(ss.db());
    if (!q.exec(QStringLiteral("SAVEPOINT ") + SavepointName))
        throw DbInternal::error(q.lastError(), ss.engine, QStringLiteral("Cannot set a savepoint"));
    d->savepoint = true;
    d->writesAtSavepoint = ss.writes;
}

bool RecordSet::releaseSavepoint()
{
    if (!d->savepoint)
        return true;
    Connection::Session& ss = d->s();
    d->savepoint = false;
    QSqlQuery q(ss.db());
    if (q.exec(QStringLiteral("RELEASE SAVEPOINT ") + SavepointName))
        return true;
    // Refused while the transaction is aborted: a statement failed since the savepoint.
    if (!q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + SavepointName)
        || !q.exec(QStringLiteral("RELEASE SAVEPOINT ") + SavepointName))
        throw DbInternal::error(q.lastError(), ss.engine, QStringLiteral("Cannot roll back to a savepoint"));
    if (ss.writes != d->writesAtSavepoint)
        d->readAgain();
    return false;
}

void RecordSet::setCloseHandler(std::function<void()> handler)
{
    d->onClose = std::move(handler);
}

void RecordSet::setMoveHandler(std::function<void()> handler)
{
    d->onMove = std::move(handler);
}

qint64 RecordSet::memoryUsed() const
{
    qint64 bytes = qint64(d->ids.capacity() * sizeof(qint64));
    bytes += qint64(d->indexIds.capacity() * sizeof(qint64) + d->indexPos.capacity() * sizeof(quint32));
    for (const auto& row : d->page)
        bytes += qint64(row.size() * sizeof(QVariant));
    return bytes;
}

quint64 RecordSet::generation() const
{
    return d->generation;
}
