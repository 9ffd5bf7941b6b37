/*
 * Adds rows to one table inside a transaction that the constructor opens and commit() or
 * rollback() ends; destruction while it is open rolls back. setValue() places a row's values and
 * addRow() takes them, either encoding them into a batch for a background thread that drives
 * SQLite directly or, without a direct handle, running a Qt query at once. Batches pass through a
 * short queue under one mutex, where the thread's first failure waits for the caller's side to
 * throw it. Before the caller's side uses the connection again it waits for the thread or ends it.
 * createIndex() drops the insert, so rows must come before it.
 */
#include "database/ConvertTextStore.h"

#include "database/ConvertTextEngine.h"
#include "database/SqliteDirect.h"

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ConvertTextEngine;

namespace {

// A whole number written as plain digits (at most 18 of them, so it cannot overflow).
bool plainWholeNumber(QStringView text, qint64* value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 v = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        // A sign, a space or a separator ends the quick path with false, which does not mean a bad
        // value: addRow() then leaves the text to the access layer's conversion.
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    *value = v;
    return true;
}

// A decimal written as digits with at most one point.
bool plainDecimal(QStringView text, double* value)
{
    // The limit is the size of the buffer below; a longer text is left to the general conversion.
    if (text.isEmpty() || text.size() > 64)
        return false;
    char buffer[64];
    bool point = false;
    bool digit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
        buffer[i] = char(c);
    }
    // Stops a lone ".", which passes the loop above; "5." and ".5" hold a digit and go on.
    if (!digit)
        return false;
    const auto result = std::from_chars(buffer, buffer + text.size(), *value);
    // Both tests are needed: the first turns away a number out of double's range, the second one
    // that was parsed in part.
    return result.ec == std::errc() && result.ptr == buffer + text.size();
}

[[noreturn]] void refuseValue(const DbInternal::Column& column, QStringView value)
{
    // The message quotes at most 40 characters, so a very long value cannot swell it.
    DbInternal::raise(
        DbError::CannotConvert,
        QStringLiteral("The value \"%1\" does not fit the field %2.").arg(value.left(40).toString(), column.name));
}

} // namespace

// Rows encoded for the engine: one cell per column, texts as UTF-8 in one buffer, each followed by
// a NUL so that the engine can read it in place where a check needs a terminated text.
struct ConvertTextStore::Batch
{
    struct Cell
    {
        enum Kind : quint8 { Null, Whole, Real, Text, Bytes } kind = Null; // Bytes: a text holding a NUL
        int length = 0;
        union
        {
            qint64 whole;
            double real;
            // A position rather than a pointer, because the buffer may move when a later text
            // makes it grow.
            size_t offset;
        };
    };

    // Row after row in column order. Between rows the size is rows times the column count, which
    // refuse() and storeRows() rely on.
    std::vector<Cell> cells;
    std::string text;
    int rows = 0;

    void clear()
    {
        cells.clear();
        text.clear();
        rows = 0;
    }
    void addText(QStringView value)
    {
        Cell cell;
        cell.offset = text.size();
        appendUtf8(text, value);
        cell.length = int(text.size() - cell.offset);
        // An empty text finds no NUL and stays Text, so it is stored as an empty string and not as
        // NULL.
        cell.kind = std::memchr(text.data() + cell.offset, 0, size_t(cell.length)) ? Cell::Bytes : Cell::Text;
        text.push_back('\0');
        cells.push_back(cell);
    }
    const char* textOf(const Cell& cell) const { return text.data() + cell.offset; }
};

// The prepared insert and the thread that runs it. The caller fills one batch while the thread
// stores the one before; a batch goes over when it is full or the caller waits for the rows.
struct ConvertTextStore::Fast
{
    static constexpr int BatchRows = 1024;
    static constexpr int SeveralRows = 32;
    // Batches that may wait for the thread. With the one being filled and the one being stored, at
    // most four exist, so memory stays bounded however long the file is.
    static constexpr int Queued = 2;

    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // The same insert for several rows at once: one step stores them all, so the statement's own
    // work (its start, the table's cursor) is spent once for them.
    sqlite3_stmt* several = nullptr;
    int severalRows = 0;
    int columns = 0;
    std::unique_ptr<Batch> filling = std::make_unique<Batch>();

    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Batch>> queue;
    std::vector<std::unique_ptr<Batch>> spare;
    bool storing = false;
    bool stopping = false;
    // The first refusal, kept until the caller asks.
    int failure = SQLITE_OK;
    QString message;

    ~Fast()
    {
        // The thread uses both statements, so it must have ended before they are finalized. A
        // statement that was not prepared is null, which sqlite3_finalize() accepts.
        stop();
        sqlite3_finalize(statement);
        sqlite3_finalize(several);
    }

    void stop()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            // Batches still waiting are dropped, and only the one being stored is finished.
            // Whoever needs the rows has to call wait() before this object goes.
            queue.clear();
        }
        changed.notify_all();
        thread.join();
    }

    // Hands the filled batch over (stores it here when the engine may not change threads).
    void submit()
    {
        if (filling->rows == 0)
            return;
        if (!sqlite3_threadsafe()) {
            store(*filling);
            filling->clear();
            return;
        }
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
        std::unique_ptr<Batch> next;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Holds the caller back when the thread is slower than the reading. A failed store
            // cannot block this for good, since run() keeps emptying the queue.
            changed.wait(lock, [this] { return int(queue.size()) < Queued; });
            queue.push_back(std::move(filling));
            if (!spare.empty()) {
                // Taking back a used batch keeps the memory its cells have already grown to.
                next = std::move(spare.back());
                spare.pop_back();
            }
        }
        changed.notify_all();
        filling = next ? std::move(next) : std::make_unique<Batch>();
        filling->clear();
    }

    // Waits until every batch handed over is stored; the engine is then the caller's again.
    void wait()
    {
        submit();
        std::unique_lock<std::mutex> lock(mutex);
        // An empty queue is not enough: run() takes a batch out before storing it, so the last one
        // may still be on its way into the table.
        changed.wait(lock, [this] { return queue.empty() && !storing; });
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            std::unique_ptr<Batch> batch = std::move(queue.front());
            queue.pop_front();
            storing = true;
            // After a failure the remaining batches are taken and recycled without being stored,
            // so that a caller in submit() or wait() still wakes up and can then throw it.
            const bool failed = failure != SQLITE_OK;
            // The lock is released while storing so that the caller can queue the next batch
            // meanwhile; storeRows() also takes this mutex itself to record a failure and would
            // deadlock if it were held.
            lock.unlock();
            if (!failed)
                store(*batch);
            lock.lock();
            storing = false;
            spare.push_back(std::move(batch));
            changed.notify_all();
        }
    }

    void store(const Batch& batch)
    {
        // Entered once for the batch, the connection's lock is only counted up by each call below.
        sqlite3_mutex* lock = sqlite3_db_mutex(db);
        sqlite3_mutex_enter(lock);
        storeRows(batch);
        sqlite3_mutex_leave(lock);
    }

    void storeRows(const Batch& batch)
    {
        const Batch::Cell* cell = batch.cells.data();
        int row = 0;
        while (row < batch.rows) {
            // Full groups go through the wide insert and the rest row by row: with groups of 32, a
            // batch of 70 rows takes two wide steps and six single ones.
            const bool many = several && batch.rows - row >= severalRows;
            sqlite3_stmt* insert = many ? several : statement;
            const int count = many ? severalRows : 1;
            // Parameters count from 1 and run on across the rows of a group: with 5 columns, the
            // second row starts at 6.
            int index = 1;
            for (int end = row + count; row < end; ++row) {
                for (int c = 0; c < columns; ++c, ++index, ++cell) {
                    switch (cell->kind) {
                    case Batch::Cell::Null:
                        sqlite3_bind_null(insert, index);
                        break;
                    case Batch::Cell::Whole:
                        sqlite3_bind_int64(insert, index, cell->whole);
                        break;
                    case Batch::Cell::Real:
                        sqlite3_bind_double(insert, index, cell->real);
                        break;
                    case Batch::Cell::Text:
                        // SQLITE_STATIC lets the engine read the batch's buffer without a copy, so
                        // the batch must stay unchanged until the step is done. The -1 makes the
                        // engine read up to the NUL that addText() appended.
                        sqlite3_bind_text(insert, index, batch.textOf(*cell), -1, SQLITE_STATIC);
                        break;
                    case Batch::Cell::Bytes:
                        // The length is given here because reading up to a NUL would cut the text
                        // at the one inside it.
                        sqlite3_bind_text(insert, index, batch.textOf(*cell), cell->length, SQLITE_STATIC);
                        break;
                    }
                }
            }
            const int rc = sqlite3_step(insert);
            if (rc != SQLITE_DONE) {
                // The message is copied before the reset and before any further call on the
                // connection can replace it.
                const QString why = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_reset(insert);
                std::lock_guard<std::mutex> lock(mutex);
                failure = rc;
                message = why;
                return;
            }
            sqlite3_reset(insert);
        }
    }

    // The first refusal of the engine, as the access layer reports it.
    void throwFailure()
    {
        // Call it with the mutex held, as the thread writes both fields. The failure is not
        // cleared, so a later flushRows() or commit() throws it again.
        if (failure == SQLITE_OK)
            return;
        // The low byte of an extended result code is its primary code: 2067, a broken UNIQUE
        // constraint, gives 19, SQLITE_CONSTRAINT.
        const int primary = failure & 0xFF;
        const bool refused = primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG || primary == SQLITE_MISMATCH;
        DbInternal::raise(refused ? DbError::CannotConvert : DbError::Unspecified, message);
    }
};

ConvertTextStore::ConvertTextStore(Connection& connection, const QString& tableName, qint64 fileBytes)
    : m_session(connection.session())
    , m_table(tableName)
{
    if (!m_session || !connection.isOpen())
        DbInternal::raise(DbError::ConnectionClosed,
                          QStringLiteral("Operation is not allowed when the object is closed."));
    m_columns = DbInternal::tableColumns(*m_session, tableName);
    // The views start out null, so a column that is not set before the first row is stored as
    // NULL.
    m_values.resize(m_columns.size());
    tuneForOnePass(connection);
    // Counted once before anything is added; recordCount() then adds the new rows without another
    // pass over the table.
    m_initialCount = countRows();
    if (m_session->engine == DbEngine::SQLite && fileBytes >= JournalBytes) {
        // The rows go straight into the file behind a rollback journal, which holds only the few
        // pages that were there before, instead of through the log and again into the file: the
        // old state stays whole until the commit, as with the log. The engine refuses the switch
        // while another connection is reading the file; the log then stays. The directory is
        // synced after the journal goes, so that the commit is as durable as one through the log.
        QSqlQuery pragma(m_session->db());
        if (pragma.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && pragma.next()
            && pragma.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0) {
            m_journalChanged = true;
            pragma.exec(QStringLiteral("PRAGMA synchronous=EXTRA"));
        }
    }
    QSqlDatabase db = m_session->db();
    if (!db.transaction()) {
        // The error is taken before restoreJournal() runs more statements on the same connection.
        const DbError e = DbInternal::error(db.lastError(), m_session->engine);
        restoreJournal();
        throw e;
    }
    m_open = true;
    prepareInsert();
}

ConvertTextStore::~ConvertTextStore()
{
    // The statements, and with them the thread, go before the rollback, which needs the connection
    // to itself. Queued rows are dropped, as they would be undone anyway.
    m_insert.reset();
    m_fast.reset();
    if (m_open)
        rollback();
    restoreJournal();
}

void ConvertTextStore::restoreJournal()
{
    if (!m_journalChanged)
        return;
    // Cleared first so that a second call, such as the destructor's after commit(), does nothing.
    // It must run outside the transaction, as the journal mode cannot change within one.
    m_journalChanged = false;
    QSqlQuery pragma(m_session->db());
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

void ConvertTextStore::prepareInsert()
{
    QStringList names;
    QStringList marks;
    // The placeholders follow the order of m_columns, the same order that setValue()'s column
    // index and the cells of a batch use.
    for (const DbInternal::Column& column : std::as_const(m_columns)) {
        names << m_session->q(column.name);
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO ") + m_session->q(m_table) + QStringLiteral(" (")
        + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", "))
        + QLatin1Char(')');

    sqlite3* handle = m_session->engine == DbEngine::SQLite ? SqliteDirect::handleOf(m_session->db()) : nullptr;
    if (handle) {
        auto fast = std::make_unique<Fast>();
        fast->db = handle;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &fast->statement, nullptr) == SQLITE_OK) {
            fast->columns = int(m_columns.size());
            // The -1 reads the engine's parameter limit without changing it. With a limit of 999,
            // 40 columns give 24 rows per insert, while 5 columns would allow 199 and are held to
            // 32. qMax() keeps a table without columns from dividing by zero.
            const int rows = qMin(Fast::SeveralRows,
                                  sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / qMax(fast->columns, 1));
            if (rows > 1 && fast->columns > 0) {
                const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
                QStringList values;
                for (int i = 0; i < rows; ++i)
                    values << row;
                const QByteArray several = (QStringLiteral("INSERT INTO ") + m_session->q(m_table)
                                            + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                                            + QStringLiteral(") VALUES ") + values.join(QStringLiteral(", ")))
                                               .toUtf8();
                // The wide insert is an extra: if it cannot be prepared, storeRows() stores the
                // rows one by one.
                if (sqlite3_prepare_v2(handle, several.constData(), int(several.size()), &fast->several, nullptr)
                    == SQLITE_OK)
                    fast->severalRows = rows;
                else
                    fast->several = nullptr;
            }
            m_fast = std::move(fast);
            return;
        }
        fast->statement = nullptr;
    }
    // Reached without a direct handle or when the direct insert could not be prepared; addRow()
    // recognises this path by the empty m_fast.
    m_insert = std::make_unique<QSqlQuery>(m_session->prepare(sql));
}

QString ConvertTextStore::indexName(const QString& column) const
{
    // Named as the file engine names the index of a key column.
    return QStringLiteral("ix_") + m_table + QLatin1Char('_') + column;
}

void ConvertTextStore::execute(const QString& sql)
{
    QSqlQuery query(m_session->db());
    if (!query.exec(sql))
        throw DbInternal::error(query.lastError(), m_session->engine);
}

void ConvertTextStore::setValue(int column, QStringView value)
{
    // The text is not copied: it must stay alive until addRow() returns. addRow() does not clear
    // the views either, so set each column again for the next row, with a null view for NULL.
    m_values[column] = value;
}

void ConvertTextStore::refuse(int column, QStringView value)
{
    // The rows before this one come first: one of them may be refused as well.
    Batch& batch = *m_fast->filling;
    // Removes the cells of the unfinished row: with 3 full rows of 5 columns and a refusal at the
    // third value, 17 cells go back to 15. Text already appended for that row stays, but no cell
    // refers to it.
    batch.cells.resize(size_t(batch.rows) * size_t(m_columns.size()));
    flushRows();
    // This throws, so refuse() does not return; its callers go on as if the value had been
    // accepted.
    refuseValue(m_columns.at(column), value);
}

void ConvertTextStore::encodeFallback(Batch& batch, int column, QStringView value)
{
    const DbInternal::Column& c = m_columns.at(column);
    bool ok = true;
    // The same conversion as on the Qt path, so values the quick parsers do not take follow the
    // same rules on both.
    const QVariant v = DbInternal::convertForColumn(QVariant(value.toString()), c.type, c.size, &ok);
    if (!ok)
        refuse(column, value);
    Batch::Cell cell;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        cell.kind = Batch::Cell::Null;
        break;
    case QMetaType::Bool:
        cell.kind = Batch::Cell::Whole;
        cell.whole = v.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        cell.kind = Batch::Cell::Whole;
        cell.whole = v.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        cell.kind = Batch::Cell::Real;
        cell.real = v.toDouble();
        break;
    default:
        // addText() appends the cell itself, hence the return before the push below.
        batch.addText(v.toString());
        return;
    }
    batch.cells.push_back(cell);
}

void ConvertTextStore::addRow()
{
    if (!m_fast) {
        QVariantList params;
        params.reserve(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i) {
            const QStringView value = m_values.at(i);
            if (value.isNull()) {
                params << QVariant();
                continue;
            }
            bool ok = true;
            const QVariant v = DbInternal::convertForColumn(QVariant(value.toString()), m_columns.at(i).type,
                                                            m_columns.at(i).size, &ok);
            if (!ok)
                refuseValue(m_columns.at(i), value);
            params << v;
        }
        // On this path the row is in the table when addRow() returns, so a refusal concerns this
        // very row.
        m_session->exec(*m_insert, params);
        ++m_session->writes;
        ++m_added;
        return;
    }

    Fast& f = *m_fast;
    Batch& batch = *f.filling;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QStringView value = m_values.at(i);
        const int type = m_columns.at(i).type;
        Batch::Cell cell;
        // A null view means NULL. An empty one that is not null goes on to the branch of its
        // column's type, and in a text column becomes an empty string.
        if (value.isNull()) {
            batch.cells.push_back(cell);
        } else if (AdoType::isWholeNumber(type)) {
            qint64 whole = 0;
            // Only adInteger is taken directly, as the range test below is that of a 32-bit
            // integer. Negative numbers and the other whole types go to the general conversion.
            if (type == AdoType::adInteger && plainWholeNumber(value, &whole)) {
                // 2147483647 is stored and 2147483648 refused; no lower bound is needed, since the
                // quick parser takes no sign.
                if (whole > 2147483647)
                    refuse(i, value);
                cell.kind = Batch::Cell::Whole;
                cell.whole = whole;
                batch.cells.push_back(cell);
            } else {
                encodeFallback(batch, i, value);
            }
        } else if (AdoType::isNumeric(type)) {
            double d = 0;
            if ((type == AdoType::adDouble || type == AdoType::adSingle) && plainDecimal(value, &d)) {
                cell.kind = Batch::Cell::Real;
                cell.real = d;
                batch.cells.push_back(cell);
            } else {
                encodeFallback(batch, i, value);
            }
        } else if (type == AdoType::adBoolean) {
            encodeFallback(batch, i, value);
        } else {
            batch.addText(value);
        }
    }
    // Counted only once all cells of the row are in, so that refuse() can tell the finished rows
    // from a half-encoded one.
    ++batch.rows;
    ++m_session->writes;
    ++m_added;
    if (batch.rows >= Fast::BatchRows) {
        {
            std::lock_guard<std::mutex> lock(f.mutex);
            // Reports what the thread met in an earlier batch, so the exception may concern a row
            // added long before this one. Asking here ends a doomed conversion early instead of at
            // the commit.
            f.throwFailure();
        }
        f.submit();
    }
}

void ConvertTextStore::flushRows()
{
    // Nothing waits on the Qt path, where addRow() has already stored the row.
    if (!m_fast)
        return;
    m_fast->wait();
    std::lock_guard<std::mutex> lock(m_fast->mutex);
    m_fast->throwFailure();
}

qint64 ConvertTextStore::recordCount() const
{
    // Includes rows that are still queued; the table is sure to hold them only after a flushRows()
    // that did not throw.
    return m_initialCount + m_added;
}

qint64 ConvertTextStore::countRows()
{
    QSqlQuery count = m_session->prepare(QStringLiteral("SELECT COUNT(*) FROM ") + m_session->q(m_table));
    m_session->exec(count);
    return count.next() ? count.value(0).toLongLong() : 0;
}

void ConvertTextStore::createIndex(const QString& column)
{
    // The flush must come before the reset, which would throw away queued batches. Afterwards
    // neither insert exists, so addRow() must not be called again.
    flushRows();
    m_insert.reset();
    m_fast.reset();
    execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + m_session->q(indexName(column)) + QStringLiteral(" ON ")
            + m_session->q(m_table) + QStringLiteral(" (") + m_session->q(column) + QLatin1Char(')'));
}

qint64 ConvertTextStore::countKey(const QString& column, const QString& value)
{
    // Rows still in a batch would be missing from the count; those stored but not committed are
    // seen, as the query runs on the same connection.
    flushRows();
    QSqlQuery count = m_session->prepare(QStringLiteral("SELECT COUNT(*) FROM ") + m_session->q(m_table)
                                         + QStringLiteral(" WHERE ") + m_session->q(column) + QStringLiteral(" = ?"));
    m_session->exec(count, {value});
    return count.next() ? count.value(0).toLongLong() : 0;
}

void ConvertTextStore::commit()
{
    // If a row was refused this throws with the transaction still open, and rollback() or the
    // destructor then undoes the whole of it.
    flushRows();
    m_insert.reset();
    m_fast.reset();
    if (!m_open)
        return;
    QSqlDatabase db = m_session->db();
    if (!db.commit())
        throw DbInternal::error(db.lastError(), m_session->engine);
    // Set only after the commit succeeded; until then the destructor still has a transaction to
    // roll back.
    m_open = false;
    restoreJournal();
}

void ConvertTextStore::rollback()
{
    // No flush here: dropping the insert discards the queued batches and waits for the one being
    // stored, after which the connection is free for the rollback.
    m_insert.reset();
    m_fast.reset();
    if (!m_open)
        return;
    m_open = false;
    m_session->db().rollback();
    restoreJournal();
}
