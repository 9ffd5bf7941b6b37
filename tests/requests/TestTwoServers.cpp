#include "RequestFixture.h"

#include "database/Database.h"
#include "database/DbTestSupport.h"
#include "database/RecordSet.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERRO_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FERRO_HAS_ASAN)
#define FERRO_HAS_ASAN 1
#endif
#ifndef FERRO_HAS_ASAN
#define FERRO_HAS_ASAN 0
#endif

#include <map>
#include <memory>
#include <vector>

// Two `ferrolink serve` processes, each with its own program folder and port, on one linked
// PostgreSQL database: terminals on both add to and subtract from the same records as fast as the
// servers answer. Every record ends at its start plus what was confirmed, and whatever was not
// confirmed was answered "NG".
class TestTwoServers : public QObject
{
    Q_OBJECT

    // One terminal: its requests in turn, one in flight, the next sent as soon as a reply comes.
    struct Terminal
    {
        std::unique_ptr<TerminalClient> client;
        QList<QByteArray> requests;
        int next = 0;
        QByteArray received;
        bool waiting = false;
        QElapsedTimer sentAt;
    };

    QHash<QString, QString> m_pg;
    QString m_database;
    QString m_connectionString;
    std::unique_ptr<RequestFixture> m_fixture;
    std::vector<std::unique_ptr<Terminal>> m_terminals;
    std::map<QString, qint64> m_confirmed; // per item code, the sum of confirmed changes
    int m_ok = 0;
    int m_refused = 0;
    int m_lookups = 0;
    qint64 m_slowestMs = 0;
    bool m_sending = true;
    QStringList m_faults;

    static constexpr qint64 StartValue = 1000000;
    // Every request is answered within this time, whatever the other server does to the same rows.
    // The sanitizer build runs both servers several times slower, so it gets more.
    static constexpr qint64 AnswerWithinMs = FERRO_HAS_ASAN ? 8000 : 2000;

    // The working state of the first program folder (forms 2 and 3 add to and subtract from Big on
    // the linked table), copied into the second, and a server on each with a port of its own.
    void startTwoServers(const QTemporaryDir& second, QProcess& serveA, QProcess& serveB, quint16& portA,
                         quint16& portB)
    {
        m_fixture = std::make_unique<RequestFixture>();
        m_fixture->prepareRecords();
        using namespace Items;
        Records& records = m_fixture->records();
        setForm(records, 2, 1, {{1, Code, 1}, {2, Big, 2}});
        setForm(records, 3, 1, {{1, Code, 1}, {2, Big, 3}});
        records.atf.ConnectionString = m_connectionString;
        records.atf.DatabaseType = 2;
        records.atf.DataLink = true;
        portA = freeLinkPort();
        m_fixture->saveWorkingState(portA);
        QVERIFY(second.isValid());
        QVERIFY(m_fixture->copyWorkingState(second.path()));
        portB = freeLinkPort();
        while (portB == portA)
            portB = freeLinkPort();
        QVERIFY(startServe(serveA, m_fixture->program().dir(), portA, {}, QProcess::ForwardedErrorChannel));
        QVERIFY(startServe(serveB, second.path(), portB, {}, QProcess::ForwardedErrorChannel));
    }

    // The change a request makes to its item when confirmed: "U12" adds, "U13" subtracts.
    static qint64 changeOf(const QByteArray& request)
    {
        const qint64 amount = request.mid(request.indexOf(',') + 1).toLongLong();
        return request.startsWith("U12") ? amount : -amount;
    }

    void sendNext(Terminal& t)
    {
        if (!m_sending || t.waiting)
            return;
        t.client->send(t.requests[t.next] + '\r');
        t.waiting = true;
        t.sentAt.start();
    }

    void takeReplies(Terminal& t)
    {
        t.received += t.client->socket.readAll();
        QByteArray reply;
        while (takeReply(t.received, reply)) {
            const QByteArray& request = t.requests[t.next];
            const QByteArray head = request.left(3);
            const qint64 tookMs = t.sentAt.elapsed();
            m_slowestMs = std::max(m_slowestMs, tookMs);
            if (tookMs > AnswerWithinMs)
                m_faults << QStringLiteral("%1 answered after %2 ms").arg(QString::fromLatin1(request)).arg(tookMs);
            if (request.startsWith('Q')) {
                // Every key asked for exists: "nothing found" is always wrong.
                if (!reply.startsWith(QByteArray("D11" + request.mid(3) + ",")))
                    m_faults << QStringLiteral("%1 answered %2")
                                    .arg(QString::fromLatin1(request), QString::fromLatin1(reply));
                ++m_lookups;
            } else if (reply == QByteArray(head + "OK")) {
                m_confirmed[QString::fromLatin1(request.mid(3, 4))] += changeOf(request);
                ++m_ok;
            } else if (reply == QByteArray(head + "NG")) {
                ++m_refused;
            } else {
                m_faults
                    << QStringLiteral("%1 answered %2").arg(QString::fromLatin1(request), QString::fromLatin1(reply));
            }
            t.waiting = false;
            t.next = (t.next + 1) % int(t.requests.size());
        }
        sendNext(t);
    }

    void addTerminal(quint16 port, int address, QList<QByteArray> requests)
    {
        auto t = std::make_unique<Terminal>();
        t->client = std::make_unique<TerminalClient>(QStringLiteral("127.0.0.%1").arg(address));
        QVERIFY(t->client->connectTo(port));
        t->requests = std::move(requests);
        Terminal* raw = t.get();
        connect(&t->client->socket, &QTcpSocket::readyRead, this, [this, raw] { takeReplies(*raw); });
        m_terminals.push_back(std::move(t));
    }

    qint64 storedBig(const QString& code) { return ::storedBig(m_connectionString, code); }

private Q_SLOTS:
    void init()
    {
        m_confirmed.clear();
        m_ok = m_refused = m_lookups = 0;
        m_slowestMs = 0;
        m_sending = true;
        m_faults.clear();
        QVERIFY2(QFile::exists(ferrolinkProgram()), "ferrolink is built beside the tests");
        QString why;
        m_pg = DbTest::pgEnv(&why);
        if (m_pg.isEmpty()) {
            if (DbTest::pgRequired())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        m_database = DbTest::createPgDatabase(m_pg);
        m_connectionString = DbTest::pgConnectionString(m_pg, m_database);
        try {
            createLinkedItems(m_connectionString, QStringLiteral("bigint"), StartValue);
        } catch (const DbError& e) {
            QFAIL(qPrintable(QStringLiteral("statement refused: ") + e.description()));
        }
    }

    void cleanup()
    {
        m_terminals.clear();
        m_fixture.reset();
        if (!m_database.isEmpty())
            DbTest::dropPgDatabase(m_pg, m_database);
        m_database.clear();
    }

    // Two servers with ten terminals each on five hot rows: adds, subtracts and lookups as fast as
    // the servers answer. Every request is answered, no lookup of a row that exists answers "nothing
    // found", and every confirmed change is in the table exactly once.
    void hotRowsFromTwoServers()
    {
        addHotRows(m_connectionString, StartValue);
        QTemporaryDir second;
        QProcess serveA, serveB;
        quint16 portA = 0;
        quint16 portB = 0;
        startTwoServers(second, serveA, serveB, portA, portB);
        if (QTest::currentTestFailed())
            return;

        // Each terminal walks the hot rows in its own order: add, look up, subtract.
        QList<QByteArray> work;
        for (const QString& code : hotCodes()) {
            const QByteArray key = code.toLatin1();
            work << "U12" + key + ",3"
                 << "Q11" + key << "U13" + key + ",2";
        }
        for (int i = 0; i < 20; ++i) {
            const int from = (i * 3) % int(work.size());
            addTerminal(i < 10 ? portA : portB, 2 + i, work.mid(from) + work.mid(0, from));
        }
        for (auto& t : m_terminals)
            sendNext(*t);
        const int runMs = qEnvironmentVariableIsSet("FERRO_TWO_SERVERS_MS")
            ? qEnvironmentVariableIntValue("FERRO_TWO_SERVERS_MS")
            : 10000;
        QTest::qWait(runMs);
        m_sending = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::none_of(m_terminals.begin(), m_terminals.end(), [](const auto& t) { return t->waiting; });
            },
            NetworkPatienceMs));
        QCOMPARE(serveA.state(), QProcess::Running);
        QCOMPARE(serveB.state(), QProcess::Running);
        ::kill(pid_t(serveA.processId()), SIGTERM);
        ::kill(pid_t(serveB.processId()), SIGTERM);
        QVERIFY(serveA.waitForFinished(NetworkPatienceMs) && serveB.waitForFinished(NetworkPatienceMs));
        qInfo("%d changes confirmed, %d refused, %d lookups in %d ms on two servers; slowest answer %lld ms", m_ok,
              m_refused, m_lookups, runMs, m_slowestMs);

        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.mid(0, 20).join(QLatin1String("; "))));
        QVERIFY(m_ok > 0);
        QVERIFY(m_lookups > 0);
        for (const QString& code : hotCodes())
            QCOMPARE(storedBig(code), StartValue + m_confirmed[code]);
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
        QVERIFY(!QFile::exists(second.filePath(QStringLiteral("Error.lst"))));
    }

    void addsAndSubtractsFromTwoServers()
    {
        QTemporaryDir second;
        QProcess serveA, serveB;
        quint16 portA = 0;
        quint16 portB = 0;
        startTwoServers(second, serveA, serveB, portA, portB);
        if (QTest::currentTestFailed())
            return;

        // Three terminals on each server, each working on both items in its own order.
        const QList<QByteArray> work = {"U121001,1", "U131002,2", "U121002,3", "U131001,1", "U122001,5", "U132001,4"};
        for (int i = 0; i < 6; ++i) {
            QList<QByteArray> mine = work.mid(i) + work.mid(0, i);
            addTerminal(i < 3 ? portA : portB, 2 + i, mine);
        }
        for (auto& t : m_terminals)
            sendNext(*t);
        const int runMs = qEnvironmentVariableIsSet("FERRO_TWO_SERVERS_MS")
            ? qEnvironmentVariableIntValue("FERRO_TWO_SERVERS_MS")
            : 10000;
        QTest::qWait(runMs);
        m_sending = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::none_of(m_terminals.begin(), m_terminals.end(), [](const auto& t) { return t->waiting; });
            },
            NetworkPatienceMs));
        // Both still serve (and have a process id to signal).
        QCOMPARE(serveA.state(), QProcess::Running);
        QCOMPARE(serveB.state(), QProcess::Running);
        ::kill(pid_t(serveA.processId()), SIGTERM);
        ::kill(pid_t(serveB.processId()), SIGTERM);
        QVERIFY(serveA.waitForFinished(NetworkPatienceMs) && serveB.waitForFinished(NetworkPatienceMs));
        QCOMPARE(serveA.exitCode(), 0);
        QCOMPARE(serveB.exitCode(), 0);
        qInfo("%d changes confirmed and %d refused in %d ms on two servers", m_ok, m_refused, runMs);

        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(QLatin1String("; "))));
        QVERIFY(m_ok > 0);
        for (const char* code : {"1001", "1002", "2001"}) {
            const QString c = QString::fromLatin1(code);
            QCOMPARE(storedBig(c), StartValue + m_confirmed[c]);
        }
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
        QVERIFY(!QFile::exists(second.filePath(QStringLiteral("Error.lst"))));
    }
};

QTEST_GUILESS_MAIN(TestTwoServers)
#include "TestTwoServers.moc"
