#pragma once

// Inside a record set: what its parts (statement, rows, SQLite path, find, writes, transactions)
// share. Only the record set's own sources include it.

#include "database/DatabaseInternal.h"
#include "database/RecordSet.h"
#include "database/SqliteDirect.h"

#include <QHash>
#include <QSqlQuery>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace RecordSetDetail {

// The provider's texts of a closed record set and of a missing current record.
const QString& closedText();
const QString& noCurrentText();

// A statement "Select <*|names> From <table> [Order By <sort>]".
struct ParsedSelect
{
    QStringList columns; // empty for *
    QString table;
    QString orderBy;
};

ParsedSelect parseSelect(const QString& statement);

// The columns a parsed statement shows, in its order: all of the table's for "*".
QList<DbInternal::Column> shownColumns(Connection::Session& session, const ParsedSelect& parsed);

struct SortItem
{
    QString name;
    bool descending = false;
};

QList<SortItem> parseSort(const QString& sortText);

// A move while changes are pending saves them first, as the cursor always did.
void flushPending(RecordSet& rs);

}

struct RecordSet::Impl
{
    using Statement = SqliteDirect::Statement;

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

    // SQLite in WAL mode: the log file beside the database (walFile).
    mutable int walState = -1; // -1 not asked yet, 0 no, 1 yes
    mutable QString walPath;
    // The transaction in hand commits without flushing the log (Flush::ByCaller).
    bool unsyncedCommit = false;
    // A transaction's begin and end and the safety level run at every turn of the request gate:
    // on SQLite they are prepared once on its own interface, where Qt's driver compiles each anew.
    enum class Fixed { Begin, Commit, Rollback, SyncNormal, SyncFull };
    mutable std::array<std::unique_ptr<Statement>, 5> fixedStatements;

    ~Impl() { dropQueries(); }

    // The record set's lifetime, current row and fields (RecordSet.cpp).
    void dropQueries() const;
    Connection::Session& s() const;
    qint64 count() const { return qint64(ids.size()); }
    void moved() const;
    int indexOf(const QString& name) const;
    int checkedIndex(int index) const;

    // The statement's order (RecordSetStatement.cpp).
    QString sortSql(const QString& text) const;
    void buildOrder();

    // Row identities and the page of rows read (RecordSetRows.cpp).
    void chooseIdentity();
    QString qTable() const { return s().q(table); }
    QString columnsSql() const { return fieldSql.join(QStringLiteral(", ")); }
    // SQL of the identity as read (a whole number) and of the identity as matched.
    QString idSelect() const;
    QString idMatch() const;
    QString idMark() const { return idKind == IdKind::Ctid ? QStringLiteral("CAST(? AS tid)") : QStringLiteral("?"); }
    QVariant idParam(qint64 id) const;
    // Reads the ordered identities (or, without identities, the rows themselves).
    void readIds();
    // The position of an identity; -1 when the record set does not hold it.
    qint64 positionOf(qint64 id) const;
    // Reads the rows of some identities; a vanished row reads as Nulls.
    std::vector<QVector<QVariant>> fetch(const std::vector<qint64>& wanted) const;
    const QVector<QVariant>& rowAtPosition(qint64 p) const;
    void dropPage() const;
    // Reads the identities again and stays on the current row when it is still there (on the
    // first record when it stood there, so that a search from the first still sees every row).
    void refreshIdentities();
    // The rows as the database holds them after a rollback of writes made through this record set.
    void readAgain();
    void requireCurrent() const;
    QVector<QVariant> currentRow() const;

    // The direct SQLite path (RecordSetSqlite.cpp).
    sqlite3* direct() const { return s().engine == DbEngine::SQLite ? SqliteDirect::handleOf(s().db()) : nullptr; }
    // SQLite in WAL mode: the log file beside the database; empty otherwise.
    QString walFile() const;
    // Runs one of the fixed statements on SQLite; false, with the engine's error as Qt's driver
    // words it, when the engine refuses it.
    bool runFixed(Fixed which, QSqlError* error = nullptr) const;
    // The identities of a statement, straight from SQLite; false when it must go through Qt.
    bool directIds(const QString& sql, std::vector<qint64>& out) const;
    // The same, through the page cache rather than the map: the walk reads every page of the table,
    // and through the map they would all stay resident for as long as the file is open.
    bool unmappedIds(const QString& sql, std::vector<qint64>& out) const;
    // The matching identities of a find, straight from SQLite; false when it must go through Qt.
    // Where rows are read by rowid, the matches' rows come with them (foundRows).
    bool directFind(int field, const QVariant& wanted, std::vector<qint64>& out) const;
    // Reads rows by their rowids straight from SQLite, one prepared statement for every row;
    // false when it must go through Qt.
    bool fetchDirect(const std::vector<qint64>& wanted, std::vector<QVector<QVariant>>& rows) const;

    // Find (RecordSetFind.cpp).
    // The position nearest to start (in the direction) of a row whose field equals the value; -1
    // when none. unknown: the database holds a matching row that the record set does not.
    qint64 search(int field, const QVariant& wanted, bool forward, qint64 start, bool* unknown);
    // Whether a value held in memory (IdKind::Memory) equals the value a find looks for.
    bool memoryEquals(const QVariant& v, int field, const QVariant& wanted) const;
    // IdKind::Memory: whether the rows held whose field equals the value are the rows the database
    // holds now, neither more nor fewer nor older.
    bool memoryCurrent(int field, const QVariant& wanted) const;
    DbError criteriaError(const QSqlError& error) const;
    // After a find moved to position p: the row read with the match becomes the page.
    void takeFoundRow(qint64 p) const;

    // Writes (RecordSetWrite.cpp).
    void clearEdit();
    // WHERE for the row of an identity (with the original values of the changed columns).
    QString rowCondition(qint64 id, const QVector<QVariant>& orig, const QVector<bool>& check,
                         QVariantList& params) const;
    // Runs a write; an engine error becomes the provider's error. The query is the caller's to
    // read what the write returns until it finishes it.
    QSqlQuery& write(const QString& sql, const QVariantList& params, qint64* rows = nullptr);
    // update() of a new record and of an edit, and how each names the row it wrote.
    void insertPending();
    qint64 insertedId(QSqlQuery& q, bool returning) const;
    void editPending();
    qint64 writtenKey() const;

    // Transactions (RecordSetTransaction.cpp).
    // Back to a flush at every commit, once the transaction is over.
    void endUnsyncedCommit();
    // At a commit or rollback: SQLite keeps its prepared statements across transactions (each is
    // reset after use); other engines' drivers may not, so theirs are prepared again.
    void dropQueriesAtTransactionEnd() const;
    // After a failed write: SQLite ends the whole transaction by itself on some errors (a full
    // disk, an I/O error, no memory), taking every earlier write of it along.
    void noticeEndedTransaction();
};
