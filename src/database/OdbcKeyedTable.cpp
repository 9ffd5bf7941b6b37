#include "database/OdbcKeyedTable.h"

#include "database/DatabaseInternal.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLibrary>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QSqlDriver>
#include <QSqlResult>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

namespace {

using Outcome = KeyedTable::Outcome;
using Result = KeyedTable::Result;
using Change = KeyedTable::Change;

// Connections: requests are spread over them by key, so a statement waiting on a row lock holds up
// only the keys of its own connection.
constexpr int ConnectionCount = 4;
// Requests handed to one connection while it was busy go in one transaction, one commit.
constexpr int BatchLimit = 64;
// A lock, a deadlock or a serialization failure: tries after the first, with a growing pause.
constexpr int BusyRetries = 5;
// A compare-and-set on a text column that another writer keeps changing.
constexpr int ChangedRetries = 50;
// Lookups of one batch on the same table and columns: keys asked by one statement.
constexpr int ManyLimit = 32;
// A lost source: how often the connection is tried again.
constexpr int ReconnectMs = 1000;

// ODBC handle types of SQLGetDiagRec.
constexpr short HandleDbc = 2;
constexpr short HandleStmt = 3;

// The SQLSTATE of the last failure on an ODBC handle. Qt's driver reports only the driver's native
// number; the state, the portable part, is read from the driver manager the driver already loaded.
QString stateOf(const QVariant& handle, short handleType)
{
    using GetDiagRec = short (*)(short, void*, short, unsigned char*, int*, unsigned char*, short, short*);
    static const auto getDiagRec =
        reinterpret_cast<GetDiagRec>(QLibrary::resolve(QStringLiteral("odbc"), 2, "SQLGetDiagRec"));
    if (!getDiagRec || !handle.isValid() || qstrcmp(handle.typeName(), "void*") != 0)
        return {};
    void* h = *static_cast<void* const*>(handle.constData());
    if (!h)
        return {};
    unsigned char state[6] = {};
    int native = 0;
    unsigned char message[8];
    short length = 0;
    const short rc = getDiagRec(handleType, h, 1, state, &native, message, short(sizeof message), &length);
    // SQL_SUCCESS or SQL_SUCCESS_WITH_INFO (the message did not fit, which is fine).
    if (rc != 0 && rc != 1)
        return {};
    return QString::fromLatin1(reinterpret_cast<const char*>(state), 5).trimmed().toUpper();
}

// How a statement failed, as far as the answer is concerned.
enum class Fault {
    Gone, // the link to the source broke
    Busy, // a lock, a deadlock, a serialization failure: worth trying again
    Taken, // a uniqueness (or other integrity) rule
    Value, // a value its column cannot take
    Other // the statement itself (a missing table or column, a refused command)
};

struct OdbcFault
{
    Fault fault = Fault::Other;
    QString text;
    // Failed at the commit: whether the change was stored is not known.
    bool atCommit = false;
};

OdbcFault faultOf(const QSqlError& e, const QString& state, bool atCommit)
{
    OdbcFault f;
    f.text = e.text().trimmed();
    f.atCommit = atCommit;
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02")
        || state == QLatin1String("57P03"))
        f.fault = Fault::Gone;
    else if (state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03"))
        f.fault = Fault::Busy;
    else if (state.startsWith(QLatin1String("23")))
        f.fault = Fault::Taken;
    else if (state.startsWith(QLatin1String("22")))
        f.fault = Fault::Value;
    else if (state.isEmpty() || state.startsWith(QLatin1String("HY")))
        // No state, or the driver's own: what the words say.
        f.fault = DbInternal::error(e, DbEngine::Odbc).number() == DbError::ConnectionLost ? Fault::Gone : Fault::Other;
    else
        f.fault = Fault::Other;
    return f;
}

// A number sent for arithmetic: a number, or a text written as the system writes numbers.
bool numberOf(const QVariant& value, double* out)
{
    if (value.isNull() || !value.isValid())
        return false;
    if (value.typeId() == QMetaType::QString) {
        const QString t = value.toString().trimmed();
        if (!DbInternal::isPlainNumber(t, true))
            return false;
        bool ok = false;
        *out = QLocale::c().toDouble(t, &ok);
        return ok && std::isfinite(*out);
    }
    bool ok = false;
    *out = value.toDouble(&ok);
    return ok && std::isfinite(*out);
}

// The leading number of a stored text; 0 when it begins with none (an empty or Null value too).
double leadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    const int n = t.size();
    if (end < n && (t[end] == QLatin1Char('+') || t[end] == QLatin1Char('-')))
        ++end;
    bool point = false;
    int digits = 0;
    for (; end < n; ++end) {
        if (t[end].isDigit() && t[end].unicode() < 128)
            ++digits;
        else if (t[end] == QLatin1Char('.') && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return 0;
    return QLocale::c().toDouble(t.left(end));
}

struct Request
{
    enum class Kind { Lookup, Update, Insert };
    Kind kind = Kind::Lookup;
    QString table;
    QString keyColumn;
    QString key; // an insert's too, as text, taken from its values
    QStringList columns;
    QVector<Change> changes;
    QVector<QPair<QString, QVariant>> values; // an update's stamps, an insert's values
    KeyedTable::Done done;
};

struct Answer
{
    QString table;
    QString key;
    bool write = false;
    Result result;
    KeyedTable::Done done;
};

class OdbcWorker;

// Requests are handed in, and answered, on the thread this object lives on.
class OdbcKeyedTable final : public KeyedTable
{
public:
    OdbcKeyedTable() = default;
    ~OdbcKeyedTable() override;

    bool start(const QString& connectionString, QString* error);

    void lookup(const QString& table, const QString& keyColumn, const QString& key, const QStringList& columns,
                Done done) override
    {
        Request r;
        r.kind = Request::Kind::Lookup;
        r.table = table;
        r.keyColumn = keyColumn;
        r.key = key;
        r.columns = columns;
        r.done = std::move(done);
        hand(std::move(r));
    }

    void update(const QString& table, const QString& keyColumn, const QString& key, const QVector<Change>& changes,
                const QVector<QPair<QString, QVariant>>& stamps, Done done) override
    {
        Request r;
        r.kind = Request::Kind::Update;
        r.table = table;
        r.keyColumn = keyColumn;
        r.key = key;
        r.changes = changes;
        r.values = stamps;
        r.done = std::move(done);
        hand(std::move(r));
    }

    void insert(const QString& table, const QString& keyColumn, const QVector<QPair<QString, QVariant>>& values,
                Done done) override
    {
        Request r;
        r.kind = Request::Kind::Insert;
        r.table = table;
        r.keyColumn = keyColumn;
        for (const auto& v : values) {
            if (v.first == keyColumn)
                r.key = valueText(v.second);
        }
        r.values = values;
        r.done = std::move(done);
        hand(std::move(r));
    }

    int pending() const override { return m_pending; }

    // On this object's thread: the answers of one batch, in the order the requests came.
    void deliver(std::vector<Answer>& answers);
    // On this object's thread: a connection broke and could not be made again at once, or came back.
    void connectionDown(const QString& why);
    void connectionUp();

private:
    void hand(Request&& r);
    void stop();

    std::vector<OdbcWorker*> m_workers;
    std::vector<QThread*> m_threads;
    int m_pending = 0;
    int m_down = 0;
};

// One connection to the source on a thread of its own, working through its queue in order.
class OdbcWorker : public QObject
{
public:
    OdbcWorker(const QString& connectionString, OdbcKeyedTable* owner)
        : m_connectionString(connectionString)
        , m_owner(owner)
    {}

    // Caller's thread.
    void enqueue(Request&& r)
    {
        bool schedule = false;
        {
            QMutexLocker lock(&m_mutex);
            m_queue.push_back(std::move(r));
            schedule = !m_scheduled;
            m_scheduled = true;
        }
        if (schedule)
            QMetaObject::invokeMethod(
                this, [this] { drain(); }, Qt::QueuedConnection);
    }

    void stopSoon() { m_stopping = true; }

    // Worker thread: the first connection; false with why when the source cannot be opened.
    bool open(QString* why)
    {
        try {
            connect();
            return true;
        } catch (const DbError& e) {
            *why = e.description();
            return false;
        }
    }

    // Worker thread: everything of the connection let go on the thread that made it.
    void shutDown()
    {
        delete m_timer;
        m_timer = nullptr;
        disconnect();
    }

private:
    struct Column
    {
        QString name;
        int type = AdoType::adEmpty;
        int size = 0;
    };
    struct TableInfo
    {
        QVector<Column> columns;
        QHash<QString, int> byName;
        const Column* column(const QString& name) const
        {
            const auto it = byName.constFind(name);
            return it == byName.constEnd() ? nullptr : &columns[*it];
        }
    };

    // ---------------------------------------------------------------------------------------------
    // The connection

    void connect()
    {
        auto c = std::make_unique<Connection>();
        c->open(m_connectionString);
        m_connection = std::move(c);
        m_session = m_connection->session();
        m_connected = true;
    }

    void disconnect()
    {
        m_statements.clear();
        m_tables.clear();
        m_session.reset();
        m_connection.reset();
        m_connected = false;
        m_inTransaction = false;
    }

    // Makes the connection again; at most once a second unless now.
    bool reconnect(bool now)
    {
        if (m_connected)
            return true;
        if (!now && m_lastAttempt.isValid() && m_lastAttempt.elapsed() < ReconnectMs)
            return false;
        m_lastAttempt.restart();
        try {
            connect();
        } catch (const DbError& e) {
            m_downWhy = e.description();
            return false;
        }
        if (m_reportedDown) {
            m_reportedDown = false;
            if (m_timer)
                m_timer->stop();
            QPointer<OdbcKeyedTable> owner = m_owner;
            QMetaObject::invokeMethod(
                m_owner,
                [owner] {
                    if (owner)
                        owner->connectionUp();
                },
                Qt::QueuedConnection);
        }
        return true;
    }

    // The link broke under a statement: the connection is dropped, and made again on a timer.
    void lost(const QString& why)
    {
        disconnect();
        m_downWhy = why;
    }

    void reportDown()
    {
        if (m_reportedDown)
            return;
        m_reportedDown = true;
        if (!m_timer) {
            m_timer = new QTimer(this);
            m_timer->setInterval(ReconnectMs);
            QObject::connect(m_timer, &QTimer::timeout, this, [this] { reconnect(false); });
        }
        m_timer->start();
        const QString why = m_downWhy;
        QPointer<OdbcKeyedTable> owner = m_owner;
        QMetaObject::invokeMethod(
            m_owner,
            [owner, why] {
                if (owner)
                    owner->connectionDown(why);
            },
            Qt::QueuedConnection);
    }

    // Connected, or connected again now (at most once a second); told as down otherwise.
    bool ready()
    {
        if (m_connected || reconnect(false))
            return true;
        reportDown();
        return false;
    }

    QSqlDatabase db() const { return m_session->db(); }

    // ---------------------------------------------------------------------------------------------
    // Statements

    QSqlQuery& statement(const QString& sql)
    {
        auto it = m_statements.find(sql);
        if (it != m_statements.end())
            return *it;
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw faultOf(q.lastError(), stateOf(q.result() ? q.result()->handle() : QVariant(), HandleStmt), false);
        return *m_statements.insert(sql, q);
    }

    void run(QSqlQuery& q, const QVariantList& params)
    {
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        if (!q.exec())
            throw faultOf(q.lastError(), stateOf(q.result()->handle(), HandleStmt), false);
    }

    void begin()
    {
        if (m_inTransaction)
            return;
        QSqlDatabase d = db();
        if (!d.transaction())
            throw faultOf(d.lastError(), stateOf(d.driver()->handle(), HandleDbc), false);
        m_inTransaction = true;
    }

    void commit()
    {
        if (!m_inTransaction)
            return;
        QSqlDatabase d = db();
        const bool ok = d.commit();
        if (!ok) {
            const OdbcFault f = faultOf(d.lastError(), stateOf(d.driver()->handle(), HandleDbc), true);
            rollbackQuietly();
            throw f;
        }
        m_inTransaction = false;
    }

    void rollbackQuietly()
    {
        if (!m_connected)
            return;
        for (auto& q : m_statements)
            q.finish();
        if (m_inTransaction)
            db().rollback();
        m_inTransaction = false;
    }

    QString q(const QString& name) const { return m_session->q(name); }

    const TableInfo& table(const QString& name)
    {
        auto it = m_tables.find(name);
        if (it != m_tables.end())
            return *it;
        TableInfo info;
        try {
            for (const DbInternal::Column& c : DbInternal::tableColumns(*m_session, name)) {
                info.byName.insert(c.name, int(info.columns.size()));
                info.columns.append({c.name, c.type, c.size});
            }
        } catch (const DbError& e) {
            if (e.number() == DbError::NoSuchTable) {
                // The driver's catalogue says nothing either way on a broken link: a statement on
                // the table tells a table that is missing from a source that is gone.
                QSqlQuery probe(db());
                probe.setForwardOnly(true);
                if (!probe.exec(QStringLiteral("SELECT * FROM ") + q(name) + QStringLiteral(" WHERE 1 = 0"))) {
                    OdbcFault f = faultOf(probe.lastError(), stateOf(probe.result()->handle(), HandleStmt), false);
                    if (f.fault == Fault::Gone)
                        throw f;
                }
            }
            OdbcFault f;
            f.fault = e.number() == DbError::ConnectionLost ? Fault::Gone : Fault::Other;
            f.text = e.description();
            throw f;
        }
        return *m_tables.insert(name, info);
    }

    // The key as its column holds it; false when no row can have it (not a number for a number
    // column, a fraction for a whole-number one).
    static bool keyValue(const Column& column, const QString& key, QVariant* out)
    {
        bool ok = false;
        const QVariant v = DbInternal::convertForColumn(key, column.type, 0, &ok);
        if (!ok || v.isNull())
            return false;
        if (AdoType::isWholeNumber(column.type)) {
            double d = 0;
            if (!numberOf(key, &d) || d != std::floor(d))
                return false;
        }
        *out = v;
        return true;
    }

    static Result answer(Outcome outcome, const QString& error = {})
    {
        Result r;
        r.outcome = outcome;
        r.error = error;
        return r;
    }

    // ---------------------------------------------------------------------------------------------
    // The requests (inside or outside a transaction; a fault is thrown)

    Result doLookup(const Request& r)
    {
        const TableInfo& t = table(r.table);
        const Column* key = t.column(r.keyColumn);
        if (!key)
            return answer(Outcome::Refused,
                          QStringLiteral("The table '%1' has no column '%2'.").arg(r.table, r.keyColumn));
        QVariant keyParam;
        if (!keyValue(*key, r.key, &keyParam))
            return answer(Outcome::NotFound);
        QStringList select;
        QVector<int> types;
        for (const QString& name : r.columns) {
            const Column* c = t.column(name);
            if (!c)
                return answer(Outcome::Refused,
                              QStringLiteral("The table '%1' has no column '%2'.").arg(r.table, name));
            select << q(c->name);
            types << c->type;
        }
        if (select.isEmpty())
            select << q(key->name);
        QSqlQuery& s =
            statement(QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                      + q(r.table) + QStringLiteral(" WHERE ") + q(key->name) + QStringLiteral(" = ?"));
        run(s, {keyParam});
        if (!s.next()) {
            s.finish();
            return answer(Outcome::NotFound);
        }
        Result result;
        result.values.resize(types.size());
        for (int i = 0; i < types.size(); ++i)
            result.values[i] = DbInternal::valueOfType(s.value(i), types[i]);
        s.finish();
        return result;
    }

    bool exists(const QString& tableName, const Column& key, const QVariant& keyParam)
    {
        QSqlQuery& s = statement(QStringLiteral("SELECT 1 FROM ") + q(tableName) + QStringLiteral(" WHERE ")
                                 + q(key.name) + QStringLiteral(" = ?"));
        run(s, {keyParam});
        const bool found = s.next();
        s.finish();
        return found;
    }

    // Arithmetic on a column that holds text: read, computed here, written only if unchanged.
    struct TextSum
    {
        const Column* column;
        double delta;
        double limit;
    };

    // What an update writes, worked out before any statement runs; answered already when it cannot
    // be written (a value that does not fit, a key no row can have).
    struct UpdatePlan
    {
        std::optional<Result> answered;
        const Column* key = nullptr;
        QVariant keyParam;
        QStringList sets;
        QVariantList params;
        QVector<TextSum> textSums;
    };

    UpdatePlan planUpdate(const Request& r)
    {
        UpdatePlan plan;
        const TableInfo& t = table(r.table);
        const Column* key = t.column(r.keyColumn);
        if (!key) {
            plan.answered = answer(Outcome::Refused,
                                   QStringLiteral("The table '%1' has no column '%2'.").arg(r.table, r.keyColumn));
            return plan;
        }
        plan.key = key;
        if (!keyValue(*key, r.key, &plan.keyParam)) {
            plan.answered = answer(Outcome::NotFound);
            return plan;
        }
        QStringList& sets = plan.sets;
        QVariantList& params = plan.params;
        QVector<TextSum>& textSums = plan.textSums;
        for (const Change& change : r.changes) {
            const Column* c = t.column(change.column);
            if (!c)
                continue; // a line bound to no column of the table changes nothing
            if (change.op == Change::Op::Set) {
                QVariant value = change.value;
                double d = 0;
                if (AdoType::isWholeNumber(c->type) && change.limit > 0 && numberOf(value, &d) && d > change.limit)
                    value = change.limit;
                bool ok = false;
                const QVariant converted = DbInternal::convertForColumn(value, c->type, c->size, &ok);
                if (!ok)
                    return refusedPlan(answer(Outcome::Refused,
                                              QStringLiteral("The column '%1' cannot take the value '%2'.")
                                                  .arg(c->name, valueText(change.value))));
                sets << q(c->name) + QStringLiteral(" = ?");
                params << converted;
                continue;
            }
            double amount = 0;
            if (!numberOf(change.value, &amount))
                return refusedPlan(
                    answer(Outcome::Refused,
                           QStringLiteral("'%1' is no number to add to '%2'.").arg(valueText(change.value), c->name)));
            const double delta = change.op == Change::Op::Add ? amount : -amount;
            if (!AdoType::isNumeric(c->type)) {
                textSums.append({c, delta, change.limit});
                continue;
            }
            // Done by the source on the value it holds at that moment: a change another writer
            // made in between is added to, never overwritten.
            const QString current = QStringLiteral("COALESCE(") + q(c->name) + QStringLiteral(", 0) + ?");
            if (change.limit > 0) {
                sets << q(c->name) + QStringLiteral(" = CASE WHEN ") + current + QStringLiteral(" > ? THEN ? WHEN ")
                        + current + QStringLiteral(" < 0 THEN 0 ELSE ") + current + QStringLiteral(" END");
                params << delta << change.limit << change.limit << delta << delta;
            } else {
                sets << q(c->name) + QStringLiteral(" = CASE WHEN ") + current + QStringLiteral(" < 0 THEN 0 ELSE ")
                        + current + QStringLiteral(" END");
                params << delta << delta;
            }
        }
        for (const auto& stamp : r.values) {
            const Column* c = t.column(stamp.first);
            if (!c)
                continue;
            bool ok = false;
            const QVariant converted = DbInternal::convertForColumn(stamp.second, c->type, c->size, &ok);
            if (!ok)
                return refusedPlan(answer(Outcome::Refused,
                                          QStringLiteral("The column '%1' cannot take the value '%2'.")
                                              .arg(c->name, valueText(stamp.second))));
            sets << q(c->name) + QStringLiteral(" = ?");
            params << converted;
        }

        return plan;
    }

    static UpdatePlan refusedPlan(const Result& result)
    {
        UpdatePlan plan;
        plan.answered = result;
        return plan;
    }

    Result doUpdate(const Request& r)
    {
        const UpdatePlan plan = planUpdate(r);
        if (plan.answered)
            return *plan.answered;
        const Column* key = plan.key;
        const QVariant& keyParam = plan.keyParam;
        const QStringList& sets = plan.sets;
        const QVariantList& params = plan.params;
        const QVector<TextSum>& textSums = plan.textSums;

        if (sets.isEmpty() && textSums.isEmpty())
            return answer(exists(r.table, *key, keyParam) ? Outcome::Done : Outcome::NotFound);

        for (int attempt = 0; attempt <= ChangedRetries; ++attempt) {
            QStringList allSets = sets;
            QVariantList allParams = params;
            QString where = q(key->name) + QStringLiteral(" = ?");
            QVariantList whereParams{keyParam};
            if (!textSums.isEmpty()) {
                QStringList read;
                for (const TextSum& s : textSums)
                    read << q(s.column->name);
                QSqlQuery& s =
                    statement(QStringLiteral("SELECT ") + read.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                              + q(r.table) + QStringLiteral(" WHERE ") + q(key->name) + QStringLiteral(" = ?"));
                run(s, {keyParam});
                if (!s.next()) {
                    s.finish();
                    return answer(Outcome::NotFound);
                }
                QVariantList held;
                for (int i = 0; i < textSums.size(); ++i)
                    held << s.value(i);
                s.finish();
                for (int i = 0; i < textSums.size(); ++i) {
                    const TextSum& sum = textSums[i];
                    const QVariant now = DbInternal::valueOfType(held[i], sum.column->type);
                    double next = leadingNumber(valueText(now)) + sum.delta;
                    if (sum.limit > 0 && next > sum.limit)
                        next = sum.limit;
                    if (next < 0)
                        next = 0;
                    bool ok = false;
                    const QVariant converted = DbInternal::convertForColumn(valueText(QVariant(next)), sum.column->type,
                                                                            sum.column->size, &ok);
                    if (!ok)
                        return answer(Outcome::Refused,
                                      QStringLiteral("The column '%1' cannot take the value '%2'.")
                                          .arg(sum.column->name, valueText(QVariant(next))));
                    allSets << q(sum.column->name) + QStringLiteral(" = ?");
                    allParams << converted;
                    if (held[i].isNull()) {
                        where += QStringLiteral(" AND ") + q(sum.column->name) + QStringLiteral(" IS NULL");
                    } else {
                        where += QStringLiteral(" AND ") + q(sum.column->name) + QStringLiteral(" = ?");
                        whereParams << held[i];
                    }
                }
            }
            QSqlQuery& u = statement(QStringLiteral("UPDATE ") + q(r.table) + QStringLiteral(" SET ")
                                     + allSets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + where);
            run(u, allParams + whereParams);
            const int rows = u.numRowsAffected();
            u.finish();
            if (rows > 0)
                return answer(Outcome::Done);
            if (textSums.isEmpty())
                return answer(Outcome::NotFound);
            // Another writer changed the text in between (or removed the row): read it again.
        }
        return answer(Outcome::Refused, QStringLiteral("The row kept changing under the update."));
    }

    Result doInsert(const Request& r)
    {
        const TableInfo& t = table(r.table);
        const Column* key = t.column(r.keyColumn);
        if (!key)
            return answer(Outcome::Refused,
                          QStringLiteral("The table '%1' has no column '%2'.").arg(r.table, r.keyColumn));
        QStringList names;
        QStringList marks;
        QVariantList params;
        QVariant keyParam;
        for (const auto& v : r.values) {
            const Column* c = t.column(v.first);
            if (!c)
                continue;
            bool ok = false;
            const QVariant converted = DbInternal::convertForColumn(v.second, c->type, c->size, &ok);
            if (!ok)
                return answer(
                    Outcome::Refused,
                    QStringLiteral("The column '%1' cannot take the value '%2'.").arg(c->name, valueText(v.second)));
            if (c == key)
                keyParam = converted;
            names << q(c->name);
            marks << QStringLiteral("?");
            params << converted;
        }
        if (keyParam.isNull())
            return answer(Outcome::Refused,
                          QStringLiteral("An insert into '%1' needs a value for '%2'.").arg(r.table, key->name));
        // Checked first, so that a taken key fails no statement (and no transaction); a row another
        // writer adds meanwhile is caught by the source's own rule on the key, if it has one.
        if (exists(r.table, *key, keyParam))
            return answer(Outcome::NotFound);
        QSqlQuery& s = statement(QStringLiteral("INSERT INTO ") + q(r.table) + QStringLiteral(" (")
                                 + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                                 + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        run(s, params);
        s.finish();
        return answer(Outcome::Done);
    }

    Result doRequest(const Request& r)
    {
        switch (r.kind) {
        case Request::Kind::Lookup:
            return doLookup(r);
        case Request::Kind::Update:
            return doUpdate(r);
        case Request::Kind::Insert:
            return doInsert(r);
        }
        return {};
    }

    // ---------------------------------------------------------------------------------------------
    // Running them

    // One request in a transaction of its own (a lookup without one), with the retries.
    Result runAlone(const Request& r)
    {
        bool reconnected = false;
        for (int attempt = 0;; ++attempt) {
            if (!ready())
                return answer(Outcome::ServerGone, m_downWhy);
            try {
                if (r.kind == Request::Kind::Lookup)
                    return doLookup(r);
                begin();
                const Result result = doRequest(r);
                if (result.outcome == Outcome::Done)
                    commit();
                else
                    rollbackQuietly();
                return result;
            } catch (const OdbcFault& f) {
                rollbackQuietly();
                switch (f.fault) {
                case Fault::Busy:
                    if (attempt < BusyRetries) {
                        QThread::msleep(10u << attempt);
                        continue;
                    }
                    return answer(Outcome::Refused, f.text);
                case Fault::Gone:
                    lost(f.text);
                    // A connection that died while idle (a restarted server) is made again at once;
                    // a commit that broke may have been stored, so it is not run twice.
                    if (!f.atCommit && !reconnected && reconnect(true)) {
                        reconnected = true;
                        continue;
                    }
                    if (!m_connected)
                        reportDown();
                    return answer(Outcome::ServerGone, f.text);
                case Fault::Taken:
                    if (r.kind == Request::Kind::Insert) {
                        // Another writer took the key between the check and the insert.
                        try {
                            const Column* key = table(r.table).column(r.keyColumn);
                            QVariant keyParam;
                            if (key && keyValue(*key, r.key, &keyParam) && exists(r.table, *key, keyParam))
                                return answer(Outcome::NotFound);
                        } catch (const OdbcFault&) {}
                    }
                    return answer(Outcome::Refused, f.text);
                case Fault::Value:
                    return answer(Outcome::Refused, f.text);
                case Fault::Other:
                    // The table may have changed under the statements kept for it: read it anew next time.
                    m_statements.clear();
                    m_tables.clear();
                    return answer(Outcome::Refused, f.text);
                }
            }
        }
    }

    // A statement for many keys changed fewer rows than it named: which key has none is not known.
    struct UpdatesMissed
    {};

    // A batch of updates that each write without reading first: those that write the same columns
    // with the same values (an add of 1 to a quantity) go to the source as one statement for many
    // keys. The n-th update of a key goes in the n-th round, so each key's changes keep their order.
    // False, with nothing run, when the batch is not of that kind; throws UpdatesMissed.
    bool updatesTogether(const std::vector<Request>& batch, std::vector<Result>& results)
    {
        if (!std::all_of(batch.begin(), batch.end(), [](const Request& r) { return r.kind == Request::Kind::Update; }))
            return false;
        std::vector<UpdatePlan> plans;
        plans.reserve(batch.size());
        for (const Request& r : batch) {
            plans.push_back(planUpdate(r));
            const UpdatePlan& p = plans.back();
            if (!p.answered && (!p.textSums.isEmpty() || p.sets.isEmpty()))
                return false;
        }
        QHash<QString, int> seen;
        std::vector<int> round(batch.size(), -1);
        int rounds = 0;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (plans[i].answered) {
                results[i] = *plans[i].answered;
                continue;
            }
            round[i] = seen[batch[i].table + QChar(0x1f) + valueText(plans[i].keyParam)]++;
            rounds = std::max(rounds, round[i] + 1);
        }
        for (int n = 0; n < rounds; ++n) {
            QHash<QString, std::vector<size_t>> groups;
            QStringList order;
            for (size_t i = 0; i < batch.size(); ++i) {
                if (round[i] != n)
                    continue;
                QString signature =
                    batch[i].table + QChar(0x1f) + plans[i].key->name + QChar(0x1f) + plans[i].sets.join(QChar(0x1f));
                for (const QVariant& v : plans[i].params)
                    signature += QChar(0x1f) + QLatin1String(v.typeName()) + QChar(0x1e) + valueText(v);
                auto& group = groups[signature];
                if (group.empty())
                    order << signature;
                group.push_back(i);
            }
            for (const QString& signature : order) {
                const std::vector<size_t>& group = groups[signature];
                const UpdatePlan& plan = plans[group.front()];
                for (size_t from = 0; from < group.size(); from += ManyLimit) {
                    const size_t count = std::min(group.size() - from, size_t(ManyLimit));
                    int size = 1;
                    while (size < int(count))
                        size *= 2;
                    QStringList marks;
                    QVariantList params = plan.params;
                    for (int k = 0; k < size; ++k) {
                        marks << QStringLiteral("?");
                        params << plans[group[from + std::min(size_t(k), count - 1)]].keyParam;
                    }
                    QSqlQuery& u =
                        statement(QStringLiteral("UPDATE ") + q(batch[group.front()].table) + QStringLiteral(" SET ")
                                  + plan.sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + q(plan.key->name)
                                  + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
                    run(u, params);
                    const int rows = u.numRowsAffected();
                    u.finish();
                    if (rows != int(count))
                        throw UpdatesMissed{};
                    for (size_t k = 0; k < count; ++k)
                        results[group[from + k]] = answer(Outcome::Done);
                }
            }
        }
        return true;
    }

    // Several requests in one transaction, answered after its one commit. False when one of them
    // failed in a way that must be told apart: then each runs alone.
    bool runTogether(const std::vector<Request>& batch, std::vector<Result>& results)
    {
        bool reconnected = false;
        for (int attempt = 0;; ++attempt) {
            if (!ready()) {
                for (Result& r : results)
                    r = answer(Outcome::ServerGone, m_downWhy);
                return true;
            }
            try {
                begin();
                if (!updatesTogether(batch, results)) {
                    for (size_t i = 0; i < batch.size(); ++i)
                        results[i] = doRequest(batch[i]);
                }
                commit();
                return true;
            } catch (const UpdatesMissed&) {
                rollbackQuietly();
                return false;
            } catch (const OdbcFault& f) {
                rollbackQuietly();
                if (f.fault == Fault::Busy && attempt < BusyRetries) {
                    QThread::msleep(10u << attempt);
                    continue;
                }
                if (f.fault == Fault::Gone) {
                    lost(f.text);
                    if (!f.atCommit && !reconnected && reconnect(true)) {
                        reconnected = true;
                        continue;
                    }
                    if (!m_connected)
                        reportDown();
                    for (Result& r : results)
                        r = answer(Outcome::ServerGone, f.text);
                    return true;
                }
                return false;
            }
        }
    }

    // Lookups that ask one table for the same columns: many keys to one statement, one round trip.
    // What this cannot answer for sure (a failure, a row whose key is not one asked as written) is
    // left unanswered, for a lookup of its own.
    void lookupMany(const std::vector<Request>& batch, std::vector<Result>& results, std::vector<char>& answered)
    {
        QHash<QString, std::vector<size_t>> groups;
        QStringList order;
        for (size_t i = 0; i < batch.size(); ++i) {
            const Request& r = batch[i];
            const QString signature = r.table + QChar(0x1f) + r.keyColumn + QChar(0x1f) + r.columns.join(QChar(0x1f));
            auto& group = groups[signature];
            if (group.empty())
                order << signature;
            group.push_back(i);
        }
        for (const QString& signature : order) {
            const std::vector<size_t>& group = groups[signature];
            if (group.size() < 2 || !m_connected)
                continue;
            try {
                lookupGroup(batch, group, results, answered);
            } catch (const OdbcFault& f) {
                rollbackQuietly();
                if (f.fault == Fault::Gone)
                    lost(f.text);
            }
        }
    }

    static bool sameKey(const QVariant& held, const QVariant& asked, int type)
    {
        if (held.isNull())
            return false;
        if (AdoType::isNumeric(type))
            return held.toDouble() == asked.toDouble();
        return held.toString() == asked.toString();
    }

    void lookupGroup(const std::vector<Request>& batch, const std::vector<size_t>& group, std::vector<Result>& results,
                     std::vector<char>& answered)
    {
        const Request& first = batch[group.front()];
        const TableInfo& t = table(first.table);
        const Column* key = t.column(first.keyColumn);
        if (!key)
            return;
        QStringList select{q(key->name)};
        QVector<int> types;
        for (const QString& name : first.columns) {
            const Column* c = t.column(name);
            if (!c)
                return;
            select << q(c->name);
            types << c->type;
        }
        std::vector<std::pair<size_t, QVariant>> keys;
        for (size_t i : group) {
            QVariant param;
            if (keyValue(*key, batch[i].key, &param)) {
                keys.emplace_back(i, param);
            } else {
                results[i] = answer(Outcome::NotFound);
                answered[i] = 1;
            }
        }
        for (size_t from = 0; from < keys.size(); from += ManyLimit) {
            const size_t count = std::min(keys.size() - from, size_t(ManyLimit));
            if (count < 2)
                break;
            // A few statement sizes only, the last key repeated to fill one.
            int size = 2;
            while (size < int(count))
                size *= 2;
            QStringList marks;
            QVariantList params;
            for (int k = 0; k < size; ++k) {
                marks << QStringLiteral("?");
                params << keys[from + std::min(size_t(k), count - 1)].second;
            }
            QSqlQuery& s =
                statement(QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                          + q(first.table) + QStringLiteral(" WHERE ") + q(key->name) + QStringLiteral(" IN (")
                          + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
            run(s, params);
            std::vector<char> found(count, 0);
            bool stray = false;
            while (s.next()) {
                const QVariant held = s.value(0);
                bool matched = false;
                for (size_t k = 0; k < count; ++k) {
                    if (!sameKey(held, keys[from + k].second, key->type))
                        continue;
                    matched = true;
                    if (found[k])
                        continue; // the same key asked twice, or a second row with it
                    found[k] = 1;
                    Result& r = results[keys[from + k].first];
                    r = Result();
                    r.values.resize(types.size());
                    for (int c = 0; c < types.size(); ++c)
                        r.values[c] = DbInternal::valueOfType(s.value(c + 1), types[c]);
                    answered[keys[from + k].first] = 1;
                }
                stray = stray || !matched;
            }
            s.finish();
            // Every row came back under a key as asked: a key without one has no row. A row under
            // another spelling (letter case, blanks) leaves the others to a lookup of their own.
            for (size_t k = 0; k < count && !stray; ++k) {
                if (!found[k]) {
                    results[keys[from + k].first] = answer(Outcome::NotFound);
                    answered[keys[from + k].first] = 1;
                }
            }
        }
    }

    void process(std::vector<Request>& batch)
    {
        std::vector<Result> results(batch.size());
        const bool writes =
            std::any_of(batch.begin(), batch.end(), [](const Request& r) { return r.kind != Request::Kind::Lookup; });
        std::vector<char> answered(batch.size(), 0);
        if (!writes && batch.size() > 1)
            lookupMany(batch, results, answered);
        else if (writes && batch.size() > 1 && runTogether(batch, results))
            std::fill(answered.begin(), answered.end(), 1);
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!answered[i])
                results[i] = runAlone(batch[i]);
        }
        std::vector<Answer> answers(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            Answer& a = answers[i];
            a.table = batch[i].table;
            a.key = batch[i].key;
            a.write = batch[i].kind != Request::Kind::Lookup;
            a.result = std::move(results[i]);
            a.done = std::move(batch[i].done);
        }
        QPointer<OdbcKeyedTable> owner = m_owner;
        QMetaObject::invokeMethod(
            m_owner,
            [owner, answers = std::move(answers)]() mutable {
                if (owner)
                    owner->deliver(answers);
            },
            Qt::QueuedConnection);
    }

    void drain()
    {
        for (;;) {
            std::vector<Request> batch;
            {
                QMutexLocker lock(&m_mutex);
                if (m_queue.empty() || m_stopping) {
                    m_scheduled = false;
                    return;
                }
                while (!m_queue.empty() && int(batch.size()) < BatchLimit) {
                    batch.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
            }
            process(batch);
        }
    }

    const QString m_connectionString;
    OdbcKeyedTable* const m_owner;

    QMutex m_mutex;
    std::deque<Request> m_queue;
    bool m_scheduled = false;
    std::atomic<bool> m_stopping{false};

    // Worker thread only.
    std::unique_ptr<Connection> m_connection;
    std::shared_ptr<Connection::Session> m_session;
    QHash<QString, QSqlQuery> m_statements;
    QHash<QString, TableInfo> m_tables;
    bool m_connected = false;
    bool m_inTransaction = false;
    bool m_reportedDown = false;
    QString m_downWhy;
    QElapsedTimer m_lastAttempt;
    QTimer* m_timer = nullptr;
};

OdbcKeyedTable::~OdbcKeyedTable()
{
    stop();
}

bool OdbcKeyedTable::start(const QString& connectionString, QString* error)
{
    QSemaphore opened;
    std::vector<QString> whys(ConnectionCount);
    std::vector<char> ok(ConnectionCount, 0);
    for (int i = 0; i < ConnectionCount; ++i) {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("odbc-%1").arg(i));
        auto* worker = new OdbcWorker(connectionString, this);
        worker->moveToThread(thread);
        thread->start();
        m_threads.push_back(thread);
        m_workers.push_back(worker);
        QMetaObject::invokeMethod(
            worker,
            [worker, &opened, &whys, &ok, i] {
                ok[i] = worker->open(&whys[i]);
                opened.release();
            },
            Qt::QueuedConnection);
    }
    opened.acquire(ConnectionCount);
    for (int i = 0; i < ConnectionCount; ++i) {
        if (!ok[i]) {
            if (error)
                *error = whys[i];
            stop();
            return false;
        }
    }
    return true;
}

void OdbcKeyedTable::stop()
{
    for (OdbcWorker* worker : m_workers)
        worker->stopSoon();
    for (size_t i = 0; i < m_workers.size(); ++i) {
        OdbcWorker* worker = m_workers[i];
        QMetaObject::invokeMethod(
            worker, [worker] { worker->shutDown(); }, Qt::BlockingQueuedConnection);
        m_threads[i]->quit();
        m_threads[i]->wait();
        delete worker;
        delete m_threads[i];
    }
    m_workers.clear();
    m_threads.clear();
}

void OdbcKeyedTable::hand(Request&& r)
{
    ++m_pending;
    // One key always goes to the same connection, whose queue keeps the order.
    const size_t which = (qHash(r.table) ^ qHash(r.key)) % m_workers.size();
    m_workers[which]->enqueue(std::move(r));
}

void OdbcKeyedTable::deliver(std::vector<Answer>& answers)
{
    for (Answer& a : answers) {
        --m_pending;
        if (a.result.outcome == Outcome::Done)
            Q_EMIT rowTouched(a.table, a.key, a.write);
        if (a.done)
            a.done(a.result);
    }
}

void OdbcKeyedTable::connectionDown(const QString& why)
{
    if (m_down++ == 0)
        Q_EMIT serverLost(why);
}

void OdbcKeyedTable::connectionUp()
{
    if (m_down > 0 && --m_down == 0)
        Q_EMIT serverBack();
}

}

std::unique_ptr<KeyedTable> openOdbcKeyedTable(const QString& connectionString, QString* error)
{
    if (engineOf(connectionString) != DbEngine::Odbc) {
        if (error)
            *error = QStringLiteral("Not an ODBC data source.");
        return nullptr;
    }
    auto table = std::make_unique<OdbcKeyedTable>();
    if (!table->start(connectionString, error))
        return nullptr;
    return table;
}
