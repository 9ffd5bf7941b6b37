/*
 * Reads and writes single rows by key on PostgreSQL through a small pool of pipelined libpq
 * connections, without waiting for the server once a table's description is cached. A request is
 * checked against that description, turned into SQL with casted parameters and queued; a
 * zero-interval timer then spreads the queue over the idle connections. Lookups are answered as
 * their results arrive, whereas the writes of a batch share one transaction and are answered only
 * after its sync. Results are matched to requests purely by order, so the list of expected results
 * must mirror exactly what was sent. A broken connection answers what it carried as ServerGone,
 * and a timer reopens it in the background. All of this state is unguarded and relies on running
 * in one event loop.
 */
#include "database/PgKeyedTable.h"

#include "database/DatabaseInternal.h"

#include <libpq-fe.h>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

// The threshold is info, so the debug line written for a failed reconnect attempt stays silent
// unless the category is turned up.
Q_LOGGING_CATEGORY(lcKeyed, "ferrolink.keyed", QtInfoMsg)

namespace {

using Outcome = KeyedTable::Outcome;
using namespace PgKeyedLimits;

// One column as the catalog describes it. The type and size steer the conversion of values before
// they are sent, and the cast is written after the placeholder, because statements are prepared
// without parameter types.
struct ColumnInfo
{
    QString name;
    int type = AdoType::adEmpty;
    int size = 0;
    QByteArray cast; // the type's name, without a length
};

// The columns in catalog order. The find is a case-sensitive linear search, and the pointer it
// returns points into the vector, so it lives no longer than the table's description.
struct TableInfo
{
    std::vector<ColumnInfo> columns;
    const ColumnInfo* find(const QString& name) const
    {
        for (const ColumnInfo& c : columns) {
            if (c.name == name)
                return &c;
        }
        return nullptr;
    }
};

// Makes one SQL identifier of the whole name by doubling its inner quotes: a"b becomes "a""b". A
// dot is no separator here, so a name with a schema in front would be taken as a single name.
QByteArray quoted(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return (QLatin1Char('"') + n + QLatin1Char('"')).toUtf8();
}

// One value as libpq's text format writes it.
struct Param
{
    QByteArray text;
    bool null = false;
};

// The variant's own type chooses the text form, so callers convert to the column's type first. An
// invalid or null variant becomes an SQL null, which is kept apart from an empty text.
Param paramOf(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {{}, true};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return {v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false")};
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits let a double survive the trip through text unchanged: 0.1
        // goes out as 0.10000000000000001 and is read back as the same double.
        return {QByteArray::number(v.toDouble(), 'g', 17)};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return {QByteArray::number(v.toLongLong())};
    case QMetaType::QByteArray:
        // The hex form of a bytea: the bytes 1 and 255 are sent as \x01ff.
        return {QByteArrayLiteral("\\x") + v.toByteArray().toHex()};
    default:
        return {v.toString().toUtf8()};
    }
}

// A value converted to what its column holds, as the record set's writes convert it.
bool columnParam(const ColumnInfo& c, const QVariant& value, Param* out)
{
    bool ok = true;
    const QVariant converted = DbInternal::convertForColumn(value, c.type, c.size, &ok);
    if (!ok)
        return false;
    *out = paramOf(converted);
    return true;
}

// The key compared as the record set's find compares it; false when no row can have it.
bool keyParam(const ColumnInfo& c, const QString& key, Param* out, QByteArray* cast)
{
    bool ok = true;
    if (AdoType::isNumeric(c.type)) {
        const QVariant wanted = DbInternal::convertForColumn(key, AdoType::adDouble, 0, &ok);
        if (!ok)
            return false;
        const double v = wanted.toDouble();
        if (AdoType::isWholeNumber(c.type)) {
            // A whole-number column cannot hold 12.5, so such a key is answered without asking the
            // server. The bound stays below the largest 64-bit value, about 9.22e18, which keeps
            // the conversion to qlonglong defined; infinity and not-a-number also end here.
            if (v != std::floor(v) || std::fabs(v) > 9.0e18)
                return false;
            *out = {QByteArray::number(qlonglong(v))};
            // Whole numbers of every width compare with a bigint through the column's index.
            *cast = QByteArrayLiteral("bigint");
        } else {
            *out = paramOf(wanted);
            *cast = (c.type == AdoType::adSingle || c.type == AdoType::adDouble) ? QByteArrayLiteral("float8")
                                                                                 : QByteArrayLiteral("numeric");
        }
        return true;
    }
    if (c.type == AdoType::adBoolean) {
        const QVariant wanted = DbInternal::convertForColumn(key, c.type, 0, &ok);
        if (!ok)
            return false;
        *out = paramOf(wanted);
        *cast = c.cast;
        return true;
    }
    *out = {key.toUtf8()};
    *cast = c.cast;
    return true;
}

// A text the server sent, typed as the record set types the column.
QVariant valueOf(const char* text, int length, Oid oid)
{
    const QString s = QString::fromUtf8(text, length);
    const int type = DbInternal::postgresType(oid);
    switch (type) {
    case AdoType::adDBDate:
        return QDate::fromString(s, Qt::ISODate);
    case AdoType::adDBTime:
        return QTime::fromString(s, Qt::ISODateWithMs);
    case AdoType::adDBTimeStamp: {
        QString t = s;
        // The server puts a space between date and time where the ISO form has a T: 2024-05-01
        // 10:20:30 becomes 2024-05-01T10:20:30 before it is parsed.
        if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
            t[10] = QLatin1Char('T');
        return QDateTime::fromString(t, Qt::ISODateWithMs);
    }
    default:
        return DbInternal::valueOfType(QVariant(s), type);
    }
}

// One request in the engine.
struct Op
{
    enum class Kind { Lookup, Write };
    Kind kind = Kind::Lookup;
    QString table;
    QString key;
    QByteArray sql;
    std::vector<Param> params;
    bool insert = false;
    // An insert: the lock on its key, so that two servers never both find it free.
    QByteArray lockSql;
    std::vector<Param> lockParams;
    KeyedTable::Done done;
    int conflicts = 0;
    // While in flight.
    bool failed = false;
    KeyedTable::Result result;

    // The unit of write ordering: writes with the same route run in the order they came. The
    // separator keeps table "ab" with key "c" apart from table "a" with key "bc".
    QString route() const { return table + QChar(0x1f) + key; }
};
using OpPtr = std::shared_ptr<Op>;

// One pooled connection and what is under way on it. Its expect list is the only link from a
// result back to its request, as libpq returns results in the order of sending and without any
// tag.
struct Conn
{
    enum class Role { Prepare, Statement, Lock, Sync };
    // One awaited answer. A single request may own several: the prepare of a new statement, the
    // lock of an insert and the statement itself each add an entry, and a sync adds one without a
    // request.
    struct Expect
    {
        Role role;
        OpPtr op;
        // Set once a result has arrived. The null that libpq returns after a statement's results
        // removes the entry only when this is set, so a stray null cannot shift the matching by
        // one.
        bool got = false;
        QByteArray sql; // a prepare: its statement
        bool endsWrites = false; // a sync: the commit of the write group before it
    };

    PGconn* pg = nullptr;
    // The socket the notifiers were made for, kept to notice when libpq moves to another socket
    // while connecting.
    int fd = -1;
    bool connecting = false;
    QElapsedTimer connectStarted;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    QHash<QByteArray, QByteArray> prepared; // statement text -> name
    int names = 0;
    std::deque<Expect> expect;
    // The write group in flight: one transaction, committed by the sync that ends it and answered
    // then; any failure in it rolls it all back.
    std::vector<OpPtr> writes;
    bool groupFailed = false;
    QByteArray groupState;
    QString groupMessage;
    // Every request sent and not yet finished, lookups and writes alike. This is what must be
    // answered when the connection breaks.
    std::vector<OpPtr> flying;

    bool usable() const { return pg && !connecting && PQstatus(pg) == CONNECTION_OK; }
    // True only after the last sync has come back, so a new batch never joins one that is still
    // being answered.
    bool idle() const { return expect.empty(); }
};

// The transaction lost against another one and may succeed when it is simply run again.
bool isConflict(const QByteArray& state)
{
    return state == "40P01" || state == "40001";
}

// The statement was ended while it waited. A write is answered Busy at once instead of being
// repeated, while a lookup is read again a limited number of times.
bool isLockWait(const QByteArray& state)
{
    return state == "55P03" || state == "57014";
}

// The states that mean the session is over. The request is answered ServerGone and not repeated,
// because the connection itself has to be opened anew.
bool isGone(const QByteArray& state)
{
    return state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

class PgKeyedTable final : public KeyedTable
{
public:
    explicit PgKeyedTable(const QString& connectionString) : m_connectionString(connectionString)
    {
        m_dispatch.setSingleShot(true);
        m_dispatch.setInterval(0);
        connect(&m_dispatch, &QTimer::timeout, this, [this] { dispatch(); });
        m_reconnect.setInterval(ReconnectIntervalMs);
        connect(&m_reconnect, &QTimer::timeout, this, [this] { reconnect(); });
        // Sized once and never again: the notifiers' handlers keep plain pointers to the elements,
        // and a later resize would leave them dangling.
        m_conns.resize(PoolSize);
    }

    // Requests that are still queued or in flight are dropped without a call to their done.
    // Answers already scheduled do not run either, since their timers use this object as context.
    ~PgKeyedTable() override
    {
        for (Conn& c : m_conns)
            close(c);
        if (m_catalog)
            PQfinish(m_catalog);
    }

    // Opens the pool one connection after the other and waits for each. One failure fails the
    // start; the connections opened before it are closed by the destructor.
    bool start(QString* error)
    {
        for (Conn& c : m_conns) {
            if (!open(c, error))
                return false;
        }
        return true;
    }

    // Builds a one-row select after checking the key and each column name against the description.
    // Every early answer goes through a timer, so done is never called before this returns.
    void lookup(const QString& table, const QString& keyColumn, const QString& key, const QStringList& columns,
                Done done) override
    {
        auto op = std::make_shared<Op>();
        op->table = table;
        op->key = key;
        op->done = std::move(done);
        // On failure describe has already taken over the done and scheduled the answer, so the
        // caller only returns. The update and the insert rely on the same arrangement.
        const TableInfo* info = describe(table, op.get());
        if (!info)
            return;
        const ColumnInfo* k = info->find(keyColumn);
        if (!k)
            return finishLater(op, Outcome::Refused,
                               QStringLiteral("The table '%1' has no column '%2'.").arg(table, keyColumn));
        Param p;
        QByteArray cast;
        if (!keyParam(*k, key, &p, &cast))
            return finishLater(op, Outcome::NotFound);
        QByteArray list;
        for (const QString& name : columns) {
            if (!info->find(name))
                return finishLater(op, Outcome::Refused,
                                   QStringLiteral("The table '%1' has no column '%2'.").arg(table, name));
            list += (list.isEmpty() ? "" : ", ") + quoted(name);
        }
        // With no columns asked for, the question is only whether the row exists. A constant keeps
        // the select valid, and it comes back as the single value of a row that is found.
        if (list.isEmpty())
            list = "1";
        // The cast fixes the parameter's type, because the prepare names none. If several rows
        // share the key, the limit returns one of them.
        op->sql =
            "SELECT " + list + " FROM " + quoted(table) + " WHERE " + quoted(keyColumn) + " = $1::" + cast + " LIMIT 1";
        op->params.push_back(p);
        enqueue(op);
    }

    // Builds one UPDATE from the changes followed by the stamps. Any bad column or value refuses
    // the whole request before it is queued, so there is no partial write.
    void update(const QString& table, const QString& keyColumn, const QString& key, const QVector<Change>& changes,
                const QVector<QPair<QString, QVariant>>& stamps, Done done) override
    {
        if (changes.isEmpty() && stamps.isEmpty()) {
            // Nothing to write: the row only has to be there.
            lookup(table, keyColumn, key, {}, std::move(done));
            return;
        }
        auto op = std::make_shared<Op>();
        op->kind = Op::Kind::Write;
        op->table = table;
        op->key = key;
        op->done = std::move(done);
        const TableInfo* info = describe(table, op.get());
        if (!info)
            return;
        const ColumnInfo* k = info->find(keyColumn);
        if (!k)
            return finishLater(op, Outcome::Refused,
                               QStringLiteral("The table '%1' has no column '%2'.").arg(table, keyColumn));
        Param keyValue;
        QByteArray keyCast;
        if (!keyParam(*k, key, &keyValue, &keyCast))
            return finishLater(op, Outcome::NotFound);
        // The key is pushed first because the WHERE clause names it as $1; the assigned values
        // therefore start at $2.
        op->params.push_back(keyValue);
        QByteArray sets;
        // Stores the value and returns its placeholder. The number is the size after the push, so
        // the second parameter becomes $2, and text and position cannot drift apart.
        const auto param = [&](const Param& p) -> QByteArray {
            op->params.push_back(p);
            return "$" + QByteArray::number(qsizetype(op->params.size()));
        };
        // False means that the refusal is already scheduled; the caller has to return without
        // queueing, or the request would be answered twice.
        const auto setValue = [&](const QString& column, const QVariant& value) -> bool {
            const ColumnInfo* c = info->find(column);
            if (!c) {
                finishLater(op, Outcome::Refused,
                            QStringLiteral("The table '%1' has no column '%2'.").arg(table, column));
                return false;
            }
            Param p;
            if (!columnParam(*c, value, &p)) {
                finishLater(
                    op, Outcome::Refused,
                    QStringLiteral("'%1' does not fit the column '%2'.").arg(value.toString().left(40), column));
                return false;
            }
            sets += (sets.isEmpty() ? "" : ", ") + quoted(column) + " = " + param(p) + "::" + c->cast;
            return true;
        };
        for (const Change& change : changes) {
            if (change.op == Change::Op::Set) {
                if (!setValue(change.column, change.value))
                    return;
                continue;
            }
            const ColumnInfo* c = info->find(change.column);
            if (!c || !AdoType::isNumeric(c->type))
                return finishLater(op, Outcome::Refused,
                                   QStringLiteral("The column '%1' holds no number to add to.").arg(change.column));
            // Computed on the row as stored when the statement runs: another writer's change in
            // between is never overwritten.
            const double amount = change.op == Change::Op::Add ? change.value.toDouble() : -change.value.toDouble();
            const QByteArray name = quoted(change.column);
            const QByteArray a = param(paramOf(amount));
            const QByteArray limit = param(paramOf(change.limit));
            // A stored null counts as 0, and the sum is kept between 0 and the limit. With 7
            // stored and a limit of 10, adding 5 gives 12 and stores 10; subtracting 9 gives -2
            // and stores 0.
            sets += (sets.isEmpty() ? "" : ", ") + name + " = LEAST(GREATEST(COALESCE(" + name + "::float8, 0) + " + a
                + "::float8, 0), " + limit + "::float8)";
        }
        for (const auto& stamp : stamps) {
            if (!setValue(stamp.first, stamp.second))
                return;
        }
        // The returned constant serves only to count: one row comes back for each row updated, and
        // no row means the key was not found.
        op->sql = "UPDATE " + quoted(table) + " SET " + sets + " WHERE " + quoted(keyColumn) + " = $1::" + keyCast
            + " RETURNING 1";
        enqueue(op);
    }

    // The insert checks for its key inside the statement itself. An existing key therefore inserts
    // zero rows, which is answered NotFound instead of as an error.
    void insert(const QString& table, const QString& keyColumn, const QVector<QPair<QString, QVariant>>& values,
                Done done) override
    {
        auto op = std::make_shared<Op>();
        op->kind = Op::Kind::Write;
        op->insert = true;
        op->table = table;
        op->done = std::move(done);
        const TableInfo* info = describe(table, op.get());
        if (!info)
            return;
        // A column named twice takes the last value, as a record's field does.
        QVector<QPair<QString, QVariant>> unique;
        for (const auto& v : values) {
            const auto same =
                std::find_if(unique.begin(), unique.end(), [&](const auto& u) { return u.first == v.first; });
            if (same != unique.end())
                same->second = v.second;
            else
                unique.append(v);
        }
        QByteArray columns, selected;
        const ColumnInfo* k = nullptr;
        Param keyValue;
        for (const auto& v : std::as_const(unique)) {
            const ColumnInfo* c = info->find(v.first);
            if (!c)
                return finishLater(op, Outcome::Refused,
                                   QStringLiteral("The table '%1' has no column '%2'.").arg(table, v.first));
            Param p;
            if (!columnParam(*c, v.second, &p))
                return finishLater(
                    op, Outcome::Refused,
                    QStringLiteral("'%1' does not fit the column '%2'.").arg(v.second.toString().left(40), v.first));
            op->params.push_back(p);
            columns += (columns.isEmpty() ? "" : ", ") + quoted(v.first);
            selected += (selected.isEmpty() ? QByteArray() : QByteArrayLiteral(", ")) + "$"
                + QByteArray::number(qsizetype(op->params.size())) + "::" + c->cast;
            // The key value is remembered after conversion, in the form in which it is written to
            // the column, so the existence check compares the same value that would be inserted.
            if (v.first == keyColumn) {
                k = c;
                keyValue = p;
            }
        }
        if (columns.isEmpty())
            return finishLater(op, Outcome::Refused, QStringLiteral("No column to insert into."));
        // A select without a table yields exactly one row, and unlike a VALUES list it can take
        // the condition added below.
        op->sql = "INSERT INTO " + quoted(table) + " (" + columns + ") SELECT " + selected;
        // Without a key value there is nothing to check or lock, so the insert is unconditional.
        // Its key then stays empty, and all such inserts into one table share a route.
        if (k && !keyValue.null) {
            op->key = QString::fromUtf8(keyValue.text);
            op->params.push_back(keyValue);
            op->sql += " WHERE NOT EXISTS (SELECT 1 FROM " + quoted(table) + " WHERE " + quoted(keyColumn) + " = $"
                + QByteArray::number(qsizetype(op->params.size())) + "::" + k->cast + ")";
            // The lock lasts until the transaction ends. A second insert of the same key waits
            // here, and its existence check, a statement of its own, then sees the row the first
            // one committed. Two keys with the same hash merely wait for each other.
            op->lockSql = "SELECT pg_advisory_xact_lock(hashtext($1))";
            op->lockParams.push_back({(table + QChar(0x1f) + op->key).toUtf8()});
        }
        enqueue(op);
    }

    // Counts the requests accepted and not yet answered, including those whose answer waits on a
    // timer. A retry does not change it.
    int pending() const override { return m_pending; }

private:
    // Connections ------------------------------------------------------------------------------

    // The libpq keywords and values of the connection string (each list ends with a null).
    struct ConnectParams
    {
        std::vector<std::pair<QByteArray, QByteArray>> items;
        std::vector<const char*> keys, values;
    };

    // Translates the connection string into libpq's names; where several spellings are accepted,
    // the first with a value wins.
    void connectParams(ConnectParams& params) const
    {
        const ConnectionStringParts parts = parseConnectionString(m_connectionString);
        const auto first = [&](std::initializer_list<const char*> keys) {
            for (const char* key : keys) {
                const QString v = parts.value(QString::fromLatin1(key));
                if (!v.isEmpty())
                    return v.toUtf8();
            }
            return QByteArray();
        };
        QByteArray password = first({"Password", "PWD"});
        if (password.isEmpty())
            password = DbInternal::rememberedPassword(m_connectionString).toUtf8();
        const QByteArray sslmode = parts.value(QStringLiteral("SSLMode")).toUtf8();
        std::vector<std::pair<QByteArray, QByteArray>> items{
            {"host", first({"Host", "Server", "Data Source"})},
            {"port", parts.value(QStringLiteral("Port")).toUtf8()},
            {"dbname", first({"Database", "Initial Catalog", "DBName"})},
            {"user", first({"User ID", "UID", "User"})},
            {"password", password},
            {"sslmode", sslmode},
            // With a primary and its standbys, whichever is the primary now.
            {"target_session_attrs", DbInternal::postgresSessionAttrs(parts).toUtf8()},
            {"connect_timeout", "5"},
            {"client_encoding", "UTF8"},
            {"application_name", "ferrolink"},
            // Set at the start of the session: nothing has to be sent and waited for after it.
            {"options", "-c client_min_messages=warning -c lock_timeout=" + QByteArray::number(LockTimeoutMs)},
        };
        // The pointer lists refer to the bytes held in items, so items gets its final place first,
        // and the whole structure has to stay alive until the libpq call returns.
        params.items = std::move(items);
        for (const auto& item : params.items) {
            // An absent setting is left out, so that libpq applies its own default for it.
            if (item.second.isEmpty())
                continue;
            params.keys.push_back(item.first.constData());
            params.values.push_back(item.second.constData());
        }
        params.keys.push_back(nullptr);
        params.values.push_back(nullptr);
    }

    // Waits until the server answers or the connect timeout passes. It serves the start of the
    // pool and the catalog connection; a lost pool connection is reopened by startConnect instead.
    PGconn* connectNow(QString* error)
    {
        ConnectParams params;
        connectParams(params);
        PGconn* pg = PQconnectdbParams(params.keys.data(), params.values.data(), 0);
        if (PQstatus(pg) != CONNECTION_OK) {
            if (error)
                *error =
                    QStringLiteral("Cannot connect to the server: ") + QString::fromUtf8(PQerrorMessage(pg)).trimmed();
            // libpq hands out an object for a failed attempt too, and it has to be freed after its
            // message has been read.
            PQfinish(pg);
            return nullptr;
        }
        return pg;
    }

    bool open(Conn& c, QString* error)
    {
        close(c);
        PGconn* pg = connectNow(error);
        if (!pg)
            return false;
        // Nonblocking mode keeps a full send buffer from stalling the event loop. Pipeline mode
        // allows many statements to be sent before the first result is read.
        if (PQsetnonblocking(pg, 1) != 0 || PQenterPipelineMode(pg) != 1) {
            if (error)
                *error = QStringLiteral("The server's connection cannot take pipelined statements: ")
                    + QString::fromUtf8(PQerrorMessage(pg)).trimmed();
            PQfinish(pg);
            return false;
        }
        c.pg = pg;
        watch(c);
        // A socket is nearly always ready for writing, so this notifier would fire without end. It
        // is switched on only while output is left over.
        c.writer->setEnabled(false);
        return true;
    }

    // Notifiers on the connection's socket: while connecting they drive the connection's start,
    // then they take results and send what waits.
    void watch(Conn& c)
    {
        for (std::unique_ptr<QSocketNotifier>* n : {&c.reader, &c.writer}) {
            if (*n) {
                (*n)->setEnabled(false);
                // The notifier may be the very one whose signal is being handled, so it is deleted
                // once the event loop runs again.
                n->release()->deleteLater();
            }
        }
        c.fd = PQsocket(c.pg);
        c.reader = std::make_unique<QSocketNotifier>(c.fd, QSocketNotifier::Read);
        c.writer = std::make_unique<QSocketNotifier>(c.fd, QSocketNotifier::Write);
        Conn* raw = &c;
        connect(c.reader.get(), &QSocketNotifier::activated, this, [this, raw] {
            if (raw->connecting)
                poll(*raw);
            else
                readable(*raw);
        });
        connect(c.writer.get(), &QSocketNotifier::activated, this, [this, raw] {
            if (raw->connecting)
                poll(*raw);
            else
                flush(*raw);
        });
    }

    // Opens the connection again without waiting for the server: libpq's start is driven by the
    // socket's notifiers.
    void startConnect(Conn& c)
    {
        close(c);
        ConnectParams params;
        connectParams(params);
        c.pg = PQconnectStartParams(params.keys.data(), params.values.data(), 0);
        if (!c.pg || PQstatus(c.pg) == CONNECTION_BAD || PQsocket(c.pg) < 0) {
            close(c);
            return;
        }
        c.connecting = true;
        c.connectStarted.start();
        watch(c);
        c.reader->setEnabled(false); // as if the poll had asked to write
    }

    // One step of a background connect, run whenever the socket becomes ready. The returned state
    // says which readiness to wait for next.
    void poll(Conn& c)
    {
        if (!c.pg)
            return;
        const PostgresPollingStatusType state = PQconnectPoll(c.pg);
        if (state == PGRES_POLLING_FAILED) {
            qCDebug(lcKeyed, "the database server is still away: %s", PQerrorMessage(c.pg));
            close(c);
            return;
        }
        if (state == PGRES_POLLING_OK) {
            if (PQsetnonblocking(c.pg, 1) != 0 || PQenterPipelineMode(c.pg) != 1) {
                close(c);
                return;
            }
            c.connecting = false;
            watch(c);
            c.writer->setEnabled(false);
            // The server counts as back only when the whole pool is usable, although a connection
            // that is ready serves requests right away.
            if (m_lost && std::all_of(m_conns.begin(), m_conns.end(), [](const Conn& x) { return x.usable(); }))
                back();
            scheduleDispatch();
            return;
        }
        // Another address may have been tried meanwhile.
        if (PQsocket(c.pg) != c.fd)
            watch(c);
        // Only the awaited direction is enabled. Watching for writes while libpq waits to read
        // would spin the event loop.
        c.reader->setEnabled(state == PGRES_POLLING_READING);
        c.writer->setEnabled(state == PGRES_POLLING_WRITING);
    }

    void back()
    {
        m_reconnect.stop();
        m_lost = false;
        qCInfo(lcKeyed, "connected to the database server again");
        Q_EMIT serverBack();
    }

    // Returns the connection to its unopened state, and is harmless on one that is already closed.
    // It forgets the flying requests without answering them and leaves the write counts alone, so
    // broken takes them out beforehand.
    void close(Conn& c)
    {
        // Possibly from inside one of their own signals.
        for (std::unique_ptr<QSocketNotifier>* n : {&c.reader, &c.writer}) {
            if (*n) {
                (*n)->setEnabled(false);
                n->release()->deleteLater();
            }
        }
        if (c.pg)
            PQfinish(c.pg);
        c.pg = nullptr;
        // Prepared statements belong to the server's session and end with it. Keeping the names
        // would make a new session run statements it does not know.
        c.prepared.clear();
        c.expect.clear();
        c.writes.clear();
        c.groupFailed = false;
        c.connecting = false;
        c.fd = -1;
        c.flying.clear();
    }

    bool anyUsable() const
    {
        return std::any_of(m_conns.begin(), m_conns.end(), [](const Conn& c) { return c.usable(); });
    }

    // The connection broke: what it carried is refused, and it is opened again once the server answers.
    void broken(Conn& c, const QString& why)
    {
        qCWarning(lcKeyed, "connection to the database server lost: %s", qPrintable(why));
        // A copy, because leaveFlight removes each request from the connection's own list during
        // the loop.
        std::vector<OpPtr> flying = c.flying;
        for (const OpPtr& op : flying)
            leaveFlight(c, op);
        close(c);
        std::vector<OpPtr> finished;
        for (const OpPtr& op : flying) {
            // A missing done means that the request has been answered already, so it must not be
            // counted down a second time.
            if (!op->done)
                continue;
            op->result = {Outcome::ServerGone, {}, why};
            finished.push_back(op);
        }
        // While another connection still works, the queue is kept and served through that one.
        if (!anyUsable()) {
            // Nothing can be served until the server is back: refuse what waits, at once.
            for (const OpPtr& op : m_queue) {
                op->result = {Outcome::ServerGone, {}, why};
                finished.push_back(op);
            }
            m_queue.clear();
        }
        // Only the first loss of an outage starts the timer and announces it; further connections
        // that break meanwhile are handled silently. The signal waits for the event loop, so its
        // receivers do not run in the middle of this cleanup.
        if (!m_lost) {
            m_lost = true;
            m_reconnect.start();
            QTimer::singleShot(0, this, [this, why] { Q_EMIT serverLost(why); });
        }
        deliver(finished);
    }

    // Runs on a timer for as long as the outage lasts, and starts each unusable connection that is
    // not already on its way.
    void reconnect()
    {
        bool all = true;
        for (Conn& c : m_conns) {
            if (c.usable())
                continue;
            all = false;
            // A start that hangs (a host that does not answer) is given up and begun again.
            if (c.connecting && c.connectStarted.elapsed() < ConnectTimeoutMs)
                continue;
            startConnect(c);
        }
        // A broken catalog connection is only dropped here. The next table that needs describing
        // opens a new one.
        if (m_catalog && PQstatus(m_catalog) != CONNECTION_OK) {
            PQfinish(m_catalog);
            m_catalog = nullptr;
        }
        // Usually the last connection to finish its start ends the outage from poll; this covers a
        // pass that finds the whole pool already usable.
        if (all && m_lost) {
            back();
            scheduleDispatch();
        }
    }

    // Table descriptions (once per table and run, on a connection of their own) --------------------

    const TableInfo* describe(const QString& table, Op* op)
    {
        if (const auto it = m_tables.constFind(table); it != m_tables.constEnd())
            return &it.value();
        QString why;
        if (m_catalog && PQstatus(m_catalog) != CONNECTION_OK) {
            PQfinish(m_catalog);
            m_catalog = nullptr;
        }
        // During an outage no blocking connect is tried, since each request would hold the event
        // loop until the timeout. A table not described yet is then answered ServerGone.
        if (!m_catalog && !m_lost)
            m_catalog = connectNow(&why);
        if (!m_catalog) {
            failNow(op, Outcome::ServerGone,
                    why.isEmpty() ? QStringLiteral("The database server is not reachable.") : why);
            return nullptr;
        }
        const QByteArray name = table.toUtf8();
        const char* values[] = {name.constData()};
        PGresult* r = PQexecParams(
            m_catalog,
            "SELECT a.attname, a.atttypid, a.atttypmod, format_type(a.atttypid, NULL) FROM pg_attribute a "
            "WHERE a.attrelid = (SELECT c.oid FROM pg_class c WHERE c.relname = $1 AND pg_table_is_visible(c.oid) "
            "AND c.relkind IN ('r','v','p','m','f') LIMIT 1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const QString message = QString::fromUtf8(PQerrorMessage(m_catalog)).trimmed();
            PQclear(r);
            // If the connection survived, the query itself was refused; otherwise the failure is a
            // matter of the server being away.
            failNow(op, PQstatus(m_catalog) == CONNECTION_OK ? Outcome::Refused : Outcome::ServerGone, message);
            return nullptr;
        }
        TableInfo info;
        for (int i = 0; i < PQntuples(r); ++i) {
            ColumnInfo c;
            c.name = QString::fromUtf8(PQgetvalue(r, i, 0));
            const Oid oid = Oid(QByteArray(PQgetvalue(r, i, 1)).toUInt());
            c.type = DbInternal::postgresType(oid);
            const int mod = QByteArray(PQgetvalue(r, i, 2)).toInt();
            // For these types the modifier is the declared length plus 4, so a length of 40
            // arrives as 44. Without a declared length it is -1, and the size stays 0.
            if ((oid == 1043 || oid == 1042) && mod > 4)
                c.size = mod - 4;
            c.cast = PQgetvalue(r, i, 3);
            info.columns.push_back(c);
        }
        PQclear(r);
        // A name that matches no visible relation gives an empty result rather than an error, so a
        // missing table is recognised by its lack of columns.
        if (info.columns.empty()) {
            failNow(op, Outcome::Refused, QStringLiteral("The table '%1' does not exist.").arg(table));
            return nullptr;
        }
        return &m_tables.insert(table, std::move(info)).value();
    }

    // The queue ---------------------------------------------------------------------------------

    void enqueue(const OpPtr& op)
    {
        ++m_pending;
        // Such a request would only sit in the queue, as nothing is sent before a connection
        // returns. With even one usable connection it is queued normally.
        if (m_lost && !anyUsable()) {
            op->result = {Outcome::ServerGone, {}, QStringLiteral("The database server is not reachable.")};
            deliverLater(op);
            return;
        }
        m_queue.push_back(op);
        scheduleDispatch();
    }

    // Works from a plain pointer, so it cannot keep the caller's request alive. It moves the done
    // into a request of its own, which lives until the answer is delivered.
    void failNow(Op* op, Outcome outcome, const QString& why)
    {
        // The op is not queued yet: answer it like any other, after the caller has returned.
        auto owned = std::make_shared<Op>();
        owned->table = op->table;
        owned->key = op->key;
        owned->done = std::move(op->done);
        owned->result = {outcome, {}, why};
        ++m_pending;
        deliverLater(owned);
    }

    void finishLater(const OpPtr& op, Outcome outcome, const QString& why = {})
    {
        op->result = {outcome, {}, why};
        ++m_pending;
        deliverLater(op);
    }

    // A turn of the event loop lies between the request and its answer, so callers never see their
    // done run inside their own call. The captured pointer keeps the request alive until then.
    void deliverLater(const OpPtr& op)
    {
        QTimer::singleShot(0, this, [this, op] { deliver({op}); });
    }

    // Requests made in the same turn of the event loop gather behind one timer and so travel in
    // shared batches instead of one by one.
    void scheduleDispatch()
    {
        if (!m_dispatch.isActive())
            m_dispatch.start();
    }

    // Going backwards while pushing to the front keeps the order: a and b before a waiting c gives
    // a, b, c. The conflict count is kept, so repeated retries still reach their limit.
    void requeue(std::vector<OpPtr> ops)
    {
        // In front, in their order: the later requests for their keys still come after them.
        for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
            (*it)->failed = false;
            (*it)->result = {};
            m_queue.push_front(*it);
        }
        scheduleDispatch();
    }

    // Takes requests from the front of the queue for each connection that has nothing under way.
    // What is left waits for the next connection to become idle, which schedules another run.
    void dispatch()
    {
        if (m_queue.empty())
            return;
        std::vector<Conn*> idle;
        for (Conn& c : m_conns) {
            if (c.usable() && c.idle())
                idle.push_back(&c);
        }
        if (idle.empty()) {
            if (!anyUsable()) {
                // The queue is emptied before anything is answered, because a done may make new
                // requests, which would change the queue during the loop.
                std::vector<OpPtr> refused(m_queue.begin(), m_queue.end());
                m_queue.clear();
                for (const OpPtr& op : refused)
                    op->result = {Outcome::ServerGone, {}, QStringLiteral("The database server is not reachable.")};
                deliver(refused);
            }
            return;
        }
        // Rounded up, so that no request is left over unless the cap is reached: 10 requests on 4
        // idle connections give (10 + 3) / 4 = 3, hence batches of 3, 3, 3 and 1.
        const size_t share = std::clamp<size_t>((m_queue.size() + idle.size() - 1) / idle.size(), 1, BatchCap);
        for (Conn* c : idle) {
            std::vector<OpPtr> lookups, writes;
            QSet<QString> held;
            for (auto it = m_queue.begin(); it != m_queue.end() && lookups.size() + writes.size() < share;) {
                const OpPtr& op = *it;
                if (op->kind == Op::Kind::Write) {
                    // One key's writes run one after the other, in the order they came.
                    const QString route = op->route();
                    // A key already being written on any connection keeps its later writes in the
                    // queue. Several writes of a free key may join one batch, where they run in
                    // order on one connection. Lookups are not held back by this.
                    if (m_writing.contains(route) || held.contains(route)) {
                        held.insert(route);
                        ++it;
                        continue;
                    }
                    writes.push_back(op);
                } else {
                    lookups.push_back(op);
                }
                it = m_queue.erase(it);
            }
            // Only held writes are left, and the other idle connections would find the same, so
            // the loop ends. They are tried again after the group in flight has come back.
            if (lookups.empty() && writes.empty())
                break;
            send(*c, lookups, writes);
        }
    }

    // Sends one statement and notes the awaited results in exactly the order of sending. A
    // statement text new to this connection is prepared first, which adds an entry of its own.
    // False means that libpq did not take it, and the caller then treats the connection as broken.
    bool queue(Conn& c, Conn::Role role, const QByteArray& sql, const std::vector<Param>& params, const OpPtr& op)
    {
        QByteArray name = c.prepared.value(sql);
        if (name.isEmpty()) {
            name = "f" + QByteArray::number(++c.names);
            if (!PQsendPrepare(c.pg, name.constData(), sql.constData(), int(params.size()), nullptr))
                return false;
            c.prepared.insert(sql, name);
            c.expect.push_back({Conn::Role::Prepare, op, false, sql, false});
        }
        // A null pointer is how libpq is told of an SQL null. The pointers are needed only during
        // the call, because libpq copies the values into its output.
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& p : params)
            values.push_back(p.null ? nullptr : p.text.constData());
        if (!PQsendQueryPrepared(c.pg, name.constData(), int(params.size()), values.data(), nullptr, nullptr, 0))
            return false;
        c.expect.push_back({role, op, false, {}, false});
        return true;
    }

    // Ends a group of statements. An error skips the rest of its group up to this point, and the
    // statements after it run normally again.
    bool sync(Conn& c, bool endsWrites = false)
    {
        if (!PQpipelineSync(c.pg))
            return false;
        c.expect.push_back({Conn::Role::Sync, nullptr, false, {}, endsWrites});
        return true;
    }

    // Sends one batch as up to two groups, lookups and then writes, each closed by its own sync,
    // so an error among the lookups cannot undo a write.
    void send(Conn& c, const std::vector<OpPtr>& lookups, std::vector<OpPtr> writes)
    {
        // Everything is registered as flying before the first byte is sent. If sending fails
        // halfway, broken finds the whole batch and answers it, including the part that was never
        // sent.
        for (const OpPtr& op : lookups)
            c.flying.push_back(op);
        for (const OpPtr& op : writes) {
            c.flying.push_back(op);
            ++m_writing[op->route()];
        }
        bool ok = true;
        // Lookups first: they are answered as soon as they are read, whatever the writes meet.
        for (const OpPtr& op : lookups)
            ok = ok && queue(c, Conn::Role::Statement, op->sql, op->params, op);
        if (!lookups.empty())
            ok = ok && sync(c);
        if (!writes.empty()) {
            // Rows are locked in one order by every server on the table: no deadlock between them.
            std::stable_sort(writes.begin(), writes.end(),
                             [](const OpPtr& a, const OpPtr& b) { return a->route() < b->route(); });
            // The statements up to the sync are one transaction, committed at the sync.
            c.writes = writes;
            // The outcome of the previous group is cleared, as an old failure would make a
            // successful commit look rolled back. Only one write group is ever in flight on a
            // connection.
            c.groupFailed = false;
            c.groupState.clear();
            c.groupMessage.clear();
            for (const OpPtr& op : writes) {
                if (!op->lockSql.isEmpty())
                    ok = ok && queue(c, Conn::Role::Lock, op->lockSql, op->lockParams, op);
                ok = ok && queue(c, Conn::Role::Statement, op->sql, op->params, op);
            }
            ok = ok && sync(c, true);
        }
        if (!ok) {
            broken(c, QString::fromUtf8(PQerrorMessage(c.pg)).trimmed());
            return;
        }
        flush(c);
    }

    // Sends what libpq has buffered, as far as the socket takes it.
    void flush(Conn& c)
    {
        if (!c.pg)
            return;
        const int r = PQflush(c.pg);
        if (r < 0) {
            broken(c, QString::fromUtf8(PQerrorMessage(c.pg)).trimmed());
            return;
        }
        // A result of 1 means that output remains, so the write notifier calls this again once
        // there is room; at 0 it is switched off.
        c.writer->setEnabled(r == 1);
    }

    // Results -----------------------------------------------------------------------------------

    void leaveFlight(Conn& c, const OpPtr& op)
    {
        c.flying.erase(std::remove(c.flying.begin(), c.flying.end(), op), c.flying.end());
        if (op->kind == Op::Kind::Write) {
            const QString route = op->route();
            // A count rather than a flag, because one group may carry several writes of the same
            // key; the key is free only after the last of them.
            if (--m_writing[route] <= 0)
                m_writing.remove(route);
        }
    }

    // What a failed statement means for its request: tried again, or answered.
    void classify(const OpPtr& op, const QByteArray& state, const QString& message)
    {
        op->failed = true;
        op->result.error = message;
        if (isGone(state)) {
            op->result.outcome = Outcome::ServerGone;
        } else if (isConflict(state) || isLockWait(state)) {
            op->result.outcome = Outcome::Busy;
        } else if (op->insert && state == "23505") {
            op->result.outcome = Outcome::NotFound; // the key is taken
        } else {
            op->result.outcome = Outcome::Refused;
        }
        // A lookup counts its conflicts in takeLookup, which knows whether it will be read again.
        // Counting here too would use up its retries twice as fast.
        if (op->kind == Op::Kind::Lookup || op->result.outcome == Outcome::ServerGone)
            return;
        if (isConflict(state) && op->conflicts < ConflictRetries) {
            // Lost a deadlock or a serialization check: the other transaction goes on, this one
            // is tried again at once.
            ++op->conflicts;
            // Without the failure mark, endWrites treats this write like the innocent ones of its
            // group and sends it again.
            op->failed = false;
        }
    }

    // Takes in what the socket holds and works through the complete results. Answers are collected
    // first and delivered after the loop, so no callback runs while the expected results are being
    // matched.
    void readable(Conn& c)
    {
        if (!c.pg)
            return;
        if (!PQconsumeInput(c.pg)) {
            broken(c, QString::fromUtf8(PQerrorMessage(c.pg)).trimmed());
            return;
        }
        std::vector<OpPtr> finished, again;
        // Asking for a result while libpq is busy would block, so the loop stops there and goes on
        // when the socket next has data.
        while (!c.expect.empty() && !PQisBusy(c.pg)) {
            PGresult* r = PQgetResult(c.pg);
            if (!r) {
                // The end of one statement's results.
                if (c.expect.front().got)
                    c.expect.pop_front();
                continue;
            }
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_PIPELINE_SYNC) {
                bool endsWrites = false;
                // Whatever is still expected before the sync is dropped with it, so the next group
                // begins with the lists matching again.
                while (!c.expect.empty()) {
                    const Conn::Role role = c.expect.front().role;
                    endsWrites = c.expect.front().endsWrites;
                    c.expect.pop_front();
                    if (role == Conn::Role::Sync)
                        break;
                }
                // This is the first moment at which the writes are known to be committed, so none
                // of them is reported before it.
                if (endsWrites)
                    endWrites(c, finished, again);
                PQclear(r);
                continue;
            }
            if (c.expect.front().got)
                c.expect.pop_front(); // the statement before ended without its null
            if (c.expect.empty()) {
                PQclear(r);
                break;
            }
            if (c.expect.front().role == Conn::Role::Sync) {
                // An error at the sync: the commit itself failed.
                if (c.expect.front().endsWrites && PQresultStatus(r) != PGRES_COMMAND_OK) {
                    // The statements may all have succeeded and the commit still fail. The state
                    // kept here belongs to the whole group, while a failed statement is recorded
                    // on its own request.
                    c.groupFailed = true;
                    c.groupState = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                    c.groupMessage = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                }
                PQclear(r);
                continue;
            }
            Conn::Expect& e = c.expect.front();
            e.got = true;
            take(c, e, r, status, finished, again);
            PQclear(r);
        }
        if (PQstatus(c.pg) == CONNECTION_BAD) {
            deliver(finished);
            requeue(again);
            broken(c, QString::fromUtf8(PQerrorMessage(c.pg)).trimmed());
            return;
        }
        if (c.idle())
            scheduleDispatch();
        requeue(again);
        // This comes last because a done may destroy the table, after which no member may be
        // touched.
        deliver(finished);
    }

    // Records one result on its request. Lookups are finished here; for writes the result is
    // provisional until the sync, since a later failure in the group still rolls them back.
    void take(Conn& c, Conn::Expect& e, PGresult* r, ExecStatusType status, std::vector<OpPtr>& finished,
              std::vector<OpPtr>& again)
    {
        const OpPtr op = e.op;
        const bool error =
            status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE;
        const QByteArray state = error ? QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QByteArray();
        const QString message = error ? QString::fromUtf8(PQresultErrorMessage(r)).trimmed() : QString();
        if (error && isGone(state)) {
            // The server says it is going away; the broken socket follows.
            if (op) {
                op->failed = true;
                op->result = {Outcome::ServerGone, {}, message};
            }
        }
        // A single failed or skipped statement undoes the whole transaction, so even the writes
        // that had already reported success must not be answered as done.
        if (op && op->kind == Op::Kind::Write && (error || status == PGRES_PIPELINE_ABORTED))
            c.groupFailed = true;
        switch (e.role) {
        case Conn::Role::Prepare:
            if (error) {
                // The statement itself is refused: it is prepared again when next sent.
                c.prepared.remove(e.sql);
                if (op && !op->failed)
                    classify(op, state, message);
            }
            return;
        case Conn::Role::Lock:
            if (error && !op->failed)
                classify(op, state, message);
            return;
        case Conn::Role::Statement:
            if (op->kind == Op::Kind::Lookup) {
                takeLookup(c, op, r, status, state, message, finished, again);
                return;
            }
            if (error) {
                if (!op->failed)
                    classify(op, state, message);
            } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                const QByteArray rows = PQcmdTuples(r);
                // An insert returns no rows, so its count is read from the command's reply, where
                // 0 means that the key already existed. An update is judged by the rows its
                // RETURNING clause gives back.
                const bool found = op->insert ? rows != "0" : PQntuples(r) > 0;
                op->result = {found ? Outcome::Done : Outcome::NotFound, {}, {}};
            }
            return;
        case Conn::Role::Sync:
            return;
        }
    }

    // Finishes a lookup: answered, or put aside to be read again. It does not wait for the sync,
    // because a read has nothing to commit.
    void takeLookup(Conn& c, const OpPtr& op, PGresult* r, ExecStatusType status, const QByteArray& state,
                    const QString& message, std::vector<OpPtr>& finished, std::vector<OpPtr>& again)
    {
        leaveFlight(c, op);
        if (status == PGRES_TUPLES_OK && !op->failed) {
            op->result = {PQntuples(r) > 0 ? Outcome::Done : Outcome::NotFound, {}, {}};
            if (PQntuples(r) > 0) {
                const int n = PQnfields(r);
                op->result.values.reserve(n);
                for (int i = 0; i < n; ++i) {
                    if (PQgetisnull(r, 0, i))
                        op->result.values.append(QVariant());
                    else
                        op->result.values.append(valueOf(PQgetvalue(r, 0, i), PQgetlength(r, 0, i), PQftype(r, i)));
                }
            }
            finished.push_back(op);
            return;
        }
        bool retry = false;
        if (op->failed) {
            // Its prepare failed, or the server is going away.
            retry = op->result.outcome == Outcome::Busy;
        } else if (status == PGRES_PIPELINE_ABORTED) {
            // Another statement of its group failed: nothing wrong with this one.
            again.push_back(op);
            return;
        } else {
            classify(op, state, message);
            retry = op->result.outcome == Outcome::Busy;
        }
        // A lookup never answers "nothing found" for a conflict: it is read again.
        if (retry && ++op->conflicts <= LookupRetries) {
            again.push_back(op);
            return;
        }
        // When its retries are used up, a lookup reports Refused, so Busy reaches the caller only
        // from writes.
        if (op->result.outcome == Outcome::Busy)
            op->result.outcome = Outcome::Refused;
        finished.push_back(op);
    }

    // The sync that ends a write group came back: committed, every write is answered; otherwise the
    // writes that did nothing wrong are sent again and the one that failed is answered (or, after a
    // lost deadlock, tried again).
    void endWrites(Conn& c, std::vector<OpPtr>& finished, std::vector<OpPtr>& again)
    {
        // The exchanges read the group's state and reset it in one step, which leaves the
        // connection ready for its next write group.
        const bool committed = !std::exchange(c.groupFailed, false);
        const QByteArray state = std::exchange(c.groupState, {});
        const QString message = std::exchange(c.groupMessage, {});
        std::vector<OpPtr> writes = std::exchange(c.writes, {});
        for (const OpPtr& op : writes) {
            leaveFlight(c, op);
            // After a commit each write keeps the result that take recorded. After a rollback only
            // a write that failed itself has a final answer.
            if (committed || op->failed) {
                finished.push_back(op);
                continue;
            }
            if (isGone(state)) {
                op->result = {Outcome::ServerGone, {}, message};
                finished.push_back(op);
                continue;
            }
            // The state is filled only when the commit itself failed, and then the conflict counts
            // against each write. When a single statement failed it is empty, so the other writes
            // are sent again without losing a retry.
            if (isConflict(state) && ++op->conflicts > ConflictRetries) {
                op->result = {Outcome::Busy, {}, message};
                finished.push_back(op);
                continue;
            }
            again.push_back(op);
        }
    }

    // The one place where requests are answered and the pending count falls, so each accepted
    // request has to pass through it once.
    void deliver(const std::vector<OpPtr>& ops)
    {
        // A done may destroy this object. The guarded pointer turns null then, and the remaining
        // answers are dropped instead of touching freed members.
        QPointer<PgKeyedTable> self(this);
        for (const OpPtr& op : ops) {
            if (!self)
                return;
            --m_pending;
            // Announces what was learned about the row: found, written or absent. An insert that
            // met an existing key is left out, as it neither read nor changed the row. The last
            // argument is true only for a write that took effect.
            if (op->result.outcome == Outcome::Done || (op->result.outcome == Outcome::NotFound && !op->insert))
                Q_EMIT rowTouched(op->table, op->key,
                                  op->kind == Op::Kind::Write && op->result.outcome == Outcome::Done);
            if (op->result.outcome != Outcome::Done && op->result.outcome != Outcome::NotFound)
                qCInfo(lcKeyed, "a request on %s ended %d: %s", qPrintable(op->table), int(op->result.outcome),
                       qPrintable(op->result.error));
            // The callback is moved out before it runs, so it cannot be called twice and what it
            // captured is released right afterwards.
            if (Done done = std::exchange(op->done, {}))
                done(op->result);
        }
    }

    QString m_connectionString;
    std::vector<Conn> m_conns;
    // Kept apart from the pool because its queries wait for their answers, which does not go
    // together with pipelined connections.
    PGconn* m_catalog = nullptr;
    QHash<QString, TableInfo> m_tables;
    // Requests not sent yet, in order of arrival, with retried ones at the front.
    std::deque<OpPtr> m_queue;
    QHash<QString, int> m_writing; // keys with a write in flight
    QTimer m_dispatch;
    QTimer m_reconnect;
    int m_pending = 0;
    // True from the first broken connection until the whole pool is usable again, so some
    // connections may still be serving requests meanwhile.
    bool m_lost = false;
};

} // namespace

// Blocks until the whole pool is connected. On failure it returns null with the reason in error,
// if one was given, and the connections already opened are closed again.
std::unique_ptr<KeyedTable> openPgKeyedTable(const QString& connectionString, QString* error)
{
    auto table = std::make_unique<PgKeyedTable>(connectionString);
    if (!table->start(error))
        return nullptr;
    return table;
}
