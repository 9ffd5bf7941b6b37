#pragma once

#include "requests/Parse.h"
#include "requests/RequestEvents.h"
#include "requests/RequestLimits.h"
#include "requests/RequestWarnings.h"

#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class DbError;
class Link;
class LogSyncer;
class RFManager;
class RFReadingEvents;
class RFReadingFile;
struct Records;

// Stands between the terminal link and the request parser. It keeps each terminal's requests in
// order while one of its replies waits, and groups the database writes of one turn of the event
// loop, from any number of terminals, into one transaction: one commit and one flush to disk, and
// only then the replies, so that a terminal hears "OK" only for what is stored. The RF readings of
// a turn are put on the disk the same way, with one sync of the received-data file beside the
// event loop, and each reply goes out once a sync that covers its line has finished.
//
// Each reply is tied to the transaction its request worked in: when that transaction ends in any
// other way than the gate's commit (the database rolled it back by itself), its writes are answered
// "NG" and its lookups dropped. One request's failing write never takes the others of its turn
// along (a savepoint per write where the engine needs one).
class RequestGate : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Query, Update, Insert, Reading };

    // The gate of link's requests; it answers through link. It works on the manager's record set
    // (its turns' transactions, its commits). Readings are taken while reading says so, into
    // readingFile, whose syncs the gate runs. The requests read and change records.
    RequestGate(Link& link, RFManager& manager, RFReadingEvents& reading, RFReadingFile& readingFile, Records& records);
    ~RequestGate() override;

    RFManager& manager() const { return m_manager; }
    Records& records() const { return m_records; }

    // Makes the gate the link's request handler, with Parse behind it.
    void install();
    // Nothing held, no batch, no warning counted, counters zero (tests; the link is reset on its
    // own).
    void reset();

    // What the request handling tells those who show it.
    RequestEvents& events() { return m_events; }
    // The procedures behind the parser (a test may replace them; reset() does not restore them).
    RequestProcedures& procedures() { return m_procedures; }

    // The link's request handler.
    void handle(int slot, const QString& request);

    // True while the gate hands a request of a terminal to the parser: its reply may wait.
    bool answering() const { return m_current > 0; }
    // Writes are waiting for their commit.
    bool batchOpen() const;
    // Before the reads of the request in hand: the requests of one turn share one transaction, so
    // the database file is locked once per turn rather than once per statement. Does nothing when
    // not answering.
    void beginRead();
    // Before a write of the request in hand: joins the open batch or opens one on the manager's
    // record set. Does nothing when not answering; the record set then commits each write at once.
    void beginWrite();
    // A write of the request in hand failed. When the database ended the whole transaction with it
    // (SQLite on a full disk or an I/O error), the writes that waited for that transaction are
    // refused now, and the cause is logged.
    void writeFailed(const DbError& error);
    // Commits the open batch, puts it on the disk and sends the replies that waited for it; then
    // the requests that waited for those replies run.
    void flush();
    // Commits the open batch, puts it on the disk and sends the replies that waited for it, and
    // runs nothing else: before the manager's record set is reopened, in the middle of a request
    // or a retry.
    void commit();

    // The reply of the request in hand comes later, from whoever holds the ticket (the keyed road's
    // callback, once the server has answered and, for a write, committed): the procedure answers
    // nothing itself (RequestResult::none()), and the terminal's later requests wait for that reply.
    struct Held
    {
        int slot = 0;
        quint64 generation = 0;
    };
    Held holdReply();
    // Sends a held reply (nothing when its terminal has gone) and lets the terminal's next request
    // run.
    void sendHeld(const Held& held, const QString& reply);
    // A held update met a busy row and waits before trying again (the recovery of the keyed road).
    void recoveryBegan(const Held& held);

    // Figures for the tests and the benchmarks.
    quint64 commits() const { return m_commits; }
    quint64 batchedReplies() const { return m_batchedReplies; }
    quint64 recoveries() const { return m_recoveryCount; }

Q_SIGNALS:
    // An update began its recovery wait.
    void recoveryStarted(int slot);

private:
    struct Waiting
    {
        int slot = 0;
        Kind kind = Kind::Query;
        int L = 0;
        int F = 0;
        QString reply;
        quint64 generation = 0; // the terminal's connection in the slot
        quint64 transaction = 0; // the gate's transaction the request worked in, 0 for none
        quint64 request = 0;
        quint64 line = 0; // a reading: its line among those written
        quint64 flushTicket = 0; // committed: the commit whose flush to disk it waits for
        bool dropped = false;
    };
    struct Recovery
    {
        int slot = 0;
        int L = 0;
        int F = 0;
        std::function<QString()> retry;
        quint64 generation = 0;
        QTimer* timer = nullptr;
    };
    struct SlotState
    {
        bool held = false; // one of its replies waits; later requests queue
        QQueue<QString> queue;
        qint64 queuedBytes = 0;
        // Counts the terminals that left the slot: a reply is for the connection it was made for.
        quint64 generation = 0;
    };

    // Sends what Parse made of the request of slot, or keeps it as its result says.
    void answer(int slot, Reply& reply);
    // The reply of the request in hand goes out once the batch has committed.
    void replyAfterCommit(Kind kind, int L, int F, const QString& reply);
    // The reply of the RF reading in hand goes out once its line is on the disk.
    void replyAfterSync(int F, const QString& reply);
    // The update in hand met a busy or changed row: after the recovery wait retry runs, with the
    // batch committed before it, and its result ("OK" or "NG") goes out.
    void retryAfterWait(int L, int F, std::function<QString()> retry);
    // The end of a turn of the event loop: commits the batch; the flush of its writes to the disk
    // runs beside the loop, and their replies go out when it is done.
    void endOfTurn();
    void commitBatch(bool flushBeside);
    void flushNow();
    void startFlush();
    // ticket 0: the job flushed no log; lines 0: it synced no readings.
    void flushFinished(quint64 epoch, quint64 ticket, bool ok, quint64 lines, bool readingsOk);
    // Answers what the flush of commit ticket put on the disk (0: no commit) and the readings
    // whose lines are on the disk; drops what failed.
    void settleFlushed(quint64 ticket, bool ok);
    void endTransaction(quint64 transaction, bool committed, qint64 number, const QString& description);
    void settleRequest(quint64 request);
    // serverGone: the database server went away under it (a lookup is then answered empty).
    void fail(Waiting& waiting, bool serverGone = false);
    void dispatch(int slot, const QString& request);
    void release(int slot);
    void drainReady();
    void send(int slot, const QString& reply);
    void armRefreshTimer();
    void terminalClosed(int slot);
    bool stillThere(int slot, quint64 generation) const;
    void runRecovery(Recovery* recovery);

    Link& m_link;
    RFManager& m_manager;
    RFReadingEvents& m_reading;
    RFReadingFile& m_readingFile;
    Records& m_records;
    RequestEvents m_events;
    RequestWarnings m_warnings;
    RequestProcedures m_procedures = RequestProcedures::standard();
    std::array<SlotState, 101> m_slots;
    QList<Waiting> m_batch;
    // Committed but not on the disk yet: these wait for the flush of the log files below, and the
    // readings among them for a sync of the received-data file.
    QList<Waiting> m_unflushed;
    qsizetype m_readingsUnflushed = 0;
    QStringList m_unflushedFiles;
    quint64 m_commitTicket = 0; // commits whose flush to disk is left to the gate
    quint64 m_flushedTicket = 0; // the last of them known to be on the disk
    quint64 m_flushEpoch = 0; // bumped by reset(): a flush begun before it answers nobody
    bool m_flushRunning = false;
    std::unique_ptr<LogSyncer> m_syncer;
    QList<Recovery*> m_retries;
    QQueue<int> m_ready;
    QTimer m_commitTimer;
    int m_current = 0;
    quint64 m_currentGeneration = 0;
    quint64 m_currentRequest = 0;
    quint64 m_requests = 0;
    // The gate's open transaction on the manager's record set, 0 when none.
    quint64 m_transaction = 0;
    quint64 m_transactions = 0;
    bool m_deferredNow = false;
    bool m_written = false; // the open transaction holds writes
    bool m_flushing = false;
    bool m_draining = false;
    bool m_retrying = false; // an update's retry runs: no other terminal's request runs meanwhile
    bool m_installed = false;
    quint64 m_commits = 0;
    quint64 m_batchedReplies = 0;
    quint64 m_recoveryCount = 0;
};
