#pragma once

#include "database/Database.h"
#include "database/DatabaseInternal.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <string>

// Adds the records of a conversion to one table inside one transaction, so that a failed
// conversion leaves the table as it was and a long file costs one commit. Each value is converted
// to its column's type as the database would take it; a value the column cannot hold throws
// DbError (CannotConvert), like a refused record.
//
// On SQLite the rows are handed to a second thread that stores them while the caller reads and
// checks the next lines. A row the engine refuses there is reported by the next call that can
// throw; flushRows() waits for every row handed over and reports the first such refusal, so a
// caller that flushes before any message of its own keeps the messages in the order of the lines.
class ConvertTextStore
{
public:
    // A file at least this long goes in behind a rollback journal instead of the log (see the
    // constructor): the switch and back costs a few more flushes than a short file saves.
    static constexpr qint64 JournalBytes = 1 << 20;

    // Begins the transaction on the connection; fileBytes is the length of the file the records
    // come from. Throws DbError.
    ConvertTextStore(Connection& connection, const QString& tableName, qint64 fileBytes = 0);
    // Rolls back unless commit() ran.
    ~ConvertTextStore();
    ConvertTextStore(const ConvertTextStore&) = delete;
    ConvertTextStore& operator=(const ConvertTextStore&) = delete;

    // The table's columns, in column order.
    const QList<DbInternal::Column>& columns() const { return m_columns; }

    // The values of the next record, one per column; a null view stores Null. The views must stay
    // valid until addRow() returns.
    void setValue(int column, QStringView value);
    // Saves the record (or hands it over to be saved). Throws DbError.
    void addRow();
    // Waits until every record handed over is saved. Throws DbError for the first one refused.
    void flushRows();

    // The records the table holds now, those added in this transaction included.
    qint64 recordCount() const;

    // Indexes a column of the table, unless it has that index already.
    void createIndex(const QString& column);
    // How many records of the table hold value in column (after flushRows()). Throws DbError.
    qint64 countKey(const QString& column, const QString& value);

    void commit();
    void rollback();

    struct Fast;
    struct Batch;

private:
    void prepareInsert();
    qint64 countRows();
    [[noreturn]] void refuse(int column, QStringView value);
    void encodeFallback(Batch& batch, int column, QStringView value);
    QString indexName(const QString& column) const;
    void execute(const QString& sql);
    void restoreJournal();

    std::shared_ptr<Connection::Session> m_session;
    QString m_table;
    QList<DbInternal::Column> m_columns;
    QList<QStringView> m_values;
    std::unique_ptr<Fast> m_fast; // the SQLite statement, when the driver hands out its engine
    std::unique_ptr<QSqlQuery> m_insert; // otherwise the driver's prepared statement
    bool m_open = false;
    bool m_journalChanged = false;
    qint64 m_initialCount = 0;
    qint64 m_added = 0;
};
