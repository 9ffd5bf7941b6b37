#include "database/RecordSetImpl.h"

#include "database/DatabaseTimings.h"

#include <QFile>
#include <QSqlDriver>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// A record set's transactions, their commit without a flush, and savepoints.

using DbInternal::raise;
using namespace RecordSetDetail;

// Back to a flush at every commit, once the transaction is over.
void RecordSet::Impl::endUnsyncedCommit()
{
    if (!std::exchange(unsyncedCommit, false))
        return;
    if (direct())
        (void)runFixed(Fixed::SyncFull);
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
    return unsynced ? d->walFile() : QString();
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
