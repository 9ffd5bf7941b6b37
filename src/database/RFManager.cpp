/*
 * Shows one lookup table of the database at a time and keeps a keyed table connected beside it.
 * selectRow() records the chosen row, and listDB_Click() finds the lookup that owns it, builds the
 * statement and opens the shared record set in adocDB. Rows touched through the keyed table reach
 * that record set by way of followTouched() and, a timer later, followNow(). When the server goes
 * away, connectionLost() sets m_databaseLost and a timer calls reconnect() until the table opens
 * again; while the flag stands, following and refreshing do nothing.
 */
#include "database/RFManager.h"

#include "reading/RFReadingFile.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QMetaMethod>

#include <utility>

namespace {

const QString Window = QStringLiteral("frmRFManager");
const QString Module = QStringLiteral("FileIO");

// Runs one procedure of the manager: a failure inside is told under the module or window and the
// procedure's name (a failure that names its own, under those), for the program to end on.
template <typename F>
void attempt(RFManager& manager, const QString& module, const QString& procedure, F&& body)
{
    // Exceptions of the kinds caught here end here, so the caller goes on after a failure.
    // DatabaseConnection() still emits tablesListed when the selection inside it failed, because
    // listDB_Click() runs in an attempt of its own.
    try {
        body();
    } catch (const ProcedureFailure& failure) {
        Q_EMIT manager.failed(failure.module(), failure.procedure(), failure.number(), failure.description());
    } catch (const Failure& failure) {
        Q_EMIT manager.failed(module, procedure, failure.number(), failure.description());
    } catch (const std::exception& e) {
        Q_EMIT manager.failed(module, procedure, ErrorNumber::DeviceIOError, QString::fromLocal8Bit(e.what()));
    }
}

}

// Moves of the record set come back through the move handler, so the code that moves it need not
// announce the position itself. The follow timer is single-shot: followTouched() arms it again for
// each burst.
RFManager::RFManager(Records& records) : m_records(records)
{
    adocDB.Recordset.setMoveHandler([this] { adocDB_MoveComplete(); });
    m_reconnectTimer.setInterval(ReconnectIntervalMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { reconnect(); });
    m_followTimer.setSingleShot(true);
    m_followTimer.setInterval(FollowIntervalMs);
    connect(&m_followTimer, &QTimer::timeout, this, [this] { followNow(); });
}

// Gives the keyed table for the present connection string, opening it on first use, or null when
// the engine has none or the server did not answer. The manager keeps ownership, so the pointer is
// good only until dropKeyedTable() runs and should be asked for again at each use.
KeyedTable* RFManager::keyedTable()
{
    const QString cs = m_records.atf.ConnectionString;
    if (m_keyed && m_keyedFor == cs)
        return m_keyed.get();
    // Asked at every request: the text is parsed again only when it changes.
    if (cs != m_engineFor) {
        m_engine = engineOf(cs);
        m_engineFor = cs;
    }
    if (m_engine != DbEngine::PostgreSQL && m_engine != DbEngine::Odbc)
        return nullptr;
    // True when the string changed, not when the last try on the same string failed. A new string
    // therefore clears the waiting time and is tried at once, while a failed one keeps it.
    if (m_keyed || m_keyedFor != cs)
        dropKeyedTable();
    // A server that cannot be reached is asked again a second later, not at every request.
    if (m_keyedTried.isValid() && m_keyedTried.elapsed() < ReconnectIntervalMs)
        return nullptr;
    m_keyedTried.start();
    m_keyedFor = cs;
    m_keyed = openKeyedTable(cs);
    if (!m_keyed)
        return nullptr;
    connect(m_keyed.get(), &KeyedTable::rowTouched, this, &RFManager::followTouched);
    // The shown table and the keyed table share one lost state: the first to notice sets it, and a
    // server found again by the keyed table brings the grid back without waiting for the timer's
    // next tick.
    connect(m_keyed.get(), &KeyedTable::serverLost, this, [this](const QString& why) {
        if (!m_databaseLost)
            connectionLost(why);
    });
    connect(m_keyed.get(), &KeyedTable::serverBack, this, [this] {
        if (m_databaseLost)
            reconnect();
    });
    return m_keyed.get();
}

void RFManager::dropKeyedTable()
{
    m_keyed.reset();
    m_keyedFor.clear();
    m_keyedTried.invalidate();
}

// Field descriptions are kept per statement and connection until reset(), so a change in the
// table's structure is not noticed before then. The reference points into m_fields and must not be
// held across reset().
const QVector<RecordSet::FieldInfo>& RFManager::lookupFields(int L)
{
    const QString statement = statementFor(m_records, L, m_records.lookup[L].TableName);
    const QString cs = m_records.atf.ConnectionString;
    // The zero character keeps the two texts apart: without it "ab" with "c" and "a" with "bc"
    // would give the same key.
    const QString key = statement + QChar(0) + cs;
    if (const auto it = m_fields.constFind(key); it != m_fields.constEnd())
        return it.value();
    QVector<RecordSet::FieldInfo> fields;
    const RecordSet& rs = adocDB.Recordset;
    // When the grid already has this very statement open, its fields are taken from there and the
    // server is not asked.
    if (rs.isOpen() && rs.source() == statement && rs.connectionString() == cs) {
        for (int i = 0; i < rs.fieldCount(); ++i)
            fields.append(rs.field(i));
    } else {
        fields = RecordSet::fieldsOf(statement, cs);
    }
    return m_fields.insert(key, fields).value();
}

// Gathers touches until the timer fires. Only the last row is followed, but a change is
// remembered: touches of A (changed), B and C in one interval end on C with the changed flag set.
// A running timer is not restarted, so a steady stream of touches cannot put off the grid for
// ever.
void RFManager::followTouched(const QString& table, const QString& key, bool changed)
{
    m_followTable = table;
    m_followKey = key;
    m_followChanged = m_followChanged || changed;
    if (!m_followTimer.isActive())
        m_followTimer.start();
}

void RFManager::followNow()
{
    // Taken and cleared before any return, so a touch that cannot be followed now is dropped
    // rather than replayed later.
    const QString table = std::exchange(m_followTable, {});
    const QString key = std::exchange(m_followKey, {});
    const bool changed = std::exchange(m_followChanged, false);
    if (!blnActive || m_databaseLost || table.isEmpty())
        return;
    // Nobody shows the grid (the headless server): there is no position to keep.
    if (!isSignalConnected(QMetaMethod::fromSignal(&RFManager::positionChanged)))
        return;
    // A table that is not listed gives -1, for which owningLookup() answers 0, and nothing is
    // followed.
    const int row = int(listDB.indexOf(table));
    const int lookup = owningLookup(row);
    if (lookup < 1 || lookup > 3)
        return;
    RecordSet& rs = adocDB.Recordset;
    try {
        if (listIndex != row || !rs.isOpen()) {
            // Opens the other table and emits tableReset itself, which is why the changed flag
            // matters only in the other branch. A failure inside is already reported there, so
            // only the open state is checked afterwards.
            selectRow(row);
            if (!rs.isOpen())
                return;
        } else if (changed) {
            // Rows the grid shows may hold other values now.
            Q_EMIT tableReset();
        }
        if (rs.recordCount() == 0)
            return;
        const LookupProperty& lp = m_records.lookup[lookup];
        const int k = lp.KeyField;
        if (k < 1 || k > 8)
            return;
        const QString column = m_records.atf.DataLink ? lp.MappingField[k] : lp.FieldName[k];
        const int kind = lp.LookupType[k];
        bool found = false;
        rs.moveFirst();
        try {
            found = rs.find(column, key,
                            (kind == 1 || kind == 2) ? RecordSet::Compare::Number : RecordSet::Compare::Text, 0);
        } catch (const DbError& e) {
            // A key that does not fit the column, or a column that is not there, counts as nothing
            // found. Other errors go on to the outer handler.
            if (e.number() != DbError::BadCriteria && e.number() != DbError::ItemNotFound)
                throw;
        }
        // Nothing found: the grid stands after the last record, as after a lookup that found nothing.
        if (!found && rs.recordCount() > 0) {
            rs.moveLast();
            rs.moveNext();
        }
    } catch (const DbError& e) {
        if (e.number() == DbError::ConnectionLost || rs.connectionBroken())
            connectionLost(e.description());
        // Anything else: the grid stays where it was; the next request or refresh moves it.
    }
}

// May be called again while the server is still away: the record set is closed each time, but the
// running timer keeps its pace and the views are told only of the first loss.
void RFManager::connectionLost(const QString& why)
{
    const bool first = !m_databaseLost;
    m_databaseLost = true;
    // The session died with the server; whatever waited for its transaction is refused by the
    // close handler's commit, which fails.
    try {
        adocDB.Recordset.close();
    } catch (const DbError&) {}
    if (!m_reconnectTimer.isActive())
        m_reconnectTimer.start();
    if (first) {
        Q_EMIT tableReset();
        Q_EMIT databaseLostChanged(true, why);
    }
}

// Returns true when the database is usable, also when it was never lost. The timer keeps calling
// it until then.
bool RFManager::reconnect()
{
    if (!m_databaseLost)
        return true;
    try {
        // Closed first so that Refresh() opens the statement anew instead of reading it again in
        // place. A new open does not carry the sort, so it is set again below.
        adocDB.Recordset.close();
        adocDB.Refresh();
        const int lookup = owningLookup(listIndex);
        if (adocDB.Recordset.isOpen() && lookup >= 1 && lookup <= 3 && !m_records.lookup[lookup].SortOrder.isEmpty())
            adocDB.Recordset.setSort(m_records.lookup[lookup].SortOrder);
    } catch (const DbError&) {
        // Still away (or not ready yet): the next tick tries again.
        try {
            adocDB.Recordset.close();
        } catch (const DbError&) {}
        return false;
    }
    // Cleared before the signals, so that a listener which asks for a refresh in answer is not
    // turned away by RefreshDataBase().
    m_databaseLost = false;
    m_reconnectTimer.stop();
    Q_EMIT tableReset();
    adocDB_MoveComplete();
    Q_EMIT databaseLostChanged(false, QString());
    return true;
}

void DataControl::Refresh()
{
    // No table chosen yet: the record set stays as it is, so callers check isOpen() afterwards.
    if (RecordSource.isEmpty())
        return;
    // The same statement on the same database is read again in place: the sort stays and an
    // unchanged table is not re-read at all.
    if (Recordset.isOpen() && Recordset.source() == RecordSource && Recordset.connectionString() == ConnectionString) {
        Recordset.requery();
        return;
    }
    Recordset.open(RecordSource, ConnectionString, CommandType);
}

// The text is built only when asked for, not at every move. At record 3 of 120 it reads " 3 / 120"
// followed by text 193.
const QString& DataControl::Caption() const
{
    if (!m_captionStale)
        return m_caption;
    // Cleared before the attempt: a closed or failing record set keeps the old text and is not
    // asked again until the caption is marked stale once more.
    m_captionStale = false;
    const RecordSet& rs = Recordset;
    if (!rs.isOpen())
        return m_caption;
    try {
        QString position;
        if (rs.isBOF())
            position = RT(191);
        else if (rs.isEOF())
            position = RT(192);
        else
            position = QString::number(rs.absolutePosition());
        m_caption = QLatin1Char(' ') + position + QStringLiteral(" / ") + QString::number(rs.recordCount()) + RT(193);
    } catch (const Failure&) {
        // A record set that cannot tell where it stands keeps the caption it had.
    }
    return m_caption;
}

void DataControl::resetCaption()
{
    m_caption = QStringLiteral("Data Record");
    m_captionStale = false;
}

// Returns the manager to its state before any database. The timers stop first, so no tick works on
// a half-cleared list. The parsed engine stays, since it depends only on the connection text.
void RFManager::reset()
{
    m_reconnectTimer.stop();
    m_followTimer.stop();
    m_followTable.clear();
    m_followKey.clear();
    m_followChanged = false;
    dropKeyedTable();
    m_fields.clear();
    m_databaseLost = false;
    adocDB.Recordset.close();
    adocDB.ConnectionString.clear();
    adocDB.RecordSource.clear();
    adocDB.CommandType = RecordSet::CommandType::Text;
    adocDB.resetCaption();
    blnActive = false;
    listDB.clear();
    listIndex = -1;
    Q_EMIT tableReset();
    Q_EMIT changed();
}

void RFManager::DatabaseConnection()
{
    attempt(*this, Window, QStringLiteral("DatabaseConnection"), [this] {
        const QString cs = m_records.atf.ConnectionString;
        if (cs.isEmpty())
            return;
        Q_EMIT listingTables();
        adocDB.ConnectionString = cs;
        Connection connection;
        connection.open(cs);
        const QList<SchemaRow> schema = connection.openSchemaTables();
        listDB.clear();
        listIndex = -1;
        for (const SchemaRow& row : schema) {
            if (row.TABLE_TYPE != QLatin1String("TABLE"))
                continue;
            // The break lists a table once even when several lookups use it; those lookups then
            // share one TableNo.
            for (int i = 1; i <= m_records.atf.LookupQuantity; ++i) {
                if (row.TABLE_NAME == m_records.lookup[i].TableName) {
                    listDB << row.TABLE_NAME;
                    break;
                }
            }
        }
        // The rows come in the database's order, not the lookups' order in which TableNo was
        // counted: requests select row TableNo, so each lookup takes the row of its own table.
        for (int i = 1; i <= m_records.atf.LookupQuantity && i <= 3; ++i)
            m_records.lookup[i].TableNo = int(listDB.indexOf(m_records.lookup[i].TableName)) + 1;
        m_records.CurrentLookup = 1;
        if (listDB.isEmpty())
            throw Failure(380,
                          QStringLiteral("Invalid property value: the database holds none of the lookups' tables."));
        selectRow(0);
        Q_EMIT tablesListed();
        connection.close();
        Q_EMIT changed();
    });
}

// Turns a row, counted from 0, into a lookup, counted from 1, or 0 when none owns it.
int RFManager::owningLookup(int row) const
{
    if (row < 0 || row >= listDB.size())
        return 0;
    // Tried before the name because two lookups may list the same table: row 1 then belongs to
    // lookup 2 if its TableNo is 2, where the search by name would stop at lookup 1.
    if (row + 1 <= 3 && m_records.lookup[row + 1].TableNo == row + 1)
        return row + 1;
    for (int i = 1; i <= m_records.atf.LookupQuantity && i <= 3; ++i) {
        if (m_records.lookup[i].TableName == listDB[row])
            return i;
    }
    return 0;
}

// The text is also compared with the open record set's source and used as a cache key, so every
// statement for a lookup has to be built here to match.
QString RFManager::statementFor(const Records& records, int lookup, const QString& tableName)
{
    const QString& select = records.lookup[lookup].SelectList;
    return select + QStringLiteral(" From ") + Sql::specName(records.atf, tableName);
}

// A row outside the list clears the selection and loads nothing. Choosing the row already selected
// loads it again.
void RFManager::selectRow(int row)
{
    listIndex = (row >= 0 && row < listDB.size()) ? row : -1;
    Q_EMIT changed();
    if (listIndex >= 0)
        listDB_Click();
}

void RFManager::listDB_Click()
{
    attempt(*this, Window, QStringLiteral("listDB_Click"), [this] {
        adocDB.ConnectionString = m_records.atf.ConnectionString;
        adocDB.CommandType = RecordSet::CommandType::Text;
        const int lookup = owningLookup(listIndex);
        if (lookup == 0)
            throw Failure(9, QStringLiteral("Subscript out of range: no lookup owns the selected table."));
        // Set before the open, so that after a lost connection reconnect() opens this table and
        // not the one shown before.
        adocDB.RecordSource = statementFor(m_records, lookup, listDB[listIndex]);
        adocDB.Recordset.close();
        try {
            adocDB.Refresh();
            adocDB.Recordset.requery();
        } catch (const DbError& e) {
            if (e.number() != DbError::ConnectionLost && !adocDB.Recordset.connectionBroken())
                throw;
            // Shown again once the server is back.
            connectionLost(e.description());
            return;
        }
        const QString& sortOrder = m_records.lookup[lookup].SortOrder;
        if (!sortOrder.isEmpty())
            adocDB.Recordset.setSort(sortOrder);
        Q_EMIT tableReset();
        adocDB_MoveComplete();
    });
}

// Runs from the move handler and also directly after a table is opened or read again. It stays
// silent on a closed record set, which has no position to tell.
void RFManager::adocDB_MoveComplete()
{
    if (!adocDB.Recordset.isOpen())
        return;
    adocDB.positionMoved();
    Q_EMIT positionChanged();
}

// The first call, with DatabaseOpen still false, fills the list from the database's schema; later
// calls add one row for their lookup.
void EnableRFManagerComponents(RFManager& m, int lookup)
{
    attempt(m, Module, QStringLiteral("EnableRFManagerComponents(%1)").arg(lookup), [&m, lookup] {
        Records& records = m.records();
        Q_EMIT m.listingTables();
        if (records.DatabaseOpen) {
            m.listDB << records.lookup[lookup].TableName;
            m.listIndex = -1;
        } else {
            records.DatabaseOpen = true;
            m.adocDB.ConnectionString = records.atf.ConnectionString;
            Connection connection;
            connection.open(records.atf.ConnectionString);
            const QList<SchemaRow> schema = connection.openSchemaTables();
            connection.close();
            m.listDB.clear();
            m.listIndex = -1;
            for (const SchemaRow& row : schema) {
                if (row.TABLE_TYPE == QLatin1String("TABLE"))
                    m.listDB << row.TABLE_NAME;
            }
            Q_EMIT m.tablesListed();
        }
        // The row taken is the last one: when an append makes two rows, TableNo becomes 2 and row
        // 1 is selected.
        records.lookup[lookup].TableNo = int(m.listDB.size());
        m.selectRow(int(m.listDB.size()) - 1);
        m.notify();
    });
}

// Builds the list from the lookups alone, without reading the schema, so row i - 1 belongs to
// lookup i and a table used twice is listed twice. The server is first asked by selectRow(0).
void InitialRFManagerComponents(RFManager& m)
{
    attempt(m, Module, QStringLiteral("InitialRFManagerComponents"), [&m] {
        Records& records = m.records();
        records.DatabaseOpen = true;
        Q_EMIT m.listingTables();
        m.listDB.clear();
        m.listIndex = -1;
        for (int i = 1; i <= records.atf.LookupQuantity; ++i) {
            records.lookup[i].TableNo = i;
            m.listDB << records.lookup[i].TableName;
        }
        records.CurrentLookup = 1;
        m.selectRow(0);
        Q_EMIT m.tablesListed();
        m.notify();
    });
}

namespace {

// The shown table read again, its sort and position kept.
void refreshShownTable(RFManager& m)
{
    RecordSet& rs = m.adocDB.Recordset;
    // Read before Refresh(), which may move the record set. It is a row number, not a key: a row
    // added ahead of it leaves the grid on a neighbouring record.
    const qint64 p = rs.isOpen() ? rs.absolutePosition() : RecordSet::adPosUnknown;
    const quint64 before = rs.generation();
    m.adocDB.Refresh();
    if (!rs.isOpen())
        return;
    // The sort of the lookup whose table is shown: rows are listed in the database's order,
    // which need not be the lookups' order.
    const int lookup = m.owningLookup(m.listIndex);
    if (lookup >= 1 && lookup <= 3) {
        const QString& sortOrder = m.records().lookup[lookup].SortOrder;
        if (!sortOrder.isEmpty())
            rs.setSort(sortOrder);
    }
    // Positions count from 1 and the move from 0, so record 5 is four steps from the first.
    // Unknown positions are below 1 and skipped, as is a record set that stands before its first
    // or after its last record.
    if (p >= 1 && !rs.isBOF() && !rs.isEOF())
        rs.move(p - 1, RecordSet::Start::First);
    // The generation tells whether the rows were really replaced; an unchanged table leaves the
    // views' rows alone and only the position is announced.
    if (rs.generation() != before)
        Q_EMIT m.tableReset();
    m.adocDB_MoveComplete();
}

} // namespace

void RefreshDataBase(RFManager& m)
{
    attempt(m, Module, QStringLiteral("RefreshDataBase"), [&m] {
        // The view waits for the server; the reconnection reads it again.
        if (m.databaseLost())
            return;
        try {
            refreshShownTable(m);
        } catch (const DbError& e) {
            // Only a lost connection is handled quietly by waiting for the server; other errors
            // are thrown on for attempt() to report.
            if (e.number() != DbError::ConnectionLost && !m.adocDB.Recordset.connectionBroken())
                throw;
            m.connectionLost(e.description());
        }
    });
}
