#include "requests/RequestGate.h"

#include "database/Database.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "reading/RFReadingFile.h"
#include "requests/Handlers.h"
#include "requests/LogSyncer.h"
#include "requests/Parse.h"
#include "requests/RequestTurn.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QTcpSocket>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcGate, "ferrolink.requests", QtInfoMsg)

namespace {

QChar letterOf(RequestGate::Kind kind)
{
    switch (kind) {
    case RequestGate::Kind::Query:
        return QLatin1Char('D');
    case RequestGate::Kind::Update:
        return QLatin1Char('U');
    case RequestGate::Kind::Insert:
    case RequestGate::Kind::Reading:
        return QLatin1Char('I');
    }
    return QChar();
}

QString procedureOf(RequestGate::Kind kind, int L)
{
    switch (kind) {
    case RequestGate::Kind::Query:
        return QStringLiteral("InDatabasetoQuery(") + QString::number(L) + QLatin1Char(')');
    case RequestGate::Kind::Update:
        return QStringLiteral("InDatabasetoUpdate(") + QString::number(L) + QLatin1Char(')');
    case RequestGate::Kind::Insert:
        return QStringLiteral("InDatabasetoInsert(") + QString::number(L) + QLatin1Char(')');
    case RequestGate::Kind::Reading:
        return QStringLiteral("RFReading");
    }
    return QString();
}

RequestGate::Kind kindOf(QChar letter, int L)
{
    if (letter == QLatin1Char('D'))
        return RequestGate::Kind::Query;
    if (letter == QLatin1Char('U'))
        return RequestGate::Kind::Update;
    return L == 4 ? RequestGate::Kind::Reading : RequestGate::Kind::Insert;
}

bool validSlot(int slot)
{
    return slot >= 1 && slot <= LinkLimits::MaxSlots;
}

// What a request held while its terminal waits takes in memory.
qint64 heldBytes(const QString& request)
{
    return qint64(request.size()) * qint64(sizeof(QChar));
}

} // namespace

RequestGate::RequestGate(Link& link, RFManager& manager, RFReadingEvents& reading, RFReadingFile& readingFile,
                         Records& records)
    : m_link(link)
    , m_manager(manager)
    , m_reading(reading)
    , m_readingFile(readingFile)
    , m_records(records)
    , m_warnings(link, m_events)
{
    // Zero: the batch commits as soon as the events already waiting have been handled.
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(0);
    connect(&m_commitTimer, &QTimer::timeout, this, &RequestGate::endOfTurn);
}

RequestGate::~RequestGate()
{
    // The thread ends before the gate it reports to.
    m_syncer.reset();
}

void RequestGate::install()
{
    m_link.setRequestHandler([this](int slot, const QString& request) { handle(slot, request); });
    if (m_installed)
        return;
    m_installed = true;
    connect(&m_link, &Link::terminalClosed, this, &RequestGate::terminalClosed);
    // Whatever reopens the manager's record set commits and answers the batch first, rather than
    // roll it back unseen.
    m_manager.recordset().setCloseHandler([this] { commit(); });
    // The end of a turn of the event loop: whatever arrived in it has been handled. The zero timer
    // covers loops that never wait (processEvents without waiting does not announce it).
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &RequestGate::endOfTurn);
}

void RequestGate::reset()
{
    m_commitTimer.stop();
    m_warnings.reset();
    RecordSet& rs = m_manager.recordset();
    if (rs.isOpen() && rs.inTransaction())
        rs.rollbackTransaction();
    m_transaction = 0;
    m_batch.clear();
    m_unflushed.clear();
    m_readingsUnflushed = 0;
    m_unflushedFiles.clear();
    m_flushedTicket = m_commitTicket;
    m_flushRunning = false;
    ++m_flushEpoch;
    for (Recovery* recovery : std::as_const(m_retries)) {
        delete recovery->timer;
        delete recovery;
    }
    m_retries.clear();
    for (SlotState& state : m_slots) {
        state.held = false;
        state.queue.clear();
        state.queuedBytes = 0;
        ++state.generation;
    }
    m_ready.clear();
    m_current = 0;
    m_currentRequest = 0;
    m_deferredNow = false;
    m_written = false;
    m_flushing = false;
    m_draining = false;
    m_retrying = false;
    m_commits = m_batchedReplies = m_recoveryCount = 0;
}

void RequestGate::handle(int slot, const QString& request)
{
    if (!validSlot(slot)) {
        RequestTurn turn(*this);
        RequestContext context{slot, turn, m_warnings, m_events, m_reading, m_readingFile, m_procedures};
        Reply reply = Parse(context, request);
        answer(slot, reply);
        return;
    }
    SlotState& state = m_slots[slot];
    if (state.held || !state.queue.isEmpty()) {
        if (state.queue.size() >= RequestLimits::HeldRequestCap) {
            qCWarning(lcGate, "closed slot %d: more than %d requests sent ahead of a reply", slot,
                      RequestLimits::HeldRequestCap);
            m_link.sckConnect_Close(slot);
            return;
        }
        const qint64 bytes = heldBytes(request);
        if (state.queuedBytes + bytes > RequestLimits::HeldBytesCap) {
            qCWarning(lcGate, "closed slot %d: more than %lld bytes of requests sent ahead of a reply", slot,
                      qlonglong(RequestLimits::HeldBytesCap));
            m_link.sckConnect_Close(slot);
            return;
        }
        state.queue.enqueue(request);
        state.queuedBytes += bytes;
        return;
    }
    dispatch(slot, request);
    drainReady();
}

void RequestGate::dispatch(int slot, const QString& request)
{
    // A warning shown by the parser runs its own event loop, in which another terminal's request
    // may come through here: keep the outer one's state.
    const quint64 generation = m_slots[slot].generation;
    const int outer = std::exchange(m_current, slot);
    const quint64 outerGeneration = std::exchange(m_currentGeneration, generation);
    const quint64 outerRequest = std::exchange(m_currentRequest, ++m_requests);
    const bool outerDeferred = std::exchange(m_deferredNow, false);
    RequestTurn turn(*this);
    RequestContext context{slot, turn, m_warnings, m_events, m_reading, m_readingFile, m_procedures};
    Reply reply = Parse(context, request);
    answer(slot, reply);
    settleRequest(m_currentRequest);
    if (m_deferredNow && stillThere(slot, generation))
        m_slots[slot].held = true;
    m_current = outer;
    m_currentGeneration = outerGeneration;
    m_currentRequest = outerRequest;
    m_deferredNow = outerDeferred;
}

void RequestGate::settleRequest(quint64 request)
{
    RecordSet& rs = m_manager.recordset();
    if (m_transaction == 0 || !rs.isOpen() || !rs.inTransaction())
        return;
    try {
        if (rs.releaseSavepoint())
            return;
    } catch (const DbError& error) {
        // The transaction cannot go on: it is rolled back, and what waits for it answered so.
        qCWarning(lcGate, "%s", qPrintable(error.description()));
        try {
            rs.rollbackTransaction();
        } catch (const DbError&) {}
        endTransaction(m_transaction, false, error.number(), error.description());
        return;
    }
    // The request's writes were undone; the rest of the batch goes on.
    for (Waiting& waiting : m_batch) {
        if (waiting.request == request)
            fail(waiting);
    }
}

bool RequestGate::batchOpen() const
{
    // Writes not on the disk yet count too: no terminal may see what a crash could still undo.
    // Readings waiting for their sync do not: they are not in the database.
    return m_written || !m_batch.isEmpty() || m_unflushed.size() > m_readingsUnflushed;
}

void RequestGate::beginRead()
{
    if (!answering())
        return;
    RecordSet& rs = m_manager.recordset();
    if (!rs.isOpen())
        return;
    if (!rs.inTransaction()) {
        // The database may have ended the gate's transaction by itself.
        if (m_transaction != 0)
            endTransaction(m_transaction, false, DbError::Unspecified,
                           QStringLiteral("The database rolled the transaction back by itself."));
        // The gate puts the commit on the disk itself, beside the event loop.
        rs.beginTransaction(RecordSet::Flush::ByCaller);
        m_transaction = ++m_transactions;
    }
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

void RequestGate::beginWrite()
{
    if (!answering())
        return;
    beginRead();
    RecordSet& rs = m_manager.recordset();
    if (rs.isOpen())
        rs.setSavepoint();
    m_written = true;
}

void RequestGate::writeFailed(const DbError& error)
{
    if (!answering() || m_transaction == 0)
        return;
    RecordSet& rs = m_manager.recordset();
    if (rs.isOpen() && rs.inTransaction())
        return;
    endTransaction(m_transaction, false, DbError::Unspecified,
                   QStringLiteral("The database rolled the transaction back by itself: ") + error.description());
}

void RequestGate::answer(int slot, Reply& reply)
{
    switch (reply.when) {
    case RequestResult::When::Now:
        m_link.SendCommand(slot, reply.text);
        return;
    case RequestResult::When::AfterCommit:
        if (answering() && batchOpen())
            replyAfterCommit(kindOf(reply.letter, reply.L), reply.L, reply.F, reply.text);
        else
            m_link.SendCommand(slot, reply.text);
        return;
    case RequestResult::When::AfterSync:
        replyAfterSync(reply.F, reply.text);
        return;
    case RequestResult::When::AfterWait:
        retryAfterWait(reply.L, reply.F, std::move(reply.retry));
        return;
    case RequestResult::When::Never:
        return;
    }
}

void RequestGate::replyAfterCommit(Kind kind, int L, int F, const QString& reply)
{
    Q_ASSERT(answering());
    Waiting waiting{m_current, kind, L, F, reply, m_currentGeneration};
    waiting.transaction = m_transaction;
    waiting.request = m_currentRequest;
    m_batch.append(waiting);
    m_deferredNow = true;
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

void RequestGate::replyAfterSync(int F, const QString& reply)
{
    Q_ASSERT(answering());
    Waiting waiting{m_current, Kind::Reading, 4, F, reply, m_currentGeneration};
    waiting.request = m_currentRequest;
    waiting.line = m_readingFile.linesWritten();
    m_batch.append(waiting);
    m_deferredNow = true;
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

void RequestGate::retryAfterWait(int L, int F, std::function<QString()> retry)
{
    Q_ASSERT(answering());
    auto* recovery = new Recovery{m_current, L, F, std::move(retry), m_currentGeneration, new QTimer(this)};
    recovery->timer->setSingleShot(true);
    recovery->timer->setInterval(RequestLimits::RecoveryWaitMs);
    connect(recovery->timer, &QTimer::timeout, this, [this, recovery] { runRecovery(recovery); });
    m_retries.append(recovery);
    ++m_recoveryCount;
    m_deferredNow = true;
    recovery->timer->start();
    Q_EMIT recoveryStarted(m_current);
}

RequestGate::Held RequestGate::holdReply()
{
    Q_ASSERT(answering());
    m_deferredNow = true;
    return Held{m_current, m_currentGeneration};
}

void RequestGate::sendHeld(const Held& held, const QString& reply)
{
    if (m_current != 0 || m_retrying) {
        // In the middle of another request: this one's reply and its terminal's next request come
        // after it.
        QMetaObject::invokeMethod(
            this, [this, held, reply] { sendHeld(held, reply); }, Qt::QueuedConnection);
        return;
    }
    if (!stillThere(held.slot, held.generation))
        return;
    send(held.slot, reply);
    ++m_batchedReplies;
    armRefreshTimer();
    release(held.slot);
    drainReady();
}

void RequestGate::recoveryBegan(const Held& held)
{
    ++m_recoveryCount;
    Q_EMIT recoveryStarted(held.slot);
}

void RequestGate::runRecovery(Recovery* recovery)
{
    m_retries.removeOne(recovery);
    recovery->timer->deleteLater();
    const std::unique_ptr<Recovery> owned(recovery);
    // A terminal that has gone gets nothing written on its behalf: it will ask again.
    if (!stillThere(recovery->slot, recovery->generation))
        return;
    // The retry commits on its own, after whatever the batch holds; the requests that waited for
    // the batch's replies run after it, not in the middle of it.
    const bool outerRetrying = std::exchange(m_retrying, true);
    commitBatch(false);
    const int outer = std::exchange(m_current, 0);
    const QString result = recovery->retry();
    m_current = outer;
    m_retrying = outerRetrying;
    send(recovery->slot, replyText(QLatin1Char('U'), recovery->L, recovery->F, result));
    armRefreshTimer();
    release(recovery->slot);
    drainReady();
}

void RequestGate::flush()
{
    commitBatch(false);
    drainReady();
}

void RequestGate::commit()
{
    commitBatch(false);
}

void RequestGate::endOfTurn()
{
    m_readingFile.turnEnded();
    commitBatch(true);
    drainReady();
}

void RequestGate::commitBatch(bool flushBeside)
{
    if (m_flushing)
        return;
    if (m_transaction == 0 && m_batch.isEmpty()) {
        if (flushBeside)
            startFlush();
        else
            flushNow();
        return;
    }
    m_flushing = true;
    m_commitTimer.stop();
    if (m_transaction != 0) {
        RecordSet& rs = m_manager.recordset();
        if (rs.isOpen() && rs.inTransaction() && m_manager.databaseLost()) {
            // The connection broke under the transaction: the server has rolled it back, whatever
            // a driver says of a commit now (the PostgreSQL ODBC driver reports one as done).
            try {
                rs.rollbackTransaction();
            } catch (const DbError&) {}
            endTransaction(m_transaction, false, DbError::ConnectionLost,
                           QStringLiteral("The connection to the database server was lost before the commit."));
        } else if (rs.isOpen() && rs.inTransaction()) {
            try {
                if (m_written) {
                    // SQLite writes the commit to its log; the gate puts the log on the disk
                    // before any reply that depends on it.
                    const QString log = rs.commitTransactionUnsynced();
                    if (!log.isEmpty()) {
                        ++m_commitTicket;
                        if (!m_unflushedFiles.contains(log))
                            m_unflushedFiles.append(log);
                    }
                    ++m_commits;
                } else {
                    rs.commitTransaction();
                }
                endTransaction(m_transaction, true, 0, QString());
            } catch (const DbError& error) {
                try {
                    // The rollback that followed the failed commit: read the rows again.
                    if (rs.isOpen())
                        rs.requery();
                } catch (const DbError&) {
                    // The view is read again at the next refresh.
                }
                endTransaction(m_transaction, false, error.number(), error.description());
            }
        } else {
            endTransaction(m_transaction, false, DbError::Unspecified,
                           QStringLiteral("The transaction ended before its commit: the database rolled it back."));
        }
    }
    QList<Waiting> batch = std::exchange(m_batch, {});
    bool answered = false;
    for (Waiting& waiting : batch) {
        // A line a failed sync gave up is never confirmed; the terminal asks again.
        if (waiting.kind == Kind::Reading && m_readingFile.lineGivenUp(waiting.line))
            waiting.dropped = true;
        // A reply belongs to the transaction its request worked in and to no later one; the one
        // committed and any that failed are settled by now.
        if (waiting.transaction != 0)
            fail(waiting);
        if (waiting.dropped || !stillThere(waiting.slot, waiting.generation)) {
            // Nobody hears of it; the terminal asks again.
            if (stillThere(waiting.slot, waiting.generation))
                release(waiting.slot);
            continue;
        }
        if (waiting.kind == Kind::Reading ? !m_readingFile.lineOnDisk(waiting.line)
                                          : m_commitTicket != m_flushedTicket) {
            // It wrote, or may have read, what is not on the disk yet: a reading waits for a sync of
            // the received-data file that covers its line, the others for the flush of this commit.
            waiting.flushTicket = m_commitTicket;
            m_unflushed.append(waiting);
            if (waiting.kind == Kind::Reading)
                ++m_readingsUnflushed;
            continue;
        }
        send(waiting.slot, waiting.reply);
        ++m_batchedReplies;
        release(waiting.slot);
        answered = true;
    }
    m_transaction = 0;
    m_written = false;
    if (answered)
        armRefreshTimer();
    m_flushing = false;
    if (flushBeside)
        startFlush();
    else
        flushNow();
}

void RequestGate::flushNow()
{
    if (m_unflushed.isEmpty() && m_commitTicket == m_flushedTicket)
        return;
    bool ok = true;
    const QStringList files = m_unflushedFiles;
    for (const QString& file : files)
        ok = RecordSet::syncLogFile(file) && ok;
    if (m_readingsUnflushed != 0 && !m_readingFile.sync())
        qCWarning(lcGate, "the received-data file could not be synced: its readings are not confirmed");
    settleFlushed(m_commitTicket, ok);
    if (ok) {
        for (const QString& file : files)
            RecordSet::checkpointLog(file);
    }
}

void RequestGate::startFlush()
{
    if (m_flushRunning)
        return;
    const bool logs = m_commitTicket != m_flushedTicket;
    RFReadingSync readings;
    if (m_readingsUnflushed != 0)
        readings = m_readingFile.beginSync();
    if (!logs && readings.empty()) {
        // The readings that wait may be settled already: the file was closed, and synced, meanwhile.
        if (m_readingsUnflushed != 0)
            settleFlushed(0, true);
        return;
    }
    if (!m_syncer)
        m_syncer = std::make_unique<LogSyncer>();
    m_flushRunning = true;
    const quint64 epoch = m_flushEpoch;
    const quint64 ticket = logs ? m_commitTicket : 0;
    const quint64 lines = readings.lines();
    m_syncer->flush(logs ? m_unflushedFiles : QStringList(), std::move(readings),
                    [this, epoch, ticket, lines](bool logsOk, bool readingsOk) {
                        QMetaObject::invokeMethod(
                            this, [=, this] { flushFinished(epoch, ticket, logsOk, lines, readingsOk); },
                            Qt::QueuedConnection);
                    });
}

void RequestGate::flushFinished(quint64 epoch, quint64 ticket, bool ok, quint64 lines, bool readingsOk)
{
    // What the sync found holds for the file whatever the gate has been through meanwhile.
    if (lines != 0) {
        m_readingFile.endSync(lines, readingsOk);
        if (!readingsOk)
            qCWarning(lcGate, "the received-data file could not be synced: its readings are not confirmed");
    }
    if (epoch != m_flushEpoch)
        return;
    m_flushRunning = false;
    settleFlushed(ticket, ok);
    drainReady();
    // The commits and readings made while the disk worked share the next flush, and so do those
    // of this turn: it starts at the turn's end.
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

void RequestGate::settleFlushed(quint64 ticket, bool ok)
{
    if (ok && ticket > m_flushedTicket)
        m_flushedTicket = ticket;
    if (!ok)
        qCWarning(lcGate, "the database log could not be put on the disk: its writes are not confirmed");
    bool answered = false;
    QList<Waiting> waiting = std::exchange(m_unflushed, {});
    m_readingsUnflushed = 0;
    for (Waiting& w : waiting) {
        bool stored = ok;
        if (w.kind == Kind::Reading) {
            // Whichever sync put its line on the disk, or gave it up.
            stored = m_readingFile.lineOnDisk(w.line);
            if (!stored && !m_readingFile.lineGivenUp(w.line)) {
                m_unflushed.append(w);
                ++m_readingsUnflushed;
                continue;
            }
        } else if (w.flushTicket > ticket) {
            m_unflushed.append(w);
            continue;
        }
        if (!stillThere(w.slot, w.generation))
            continue;
        if (stored) {
            send(w.slot, w.reply);
            ++m_batchedReplies;
            answered = true;
        }
        // Not on the disk: nobody hears of it; the terminal asks again.
        release(w.slot);
    }
    if (!ok && ticket == m_commitTicket)
        m_flushedTicket = ticket; // given up: the next flush starts afresh
    if (m_commitTicket == m_flushedTicket)
        m_unflushedFiles.clear();
    if (answered)
        armRefreshTimer();
}

void RequestGate::fail(Waiting& waiting, bool serverGone)
{
    // A lookup whose connection broke is answered as while the server is away: with nothing.
    if (waiting.kind == Kind::Query && (serverGone || m_manager.databaseLost()))
        waiting.reply = replyText(QLatin1Char('D'), waiting.L, waiting.F, QString());
    else if (waiting.kind == Kind::Query || waiting.kind == Kind::Reading)
        waiting.dropped = true;
    else
        waiting.reply = replyText(letterOf(waiting.kind), waiting.L, waiting.F, QStringLiteral("NG"));
}

void RequestGate::endTransaction(quint64 transaction, bool committed, qint64 number, const QString& description)
{
    if (committed) {
        // Tied to this commit from now on: a reply left from another transaction cannot pass.
        for (Waiting& waiting : m_batch) {
            if (waiting.transaction == transaction)
                waiting.transaction = 0;
        }
        return;
    }
    const DbError error(number, description);
    // A server that went away ends its transactions without a fault of the program's.
    // The driver may fail the commit with any message before the manager has noticed the loss.
    const RecordSet& rs = m_manager.recordset();
    const bool serverGone =
        number == DbError::ConnectionLost || m_manager.databaseLost() || (rs.isOpen() && rs.connectionBroken());
    int writes = 0;
    for (Waiting& waiting : m_batch) {
        if (waiting.transaction != transaction)
            continue;
        if (waiting.kind == Kind::Update || waiting.kind == Kind::Insert) {
            ++writes;
            // An error the update and insert procedures would log themselves.
            if (!error.isRecoverable() && number != DbError::ConnectionClosed && !serverGone)
                Q_EMIT m_events.failed(QStringLiteral("DataArrival"), procedureOf(waiting.kind, waiting.L), number,
                                       description);
        }
        // Nothing of the transaction is stored: its writes are refused, and its lookups, which may
        // have shown what is gone, are dropped like any failing request.
        fail(waiting, serverGone);
        waiting.transaction = 0;
    }
    qCWarning(lcGate, "a transaction was not committed, %d writes waiting for it refused: %s", writes,
              qPrintable(description));
    if (transaction == m_transaction) {
        m_transaction = 0;
        m_written = false;
    }
    Q_EMIT m_manager.tableReset();
}

void RequestGate::send(int slot, const QString& reply)
{
    m_link.SendCommand(slot, reply);
    // Out now, not at the next turn of the loop.
    if (QAbstractSocket* socket = m_link.socket(slot))
        socket->flush();
}

void RequestGate::armRefreshTimer()
{
    Q_EMIT m_events.tablesTouched();
}

void RequestGate::release(int slot)
{
    if (!validSlot(slot))
        return;
    SlotState& state = m_slots[slot];
    state.held = false;
    if (!state.queue.isEmpty())
        m_ready.enqueue(slot);
}

void RequestGate::drainReady()
{
    if (m_current != 0 || m_draining || m_retrying)
        return;
    m_draining = true;
    while (!m_ready.isEmpty()) {
        const int slot = m_ready.dequeue();
        SlotState& state = m_slots[slot];
        while (!state.held && !state.queue.isEmpty()) {
            const QString request = state.queue.dequeue();
            state.queuedBytes -= heldBytes(request);
            dispatch(slot, request);
        }
    }
    m_draining = false;
}

void RequestGate::terminalClosed(int slot)
{
    if (!validSlot(slot))
        return;
    // What the terminal sent ahead goes with it, and its waiting replies find nobody.
    SlotState& state = m_slots[slot];
    state.held = false;
    state.queue.clear();
    state.queuedBytes = 0;
    ++state.generation;
}

bool RequestGate::stillThere(int slot, quint64 generation) const
{
    return validSlot(slot) && m_slots[slot].generation == generation;
}
