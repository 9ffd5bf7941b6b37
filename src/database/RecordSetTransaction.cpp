#include "database/RecordSetImpl.h"

#include "database/DatabaseTimings.h"

#include <QFile>
#include <QSet>
#include <QSqlDriver>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

// A record set's transactions, their commit without a flush, and savepoints.

using DbInternal::raise;
using namespace RecordSetDetail;

namespace {

// SQLite's own default.
constexpr int CheckpointFrames = 1000;

// The frames in the log after the last commit on this thread, told by SQLite at the commit.
thread_local int t_logFrames = 0;

int noteLogFrames(void*, sqlite3*, const char*, int frames)
{
    t_logFrames = frames;
    return SQLITE_OK;
}

// The log files long enough to be copied into their database after their next sync, and those
// whose database a checkpoint connection has opened already.
std::mutex s_checkpointMutex;
QSet<QString> s_checkpointsDue;
QSet<QString> s_checkpointsOpened;

}

// Back to a flush at every commit, once the transaction is over.
void RecordSet::Impl::endUnsyncedCommit()
{
    if (!std::exchange(unsyncedCommit, false))
        return;
    if (sqlite3* db = direct()) {
        (void)runFixed(Fixed::SyncFull);
        sqlite3_wal_autocheckpoint(db, CheckpointFrames);
    }
}

// At a commit or rollback: SQLite keeps its prepared statements across transactions (each is
// reset after use); other engines' drivers may not, so theirs are prepared again.
void RecordSet::Impl::dropQueriesAtTransactionEnd() const
{
    if (!session || session->engine != DbEngine::SQLite)
        dropQueries();
}

// After a failed write: SQLite ends the whole transaction by itself on some errors (a full
// disk, an I/O error, no memory), taking every earlier write of it along.
void RecordSet::Impl::noticeEndedTransaction()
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

void RecordSet::settleTransaction()
{
    if (d->inTransaction && d->onClose) {
        const std::function<void()> settle = d->onClose;
        settle();
    }
}

void RecordSet::beginTransaction(Flush flush)
{
    Connection::Session& ss = d->s();
    if (d->inTransaction)
        return;
    // SQLite takes the safety level only outside a transaction; it holds until the transaction ends.
    if (flush == Flush::ByCaller && !d->walFile().isEmpty())
        d->unsyncedCommit = d->runFixed(Impl::Fixed::SyncNormal);
    // The log of a commit the caller syncs is copied into the database by checkpointLog(), away
    // from the caller's thread: SQLite's own checkpoint would run in the commit, with two syncs.
    if (d->unsyncedCommit) {
        t_logFrames = 0;
        sqlite3_wal_hook(d->direct(), noteLogFrames, nullptr);
    }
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
    const HistogramTimer timer(DbInternal::timings().commits);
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
    if (!unsynced)
        return QString();
    const QString log = d->walFile();
    if (t_logFrames >= CheckpointFrames) {
        const std::lock_guard<std::mutex> lock(s_checkpointMutex);
        s_checkpointsDue.insert(log);
    }
    return log;
}

void RecordSet::checkpointLog(const QString& path)
{
    bool due = false;
    {
        const std::lock_guard<std::mutex> lock(s_checkpointMutex);
        due = s_checkpointsDue.remove(path);
        // While another connection of the program holds the file, SQLite keeps the descriptor of
        // a connection that closes and gives it to the next one that opens the file: the first
        // call opens one at once, so that the program's descriptors are what they will stay.
        if (!due && s_checkpointsOpened.contains(path))
            return;
        s_checkpointsOpened.insert(path);
    }
    if (!path.endsWith(QLatin1String("-wal")))
        return;
    // A connection of its own, for the thread that calls. A passive checkpoint copies the log and
    // waits on no one: the writer goes on meanwhile. The log starts again only from a moment when
    // all of it is copied, which the writer's next commit spoils: the few pages committed since are
    // then copied with the writer held off, unless it is writing (no busy handler: the connection
    // gives up at once). What is not done is due again at the next long log.
    const QByteArray database = QFile::encodeName(path.chopped(4));
    sqlite3* db = nullptr;
    // The file is read once, or the connection does not know yet that it has a log.
    if (sqlite3_open_v2(database.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK && due
        && sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
        (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    sqlite3_close(db);
}

bool RecordSet::syncLogFile(const QString& path)
{
    const HistogramTimer timer(DbInternal::timings().logSyncs);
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
