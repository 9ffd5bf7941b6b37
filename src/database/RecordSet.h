#pragma once

#include "database/Database.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// A static record set over one table: the rows of a select statement in a fixed order, with a
// current position, before-first and after-last, find and sort, and writes with optimistic checks.
//
// Only the ordered row identities are held (8 bytes a row); rows are read on demand from the
// database, a small page around the current one cached. Row identity per engine: SQLite the rowid;
// PostgreSQL a single-column whole-number primary key when the table has one, else the ctid (which
// an update of our own replaces in place); ODBC a whole-number primary key, else the rowid when
// the engine behind it has one, else the whole result is held in memory. Without a sort the rows
// come in identity order: key order, rowid order, or (ctid) storage order, in which a PostgreSQL
// row that was updated moves to the end at the next requery.
//
// Positions: absolutePosition() is 1-based; before the first record it is adPosBOF, after the
// last adPosEOF. A static record set does not see rows that others add until requery(); rows that
// others change show their new values; a row removed by others reads as Null in every field. A find
// answers from the table as it is now: when the database holds a match the record set does not
// know (a row others added, or one whose ctid an update of theirs replaced), it reads the row
// identities again first, as requery() would but standing where it stood.
class RecordSet
{
public:
    // ADO's values of AbsolutePosition outside the records.
    static constexpr qint64 adPosUnknown = -1;
    static constexpr qint64 adPosBOF = -2;
    static constexpr qint64 adPosEOF = -3;

    // What open() is given: a select statement, or a table name (all columns).
    enum class CommandType { Text, Table };
    // Where move() counts from.
    enum class Start { Current, First, Last };
    enum class SearchDirection { Forward, Backward };
    // How find() compares: as numbers (kinds 1 and 2) or as texts.
    enum class Compare { Text, Number };

    // One column of the record set.
    struct FieldInfo
    {
        QString name;
        int type = AdoType::adEmpty; // the ADO type code
        int definedSize = 0; // characters of a text column, 0 when unknown or a number
    };

    RecordSet();
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Opens on a statement in the system's form ("Select *", "Select [Code], [Name] From [items]",
    // bare names too, an optional "Order By" sort) or on a table name, over an open connection (shared)
    // or over a connection string (a connection of its own). Positions on the first record.
    // Throws DbError: refused connection, no such table or column, a statement of another shape.
    void open(const QString& source, Connection& connection, CommandType type = CommandType::Text);
    void open(const QString& source, const QString& connectionString, CommandType type = CommandType::Text);
    void close();
    // The fields a statement (or a table) shows, read from the database's description of the
    // table without reading any row. Throws DbError.
    static QVector<FieldInfo> fieldsOf(const QString& source, const QString& connectionString,
                                       CommandType type = CommandType::Text);
    bool isOpen() const;
    QString source() const;
    QString tableName() const;
    QString connectionString() const;

    // Before the first / after the last record (both on an empty record set).
    bool isBOF() const;
    bool isEOF() const;
    void moveFirst();
    void moveLast();
    // Throw DbError::NoCurrentRecord when already after the last / before the first record.
    void moveNext();
    void movePrevious();
    // Moves n records from the start: past the end gives after-last, before the start before-first.
    void move(qint64 n, Start start = Start::Current);
    qint64 absolutePosition() const;
    // 1..recordCount(); throws DbError::BadCriteria outside.
    void setAbsolutePosition(qint64 position);
    qint64 recordCount() const;

    // Fields: count, description by position (from 0) or name (exact, else ignoring case).
    int fieldCount() const;
    const FieldInfo& field(int index) const; // throws ItemNotFound
    int fieldIndex(const QString& name) const; // -1 when absent
    // Values of the current record (Null possible). Throw NoCurrentRecord / ItemNotFound.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    // The values of the record at a 0-based position without moving (for a grid).
    QVector<QVariant> rowAt(qint64 position) const;

    // Writes. addNew() starts a new record (current until update()); setValue() on the current
    // record starts an edit; update() saves it (a new record then is the last one, still current);
    // cancelUpdate() drops pending values. setValue converts to the column's type and throws
    // CannotConvert when it does not fit. update() throws RowNotLocated when the row changed or
    // vanished since it was read, Unspecified when the database is locked or refuses the write.
    void addNew();
    void setValue(int index, const QVariant& value);
    void setValue(const QString& name, const QVariant& value);
    void update();
    void cancelUpdate();
    bool editing() const; // pending values not saved yet
    // Deletes the current record; it stays current (reading it throws NoCurrentRecord) until a move.
    void deleteCurrent();

    // Re-reads the rows (skipped when the database reports no change since the last read), keeps
    // the sort, and stands on the first record.
    void requery();
    // Sorts by a sort text ("[Name] DESC", "Code ASC, [Qty]"; empty for the statement's order) and
    // stands on the first record. Throws BadCriteria when it names no field of the record set.
    void setSort(const QString& sortText);
    QString sort() const;

    // Finds the nearest record, from the current one skipping `skip` (0 or 1) records, whose field
    // equals the value. Found: stands on it, true. Not found: after the last (forward) or before the
    // first (backward) record, false. Throws NoCurrentRecord when before-first or after-last,
    // BadCriteria when the value cannot be compared (not a number for Compare::Number, or not one
    // the field's type can hold). Uses the database's index on the field when there is one. Finds
    // rows others wrote since the last read (see above); held in memory, the rows with that value
    // are compared with the database's and all rows read again when they differ.
    bool find(const QString& fieldName, const QString& value, Compare compare, int skip,
              SearchDirection direction = SearchDirection::Forward);

    // Groups the writes that follow into one transaction (one commit, one flush to disk); the
    // record set's own writes commit at once without it.
    // FlushByCaller: where the engine's log is a file of ours (SQLite in WAL mode), the commit of
    // this transaction is written to it without waiting for the disk (commitTransactionUnsynced).
    enum class Flush { AtCommit, ByCaller };
    void beginTransaction(Flush flush = Flush::AtCommit);
    void commitTransaction();
    // Commits like commitTransaction(). A transaction begun with Flush::ByCaller on SQLite in WAL
    // mode is only written to the log file: the caller puts it on the disk with syncLogFile() (at
    // once or from another thread) before it tells anyone that the writes are stored. Returns that
    // file, or an empty text when the commit is on the disk already (other engines and modes).
    QString commitTransactionUnsynced();
    // Puts what was written to a log file on the disk; false when the system could not.
    static bool syncLogFile(const QString& path);
    // After a sync of a log file that commitTransactionUnsynced() gave: once the log has grown long,
    // copies it into its database (on a connection of the calling thread's own), so that the log
    // starts again from its beginning. The commits on the log never wait for it.
    static void checkpointLog(const QString& path);
    void rollbackTransaction();
    // False again once the database has ended the transaction by itself: SQLite rolls back the
    // whole transaction on a full disk, an I/O error or no memory. Nothing of it is stored then,
    // and the rows are read again.
    bool inTransaction() const;
    // The connection under the record set is gone: the database server stopped or restarted. (A
    // driver that knows it says so here even where its error text said nothing.)
    bool connectionBroken() const;

    // A savepoint inside the transaction, on engines where a failing statement aborts the whole
    // transaction (PostgreSQL), so that one failing unit of work does not take the others with
    // it. Elsewhere it costs nothing and does nothing.
    void setSavepoint();
    // Ends the savepoint. When a statement failed after it was set, first rolls back to it (the
    // transaction goes on without that unit's writes) and returns false.
    bool releaseSavepoint();

    // Called when the record set closes, or opens anew, with its transaction open, before that
    // transaction is rolled back: the owner commits what must not be lost.
    void setCloseHandler(std::function<void()> handler);
    // Has the owner of an open transaction commit it (through the close handler), so that the next
    // write stands on its own rather than joining work that someone else commits or rolls back.
    void settleTransaction();

    // Called after every change of the current position (the data control's move-complete event).
    void setMoveHandler(std::function<void()> handler);

    // Bytes held for the row identities and position index (the memory budget is per row).
    qint64 memoryUsed() const;
    // Bumped whenever the rows were really re-read or written; a grid re-reads when it moves.
    quint64 generation() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
