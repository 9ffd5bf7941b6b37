#include "database/Database.h"

#include "database/DatabaseInternal.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>

#include <atomic>

// Sessions: the engine connections behind a connection string, the passwords given for them, and
// the connections the callers hold.

namespace {

// Qt finds its connections by name, so two sessions must not share one. The counter is atomic so
// that threads opening sessions at the same moment still draw different numbers.
std::atomic<quint64> g_sessionCounter{0};

// Returns a reference to a static made on first use, so setPasswordPrompt() can assign through it
// and openSession() sees the new prompt at its next call.
PasswordPrompt& passwordPrompt()
{
    static PasswordPrompt prompt;
    return prompt;
}

// PostgreSQL passwords given at connect time, those of the program being run. The keyed road's
// worker threads read them when they reconnect.
std::atomic<RememberedPasswords*> g_passwords{nullptr};

QString passwordKeptFor(const QString& connectionString)
{
    const RememberedPasswords* passwords = g_passwords.load();
    return passwords ? passwords->passwordFor(connectionString) : QString();
}

void keepPassword(const QString& connectionString, const QString& password)
{
    if (RememberedPasswords* passwords = g_passwords.load())
        passwords->remember(connectionString, password);
}

// Tells a refused login from other connection failures, by SQLSTATE 28P01 (invalid password) or by
// the word "password" in the message, for the case where the driver passes on no code.
bool isAuthenticationFailure(const QSqlError& e)
{
    const QString text = e.text().toLower();
    return text.contains(QLatin1String("password")) || e.nativeErrorCode() == QLatin1String("28P01");
}

}

namespace DbInternal {

quint64 nextConnectionNumber()
{
    return ++g_sessionCounter;
}

// The text serves as the lookup key exactly as given. openSession() finds the password only under
// the identical string, so a change of case, order or blanks makes it a different entry.
void rememberPassword(const QString& connectionString, const QString& password)
{
    keepPassword(connectionString, password);
}

QString rememberedPassword(const QString& connectionString)
{
    return passwordKeptFor(connectionString);
}

namespace {

// A value in libpq's own connection string: quoted, so that no blank or quote in it starts a
// setting of its own.
QString libpqValue(const QString& value)
{
    QString inside = value;
    inside.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    inside.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + inside + QLatin1Char('\'');
}

// The driver appends these to libpq's connection string as they are. Several ports (one per host)
// go here, since the driver takes one port number only.
QString postgresOptions(const ConnectionStringParts& parts)
{
    QStringList options;
    const QString sslmode = parts.value(QStringLiteral("SSLMode"));
    if (!sslmode.isEmpty())
        options << QStringLiteral("sslmode=") + libpqValue(sslmode);
    const QString port = parts.value(QStringLiteral("Port"));
    if (port.contains(QLatin1Char(',')))
        options << QStringLiteral("port=") + libpqValue(port);
    const QString attrs = postgresSessionAttrs(parts);
    if (!attrs.isEmpty())
        options << QStringLiteral("target_session_attrs=") + libpqValue(attrs);
    options << QStringLiteral("connect_timeout=5");
    return options.join(QLatin1Char(' '));
}

// Different drivers spell the same setting differently. The first spelling with a value wins, and
// an empty value counts as absent.
QString firstOf(const ConnectionStringParts& parts, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString v = parts.value(QString::fromLatin1(key));
        if (!v.isEmpty())
            return v;
    }
    return {};
}

}

std::shared_ptr<Connection::Session> openSession(const QString& connectionString, const QString& user,
                                                 const QString& password)
{
    const ConnectionStringParts parts = parseConnectionString(connectionString);
    if (!parts.has(QStringLiteral("Provider")))
        raise(DbError::ProviderNotFound, QStringLiteral("The connection string names no provider."));
    const DbEngine engine = engineOf(connectionString);
    if (engine == DbEngine::None)
        raise(DbError::ProviderNotFound,
              QStringLiteral("Provider cannot be found: %1").arg(parts.value(QStringLiteral("Provider"))));

    auto session = std::make_shared<Connection::Session>();
    session->name = QStringLiteral("ferro_db_%1").arg(nextConnectionNumber());
    session->connectionString = connectionString;
    session->engine = engine;

    const char* driver = engine == DbEngine::SQLite ? "QSQLITE" : engine == DbEngine::PostgreSQL ? "QPSQL" : "QODBC";
    if (!QSqlDatabase::isDriverAvailable(QString::fromLatin1(driver)))
        raise(
            DbError::ProviderNotFound,
            QStringLiteral("Provider cannot be found: this build has no %1 driver.").arg(QString::fromLatin1(driver)));
    QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(driver), session->name);

    switch (engine) {
    case DbEngine::SQLite: {
        const QString file = parts.value(QStringLiteral("Data Source"));
        // Opening must never make a new file: a missing database is an error, as it always was.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            raise(DbError::Unspecified, QStringLiteral("Could not find file '%1'.").arg(file));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        if (!db.open())
            throw error(db.lastError(), engine, QStringLiteral("Cannot open '%1'").arg(file));
        QSqlQuery q(db);
        // A write that was answered "OK" must survive a crash: WAL with a full sync at commit.
        // Lookups in a large table read its index pages at random: map the file instead of
        // copying pages through the cache. The cache then holds little more than the pages
        // written and not yet copied back from the log, so it stays small.
        q.exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(SqliteMapBytes));
        q.exec(QStringLiteral("PRAGMA cache_size=-") + QString::number(SqliteCacheKib));
        // A read-only file keeps its journal mode; what matters is that it is a database.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            const DbError e = error(q.lastError(), engine, QStringLiteral("Cannot open '%1'").arg(file));
            q = QSqlQuery();
            throw DbError(e.number() == DbError::CommandError ? DbError::Unspecified : e.number(), e.description());
        }
        break;
    }
    case DbEngine::PostgreSQL: {
        db.setHostName(firstOf(parts, {"Host", "Server", "Data Source"}));
        const QString port = parts.value(QStringLiteral("Port"));
        if (!port.isEmpty() && !port.contains(QLatin1Char(',')))
            db.setPort(port.toInt());
        db.setDatabaseName(firstOf(parts, {"Database", "Initial Catalog", "DBName"}));
        const QString u = user.isEmpty() ? firstOf(parts, {"User ID", "UID", "User"}) : user;
        db.setUserName(u);
        QString pw = password.isEmpty() ? firstOf(parts, {"Password", "PWD"}) : password;
        if (pw.isEmpty())
            pw = passwordKeptFor(connectionString);
        db.setPassword(pw);
        db.setConnectOptions(postgresOptions(parts));
        if (!db.open()) {
            const QSqlError first = db.lastError();
            bool opened = false;
            if (pw.isEmpty() && isAuthenticationFailure(first)) {
                // The user's password file had nothing for this server: ask, keep it for the run.
                QString asked;
                if (passwordPrompt() && passwordPrompt()(connectionString, u, &asked) && !asked.isEmpty()) {
                    db.setPassword(asked);
                    opened = db.open();
                    if (opened)
                        keepPassword(connectionString, asked);
                }
            }
            if (!opened) {
                // A refused password stays what it was; a server that does not answer is a lost
                // connection, which the program waits out.
                const QSqlError last = db.lastError();
                const bool gone =
                    !isAuthenticationFailure(last) && serverGone(last.nativeErrorCode(), last.text().toLower());
                raise(gone ? DbError::ConnectionLost : DbError::Unspecified,
                      QStringLiteral("Cannot connect to the server: ") + last.text());
            }
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO warning"));
        // A row locked by someone else is reported at once, not waited for.
        q.exec(QStringLiteral("SET lock_timeout = 1000"));
        break;
    }
    case DbEngine::Odbc: {
        const QString driverName = parts.value(QStringLiteral("Driver"));
        if (!driverName.isEmpty()) {
            QStringList rest;
            for (const auto& item : parts.items) {
                if (item.first != QLatin1String("PROVIDER"))
                    rest << item.first + QLatin1Char('=') + item.second;
            }
            db.setDatabaseName(rest.join(QLatin1Char(';')));
        } else {
            db.setDatabaseName(parts.value(QStringLiteral("DSN")));
        }
        const QString u = user.isEmpty() ? firstOf(parts, {"UID", "User ID"}) : user;
        QString pw = password.isEmpty() ? firstOf(parts, {"PWD", "Password"}) : password;
        // A password typed in the Data Link dialog is kept for the run, not in the string.
        if (pw.isEmpty())
            pw = passwordKeptFor(connectionString);
        if (!u.isEmpty())
            db.setUserName(u);
        if (!pw.isEmpty())
            db.setPassword(pw);
        if (!db.open()) {
            // Class 08: the data source's server cannot be reached, which the program waits out.
            // The PostgreSQL ODBC driver says so only in libpq's words; a refused password stays what
            // it was.
            const QSqlError last = db.lastError();
            const bool gone = !isAuthenticationFailure(last)
                && (last.nativeErrorCode().section(QLatin1Char(';'), 0, 0).trimmed().startsWith(QLatin1String("08"))
                    || serverGone(QString(), last.text().toLower()));
            raise(gone ? DbError::ConnectionLost : DbError::Unspecified,
                  QStringLiteral("Cannot open the data source: ") + last.text());
        }
        const QString probe = db.driver()->escapeIdentifier(QStringLiteral("a"), QSqlDriver::FieldName);
        if (probe.size() >= 3 && probe != QLatin1String("a"))
            session->quote = probe.front();
        break;
    }
    case DbEngine::None:
        break;
    }
    return session;
}

}

// Closes the connection and removes it from Qt's registry. It runs when the last holder of the
// shared session lets go, which may be later than Connection::close().
Connection::Session::~Session()
{
    {
        // The handle lives in its own block because Qt requires that no QSqlDatabase copy is left
        // when removeDatabase() is called. The false argument keeps the lookup from opening a
        // closed connection again.
        QSqlDatabase d = QSqlDatabase::database(name, false);
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Expects SQL that is already in the engine's own quoting, since translate() is not applied here.
// Forward-only reading spares the driver from keeping rows it has passed, so a caller can step
// through the result with next() but not go back.
QSqlQuery Connection::Session::prepare(const QString& sql) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbInternal::error(q.lastError(), engine);
    return q;
}

// Binds by position, starting at 0, and throws on failure. A prepared query can be passed again
// with new values, as copyTableToFile() does for each row.
void Connection::Session::exec(QSqlQuery& query, const QVariantList& params) const
{
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, params[i]);
    if (!query.exec())
        throw DbInternal::error(query.lastError(), engine);
}

// Gives a number that can be compared with an earlier one to see whether the SQLite database may
// have changed since. It answers 0 for the other engines and when the query fails, so 0 carries no
// information about changes.
quint64 Connection::Session::changeMark() const
{
    if (engine != DbEngine::SQLite)
        return 0;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // total_changes() counts inserted, updated and deleted rows but not definitions such as CREATE
    // TABLE. The session's own count of writes, mixed into the result below, covers those.
    if (!q.exec(QStringLiteral("SELECT (SELECT data_version FROM pragma_data_version), total_changes()")) || !q.next())
        return 0;
    // Other connections' commits move data_version, our own move total_changes.
    return (quint64(q.value(0).toLongLong()) << 32) ^ quint64(q.value(1).toLongLong()) ^ (writes << 48);
}

Connection::Connection() = default;
Connection::~Connection() = default;

// The old session is given up before the new one is opened. If opening throws, the object is left
// closed and does not fall back to the earlier connection.
void Connection::open(const QString& connectionString, const QString& user, const QString& password)
{
    m_session.reset();
    m_session = DbInternal::openSession(connectionString, user, password);
}

void Connection::close()
{
    // This drops one reference. Another holder of the session keeps the database open until it
    // lets go as well.
    m_session.reset();
}

bool Connection::isOpen() const
{
    return m_session != nullptr;
}

QString Connection::connectionString() const
{
    return m_session ? m_session->connectionString : QString();
}

DbEngine Connection::engine() const
{
    return m_session ? m_session->engine : DbEngine::None;
}

Connection::Session& DbInternal::openedSession(const std::shared_ptr<Connection::Session>& s)
{
    if (!s)
        DbInternal::raise(DbError::ConnectionClosed,
                          QStringLiteral("Operation is not allowed when the object is closed."));
    return *s;
}

qint64 Connection::execute(const QString& statement, const QVariantList& params)
{
    Session& s = DbInternal::openedSession(m_session);
    QSqlQuery q(s.db());
    if (params.isEmpty()) {
        // Definitions cannot be prepared on every engine: run them as they are.
        if (!q.exec(s.translate(statement)))
            throw DbInternal::error(q.lastError(), s.engine);
    } else {
        q = s.prepare(s.translate(statement));
        s.exec(q, params);
    }
    ++s.writes;
    const qint64 rows = q.numRowsAffected();
    q.finish();
    return rows;
}

void setPasswordPrompt(PasswordPrompt prompt)
{
    // Replaces the earlier prompt. With an empty one openSession() does not ask, and a missing
    // password is reported as a failed connection.
    passwordPrompt() = std::move(prompt);
}

QString RememberedPasswords::passwordFor(const QString& connectionString) const
{
    const QMutexLocker locker(&m_lock);
    return m_passwords.value(connectionString);
}

void RememberedPasswords::remember(const QString& connectionString, const QString& password)
{
    const QMutexLocker locker(&m_lock);
    m_passwords.insert(connectionString, password);
}

RememberedPasswords* setRememberedPasswords(RememberedPasswords* passwords)
{
    return g_passwords.exchange(passwords);
}
