#include "requests/RequestGate.h"

#include "database/Database.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "requests/Parse.h"
#include "shell/ErrorLog.h"
#include "shell/MainWindowState.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QTcpSocket>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcGate, "ferrolink.requests", QtInfoMsg)

namespace {

QString letterOf(RequestGate::Kind kind)
{
    switch (kind) {
    case RequestGate::Kind::Query:
        return QStringLiteral("D");
    case RequestGate::Kind::Update:
        return QStringLiteral("U");
    case RequestGate::Kind::Insert:
        return QStringLiteral("I");
    }
    return QString();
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
    }
    return QString();
}

bool validSlot(int slot)
{
    return slot >= 1 && slot <= LinkLimits::MaxSlots;
}

} // namespace

RequestGate::RequestGate()
{
    // Zero: the batch commits as soon as the events already waiting have been handled.
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(0);
    connect(&m_commitTimer, &QTimer::timeout, this, &RequestGate::flush);
}

void RequestGate::install()
{
    terminalLink().setRequestHandler([this](int slot, const QString& request) { handle(slot, request); });
    if (m_installed)
        return;
    m_installed = true;
    connect(&terminalLink(), &Link::terminalClosed, this, &RequestGate::terminalClosed);
    // The end of a turn of the event loop: whatever arrived in it has been handled. The zero timer
    // covers loops that never wait (processEvents without waiting does not announce it).
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &RequestGate::flush);
}

void RequestGate::reset()
{
    m_commitTimer.stop();
    RecordSet& rs = ManagerRecordset();
    if (rs.isOpen() && rs.inTransaction())
        rs.rollbackTransaction();
    m_batch.clear();
    for (Recovery* recovery : std::as_const(m_retries)) {
        delete recovery->timer;
        delete recovery;
    }
    m_retries.clear();
    for (SlotState& state : m_slots) {
        state.held = false;
        state.queue.clear();
        ++state.generation;
    }
    m_ready.clear();
    m_current = 0;
    m_deferredNow = false;
    m_written = false;
    m_flushing = false;
    m_draining = false;
    m_commits = m_batchedReplies = m_recoveryCount = 0;
}

void RequestGate::handle(int slot, const QString& request)
{
    if (!validSlot(slot)) {
        Parse(slot, request);
        return;
    }
    SlotState& state = m_slots[slot];
    if (state.held || !state.queue.isEmpty()) {
        if (state.queue.size() >= RequestLimits::HeldRequestCap) {
            qCWarning(lcGate, "closed slot %d: more than %d requests sent ahead of a reply", slot,
                      RequestLimits::HeldRequestCap);
            terminalLink().sckConnect_Close(slot);
            return;
        }
        state.queue.enqueue(request);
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
    const bool outerDeferred = std::exchange(m_deferredNow, false);
    Parse(slot, request);
    if (m_deferredNow && stillThere(slot, generation))
        m_slots[slot].held = true;
    m_current = outer;
    m_currentGeneration = outerGeneration;
    m_deferredNow = outerDeferred;
}

bool RequestGate::batchOpen() const
{
    return m_written || !m_batch.isEmpty();
}

void RequestGate::beginRead()
{
    if (!answering())
        return;
    RecordSet& rs = ManagerRecordset();
    if (!rs.isOpen())
        return;
    if (!rs.inTransaction())
        rs.beginTransaction();
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

void RequestGate::beginWrite()
{
    if (!answering())
        return;
    beginRead();
    m_written = true;
}

void RequestGate::replyAfterCommit(Kind kind, int L, int F, const QString& reply)
{
    Q_ASSERT(answering());
    m_batch.append({m_current, kind, L, F, reply, m_currentGeneration, false});
    m_deferredNow = true;
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
    throw ReplyDeferred();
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
    throw ReplyDeferred();
}

void RequestGate::runRecovery(Recovery* recovery)
{
    m_retries.removeOne(recovery);
    recovery->timer->deleteLater();
    const std::unique_ptr<Recovery> owned(recovery);
    // A terminal that has gone gets nothing written on its behalf: it will ask again.
    if (!stillThere(recovery->slot, recovery->generation))
        return;
    // The retry commits on its own, after whatever the batch holds.
    commitBatch();
    const int outer = std::exchange(m_current, 0);
    const QString result = recovery->retry();
    m_current = outer;
    send(recovery->slot, QStringLiteral("U") + QString::number(recovery->L) + QString::number(recovery->F) + result
                             + QLatin1Char('\r'));
    armRefreshTimer();
    release(recovery->slot);
    drainReady();
}

void RequestGate::flush()
{
    commitBatch();
    drainReady();
}

void RequestGate::commitBatch()
{
    if (m_flushing)
        return;
    RecordSet& rs = ManagerRecordset();
    const bool open = rs.isOpen() && rs.inTransaction();
    if (!open && m_batch.isEmpty() && !m_written)
        return;
    m_flushing = true;
    m_commitTimer.stop();
    QList<Waiting> batch = std::exchange(m_batch, {});
    const bool wrote = std::exchange(m_written, false);
    if (open) {
        try {
            rs.commitTransaction();
            if (wrote)
                ++m_commits;
        } catch (const DbError& error) {
            failBatch(batch, error.number(), error.description());
        }
    } else if (wrote) {
        // The record set was closed under the batch, which took its writes with it.
        failBatch(batch, DbError::ConnectionClosed, QStringLiteral("The record set was closed before its changes were committed."));
    }
    bool answered = false;
    for (const Waiting& waiting : std::as_const(batch)) {
        if (waiting.dropped || !stillThere(waiting.slot, waiting.generation))
            continue;
        send(waiting.slot, waiting.reply);
        ++m_batchedReplies;
        release(waiting.slot);
        answered = true;
    }
    if (answered)
        armRefreshTimer();
    m_flushing = false;
}

void RequestGate::failBatch(QList<Waiting>& batch, qint64 number, const QString& description)
{
    const DbError error(number, description);
    if (!error.isRecoverable() && number != DbError::ConnectionClosed) {
        // An error the update and insert procedures would log themselves.
        for (const Waiting& waiting : std::as_const(batch)) {
            if (waiting.kind != Kind::Query)
                LogError(QStringLiteral("DataArrival"), procedureOf(waiting.kind, waiting.L), number, description);
        }
    }
    qCWarning(lcGate, "a batch of %lld replies was not committed: %s", qlonglong(batch.size()), qPrintable(description));
    // Nothing of the batch is stored: its writes are refused, and its lookups, which may have
    // shown what is gone, are dropped like any failing request.
    for (Waiting& waiting : batch) {
        if (waiting.kind == Kind::Query)
            waiting.dropped = true;
        else
            waiting.reply = letterOf(waiting.kind) + QString::number(waiting.L) + QString::number(waiting.F)
                + QStringLiteral("NG\r");
    }
    RecordSet& rs = ManagerRecordset();
    try {
        if (rs.isOpen())
            rs.requery();
        Q_EMIT rfManager().tableReset();
    } catch (const DbError&) {
        // The view is read again at the next refresh.
    }
}

void RequestGate::send(int slot, const QString& reply)
{
    Link& link = terminalLink();
    link.SendCommand(slot, reply);
    // Out now, not at the next turn of the loop.
    if (QTcpSocket* socket = link.socket(slot))
        socket->flush();
}

void RequestGate::armRefreshTimer()
{
    QTimer& timer = mainWindow().tmrRFManager;
    timer.setInterval(RequestLimits::RefreshDelayMs);
    timer.start();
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
    if (m_current != 0 || m_draining)
        return;
    m_draining = true;
    while (!m_ready.isEmpty()) {
        const int slot = m_ready.dequeue();
        SlotState& state = m_slots[slot];
        while (!state.held && !state.queue.isEmpty())
            dispatch(slot, state.queue.dequeue());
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
    ++state.generation;
}

bool RequestGate::stillThere(int slot, quint64 generation) const
{
    return validSlot(slot) && m_slots[slot].generation == generation;
}

RequestGate& requestGate()
{
    // Lives for the whole run, like the link it serves.
    static RequestGate* gate = new RequestGate;
    return *gate;
}

void installRequestGate()
{
    requestGate().install();
}
