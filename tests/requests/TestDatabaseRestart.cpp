#include "PrivatePgServer.h"
#include "RequestFixture.h"

#include "database/Database.h"
#include "database/DbTestSupport.h"
#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "shell/ErrorLog.h"
#include "requests/RequestGate.h"
#include "template/Records.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

// The database server restarts in the middle of a shift: a PostgreSQL server of the test's own is
// stopped and started again while terminals send updates and lookups over real sockets.
class TestDatabaseRestart : public QObject
{
    Q_OBJECT

    enum class Phase { Up, Stopping, Down, Starting, Back };

    // One terminal that keeps one request in flight, sending the next as soon as a reply came.
    struct Terminal
    {
        std::unique_ptr<TerminalClient> client;
        QByteArray request;
        QByteArray received;
        bool waiting = false;
        Phase sentIn = Phase::Up;
        int confirmed = 0;
        std::array<int, 5> replies{};
        std::array<int, 5> ok{};
        QStringList faults;
    };

    QTemporaryDir m_scratch;
    PrivatePgServer m_server;
    QString m_database;
    QString m_connectionString;
    std::unique_ptr<RequestFixture> m_fixture;
    std::vector<Terminal> m_terminals;
    Phase m_phase = Phase::Up;

    // Sends what is due and takes the replies that came.
    void pump()
    {
        for (Terminal& t : m_terminals) {
            t.received += t.client->socket.readAll();
            qsizetype end;
            while ((end = t.received.indexOf('\r')) >= 0) {
                const QByteArray reply = t.received.left(end);
                t.received.remove(0, end + 1);
                take(t, reply);
            }
            if (!t.waiting && m_phase != Phase::Back) {
                t.client->send(t.request + '\r');
                t.waiting = true;
                t.sentIn = m_phase;
            }
        }
    }

    void take(Terminal& t, const QByteArray& reply)
    {
        t.waiting = false;
        const int phase = int(t.sentIn);
        ++t.replies[size_t(phase)];
        const bool lookup = t.request.startsWith('Q');
        const bool good = lookup ? reply.size() > 3 : reply.endsWith("OK");
        if (good)
            ++t.ok[size_t(phase)];
        if (!lookup && good)
            ++t.confirmed;
        const QByteArray head = t.request.left(3);
        const QByteArray refused = lookup ? QByteArray(QByteArray("D") + head.mid(1)) : QByteArray(head + "NG");
        if (!good && reply != refused)
            t.faults
                << QStringLiteral("%1 answered %2").arg(QString::fromLatin1(t.request), QString::fromLatin1(reply));
        // While the server is down nothing can be confirmed or looked up.
        if (t.sentIn == Phase::Down && good)
            t.faults << QStringLiteral("%1 answered %2 while the server was down")
                            .arg(QString::fromLatin1(t.request), QString::fromLatin1(reply));
    }

    bool everyone(const std::function<bool(const Terminal&)>& done)
    {
        return std::all_of(m_terminals.begin(), m_terminals.end(), done);
    }

    bool pumpUntil(const std::function<bool()>& done, int patienceMs = 60000)
    {
        return QTest::qWaitFor(
            [&] {
                pump();
                return done();
            },
            patienceMs);
    }

    qint64 storedBig(const QString& code) { return ::storedBig(m_connectionString, code); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        // The terminals go on being served while the server stops and starts.
        m_server.whileWaiting = [this] { pump(); };
        QString why;
        QVERIFY2(m_server.start(m_scratch.filePath(QStringLiteral("pg")), &why), qPrintable(why));
    }

    void cleanupTestCase() { m_server.shutDown(); }

    void init()
    {
        m_database = DbTest::createPgDatabase(m_server.env());
        try {
            createLinkedItems(DbTest::pgConnectionString(m_server.env(), m_database), QStringLiteral("bigint"));
        } catch (const DbError& e) {
            QFAIL(qPrintable(QStringLiteral("statement refused: ") + e.description()));
        }
    }

    // The working state on the database through the given engine, the link on, four terminals.
    void serve(const QString& engine)
    {
        m_connectionString = m_server.connectionString(m_database, engine == QLatin1String("ODBC"));
        m_fixture = std::make_unique<RequestFixture>();
        // What ended the program, in the test's output.
        setFatalHandler([this](int exitCode) {
            qWarning("logged: %s", m_fixture->program().readFile(QStringLiteral("Error.lst")).constData());
            throw LoggedError{exitCode};
        });
        m_fixture->prepareRecords();
        // Adds to and subtracts from the ten-digit field: no cap is reached in a run.
        using namespace Items;
        Records& records = m_fixture->records();
        setForm(records, 2, 1, {{1, Code, 1}, {2, Big, 2}});
        setForm(records, 3, 1, {{1, Code, 1}, {2, Big, 3}});
        records.atf.ConnectionString = m_connectionString;
        records.atf.DatabaseType = 2;
        records.atf.DataLink = true;
        m_fixture->openManager();
        QVERIFY(m_fixture->program().manager().recordset().isOpen());
        QVERIFY(m_fixture->linkOn() != 0);
        m_phase = Phase::Up;
        m_terminals.clear();
        for (const char* request : {"U122001,1", "U121001,2", "U131002,1", "Q111001"}) {
            Terminal t;
            t.client = m_fixture->terminal(int(m_terminals.size()) + 1);
            QVERIFY(t.client);
            t.request = request;
            m_terminals.push_back(std::move(t));
        }
    }

    void cleanup()
    {
        m_terminals.clear();
        m_fixture.reset();
        if (!m_database.isEmpty())
            DbTest::dropPgDatabase(m_server.env(), m_database);
        m_database.clear();
    }

    // During the outage every request is refused at once, nothing ends the program, the server is
    // found again by itself within seconds, and every confirmed change is stored exactly once.
    void serverRestartsWhileTerminalsWork_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("PostgreSQL") << QStringLiteral("PostgreSQL");
        QTest::newRow("ODBC") << QStringLiteral("ODBC");
    }
    void serverRestartsWhileTerminalsWork()
    {
        QFETCH(QString, engine);
        serve(engine);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy availability(&m_fixture->program().manager(), &RFManager::databaseLostChanged);
        const qint64 start2001 = storedBig(QStringLiteral("2001"));
        const qint64 start1001 = storedBig(QStringLiteral("1001"));
        const qint64 start1002 = storedBig(QStringLiteral("1002"));

        QVERIFY(pumpUntil([&] { return everyone([](const Terminal& t) { return t.ok[int(Phase::Up)] >= 5; }); }));

        m_phase = Phase::Stopping;
        QVERIFY(m_server.stop());
        m_phase = Phase::Down;
        QVERIFY(
            pumpUntil([&] { return everyone([](const Terminal& t) { return t.replies[int(Phase::Down)] >= 5; }); }));
        QVERIFY(m_fixture->program().manager().databaseLost());

        m_phase = Phase::Starting;
        QVERIFY(m_server.startAgain());
        QElapsedTimer back;
        back.start();
        // Served again: a request sent from now on is confirmed (or looked up) for every terminal.
        const auto servedAgain = [&] {
            return everyone([](const Terminal& t) { return t.ok[int(Phase::Starting)] >= 1; });
        };
        QVERIFY2(pumpUntil(servedAgain, 30000), "the server was not found again");
        const qint64 recoveryMs = back.elapsed();
        // Let the last replies come; no new requests from now on.
        m_phase = Phase::Back;
        QVERIFY(pumpUntil([&] { return everyone([](const Terminal& t) { return !t.waiting; }); }));
        qInfo("served again %lld ms after the database server was up; %d refusals while it was down", recoveryMs,
              int(std::accumulate(m_terminals.begin(), m_terminals.end(), 0,
                                  [](int n, const Terminal& t) { return n + t.replies[int(Phase::Down)]; })));

        for (const Terminal& t : m_terminals)
            QVERIFY2(t.faults.isEmpty(), qPrintable(t.faults.join(QLatin1String("; "))));
        QVERIFY(!m_fixture->program().manager().databaseLost());
        QVERIFY(availability.size() >= 2);
        QCOMPARE(availability.first().at(0).toBool(), true);
        QCOMPARE(availability.last().at(0).toBool(), false);
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));

        QCOMPARE(storedBig(QStringLiteral("2001")), start2001 + m_terminals[0].confirmed);
        QCOMPARE(storedBig(QStringLiteral("1001")), start1001 + 2 * m_terminals[1].confirmed);
        QCOMPARE(storedBig(QStringLiteral("1002")), start1002 - m_terminals[2].confirmed);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseRestart)
#include "TestDatabaseRestart.moc"
