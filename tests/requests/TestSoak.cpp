#include "RequestFixture.h"

#include "template/Records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <signal.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERRO_HAS_ASAN 1
#endif
#endif
#ifndef FERRO_HAS_ASAN
#define FERRO_HAS_ASAN 0
#endif

#include <map>
#include <memory>
#include <set>
#include <vector>

// A shift compressed: a hundred terminals on `ferrolink serve` send lookups, updates and readings,
// drop their connections at random points (in the middle of a request, before the reply) and come
// back from the same or another address. Afterwards every confirmed update and reading is stored
// exactly once, no reply reached another terminal than the one that asked, and the server's memory
// and open descriptors are back where they were. FERRO_SOAK_SECONDS sets the length (60 by default).
class TestSoak : public QObject
{
    Q_OBJECT

    static constexpr int Terminals = 100;
    // Each update adds this to the shared counter.
    static constexpr qint64 Step = 1;
    // What the server's memory may stay above its warm baseline once every terminal is gone: glibc
    // keeps freed blocks in its arenas (one per thread that allocated) instead of returning them,
    // and the database's page cache may still grow by what the soak's writes added. A leak of a
    // hundred bytes per request would pass it within the default minute (a few hundred thousand
    // requests).
    static constexpr qint64 MemorySlackKb = 16 * 1024;

    enum class Kind { Lookup, Update, Reading };

    struct Terminal
    {
        int id = 0;
        QTcpSocket* socket = nullptr;
        QByteArray received;
        Kind kind = Kind::Lookup;
        QByteArray request;
        bool waiting = false;
        int sequence = 0;
        bool onOtherAddress = false;
    };

    std::unique_ptr<RequestFixture> m_fixture;
    QProcess m_serve;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<Terminal>> m_terminals;
    QRandomGenerator m_random{20261216};
    bool m_running = true;

    // Tallies.
    qint64 m_confirmedUpdates = 0;
    qint64 m_unansweredUpdates = 0; // sent whole, connection dropped before the reply
    std::set<QByteArray> m_confirmedReadings;
    std::set<QByteArray> m_unansweredReadings;
    qint64 m_lookups = 0;
    qint64 m_requests = 0;
    qint64 m_connects = 0;
    qint64 m_cutRequests = 0;
    QStringList m_faults;

    static QByteArray code(int id) { return QByteArray("T") + QByteArray::number(id).rightJustified(3, '0'); }
    static QByteArray name(int id) { return QByteArray("N") + QByteArray::number(id).rightJustified(3, '0'); }

    QString addressOf(const Terminal& t) const
    {
        return t.onOtherAddress ? QStringLiteral("127.0.1.%1").arg(t.id + 2)
                                : QStringLiteral("127.0.0.%1").arg(t.id + 2);
    }

    qint64 serverMemoryKb() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_serve.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }

    int serverDescriptors() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(m_serve.processId()))
                       .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                       .size());
    }

    void connectTerminal(Terminal& t)
    {
        if (!m_running)
            return;
        if (t.socket)
            t.socket->deleteLater();
        t.socket = new QTcpSocket(this);
        t.received.clear();
        t.waiting = false;
        QTcpSocket* socket = t.socket;
        connect(socket, &QTcpSocket::connected, this, [this, &t, socket] {
            if (socket == t.socket) {
                ++m_connects;
                act(t);
            }
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, &t, socket] {
            if (socket == t.socket)
                takeReplies(t);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, &t, socket] {
            if (socket == t.socket)
                dropped(t);
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, &t, socket](QAbstractSocket::SocketError error) {
            if (socket == t.socket && error != QAbstractSocket::RemoteHostClosedError)
                dropped(t);
        });
        socket->bind(QHostAddress(addressOf(t)), 0);
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    }

    // The server closed the connection (a newer one from the same address, every slot taken) or
    // the connection failed: whatever was in flight is unanswered; come back a little later.
    void dropped(Terminal& t)
    {
        if (t.waiting)
            unanswered(t);
        t.waiting = false;
        QTcpSocket* socket = t.socket;
        t.socket = nullptr;
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        QTimer::singleShot(int(m_random.bounded(5, 50)), this, [this, &t] { connectTerminal(t); });
    }

    void unanswered(Terminal& t)
    {
        if (t.kind == Kind::Update)
            ++m_unansweredUpdates;
        else if (t.kind == Kind::Reading)
            m_unansweredReadings.insert(t.request.mid(3));
    }

    void prepare(Terminal& t)
    {
        const int dice = int(m_random.bounded(10));
        if (dice < 4) {
            t.kind = Kind::Lookup;
            t.request = "Q11" + code(t.id);
        } else if (dice < 7) {
            t.kind = Kind::Update;
            t.request = "U121001," + QByteArray::number(Step);
        } else {
            t.kind = Kind::Reading;
            t.request = "I45R" + QByteArray::number(t.id) + '-' + QByteArray::number(++t.sequence);
        }
    }

    void act(Terminal& t)
    {
        if (!m_running || !t.socket)
            return;
        prepare(t);
        const int dice = int(m_random.bounded(100));
        if (dice < 3) {
            // Cut in the middle of a request: the server must drop the fragment.
            ++m_cutRequests;
            t.socket->write(t.request.left(qsizetype(m_random.bounded(1, int(t.request.size())))));
            t.socket->flush();
            leave(t);
            return;
        }
        ++m_requests;
        t.socket->write(t.request + '\r');
        t.socket->flush();
        t.waiting = true;
        if (dice < 6) {
            // Gone before the reply: the request may or may not be done, it is never confirmed.
            unanswered(t);
            t.waiting = false;
            leave(t);
        }
    }

    // Leaves at once and comes back from the same address or the other one.
    void leave(Terminal& t)
    {
        QTcpSocket* socket = t.socket;
        t.socket = nullptr;
        socket->disconnect(this);
        if (m_random.bounded(2) == 0)
            socket->abort();
        else
            socket->disconnectFromHost();
        socket->deleteLater();
        t.onOtherAddress = m_random.bounded(2) == 0;
        QTimer::singleShot(int(m_random.bounded(1, 20)), this, [this, &t] { connectTerminal(t); });
    }

    void takeReplies(Terminal& t)
    {
        t.received += t.socket->readAll();
        QByteArray reply;
        while (takeReply(t.received, reply)) {
            if (!t.waiting) {
                m_faults
                    << QStringLiteral("terminal %1 got %2 without asking").arg(t.id).arg(QString::fromLatin1(reply));
                continue;
            }
            t.waiting = false;
            switch (t.kind) {
            case Kind::Lookup:
                ++m_lookups;
                if (reply != QByteArray("D11" + code(t.id) + ',' + name(t.id) + ','))
                    m_faults << QStringLiteral("terminal %1 asked %2 and got %3")
                                    .arg(t.id)
                                    .arg(QString::fromLatin1(t.request), QString::fromLatin1(reply));
                break;
            case Kind::Update:
                if (reply == "U12OK")
                    ++m_confirmedUpdates;
                else
                    m_faults << QStringLiteral("terminal %1 asked %2 and got %3")
                                    .arg(t.id)
                                    .arg(QString::fromLatin1(t.request), QString::fromLatin1(reply));
                break;
            case Kind::Reading:
                if (reply == "I45OK")
                    m_confirmedReadings.insert(t.request.mid(3));
                else
                    m_faults << QStringLiteral("terminal %1 sent %2 and got %3")
                                    .arg(t.id)
                                    .arg(QString::fromLatin1(t.request), QString::fromLatin1(reply));
                break;
            }
        }
        if (t.waiting || !t.socket)
            return;
        // Now and then a terminal goes off between requests and comes back.
        if (m_random.bounded(100) < 2)
            leave(t);
        else
            act(t);
    }

    bool waitQuiet()
    {
        return QTest::qWaitFor(
            [&] {
                return std::none_of(m_terminals.begin(), m_terminals.end(), [](const auto& t) { return t->waiting; });
            },
            NetworkPatienceMs);
    }

    void closeAll()
    {
        for (auto& t : m_terminals) {
            if (t->socket) {
                t->socket->disconnect(this);
                t->socket->disconnectFromHost();
                t->socket->deleteLater();
                t->socket = nullptr;
            }
        }
    }

private Q_SLOTS:
    void cleanup()
    {
        closeAll();
        m_terminals.clear();
        if (m_serve.state() != QProcess::NotRunning) {
            m_serve.kill();
            m_serve.waitForFinished();
        }
        m_fixture.reset();
    }

    void hundredTerminalsComeAndGo()
    {
        QVERIFY2(QFile::exists(ferrolinkProgram()), "ferrolink is built beside the tests");
        m_fixture = std::make_unique<RequestFixture>();
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        for (int id = 0; id < Terminals; ++id) {
            m_fixture->execute(
                QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty], [Price], [Big], [Flag], [Tag]) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {QString::fromLatin1(code(id)), QString::fromLatin1(name(id)), 0, 0.0, 0, 0, QString()});
        }
        using namespace Items;
        setForm(m_fixture->records(), 2, 1, {{1, Code, 1}, {2, Big, 2}});
        m_port = freeLinkPort();
        m_fixture->saveWorkingState(m_port);
        const qint64 startBig = m_fixture->stored("items", "Code", "1001", "Big").toLongLong();

        // The server's log (a line per connection) is read and dropped: thousands of lines.
        m_serve.setProcessChannelMode(QProcess::MergedChannels);
        m_serve.start(ferrolinkProgram(),
                      {QStringLiteral("serve"), QStringLiteral("--dir"), m_fixture->program().dir(),
                       QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--slots"),
                       QString::number(Terminals)});
        QVERIFY(m_serve.waitForStarted());
        QByteArray started;
        QVERIFY(QTest::qWaitFor(
            [&] {
                started += m_serve.readAllStandardOutput();
                return started.contains("listening on");
            },
            NetworkPatienceMs));
        connect(&m_serve, &QProcess::readyReadStandardOutput, this, [this] { m_serve.readAllStandardOutput(); });

        // Warm up: every terminal once in and out, every record read, one update and one reading
        // written, so that the caches, the database's files and the allocator's pools are as large
        // as they will get before the baseline is taken.
        const int idleDescriptors = serverDescriptors();
        for (int id = 0; id < Terminals; ++id) {
            auto t = std::make_unique<Terminal>();
            t->id = id;
            m_terminals.push_back(std::move(t));
        }
        {
            std::vector<std::unique_ptr<TerminalClient>> warm;
            for (int id = 0; id < Terminals; ++id) {
                warm.push_back(std::make_unique<TerminalClient>(QStringLiteral("127.0.0.%1").arg(id + 2)));
                QVERIFY(warm.back()->connectTo(m_port));
                warm.back()->send("Q11" + code(id) + '\r');
            }
            for (int id = 0; id < Terminals; ++id)
                QCOMPARE(warm[size_t(id)]->reply(), QByteArray("D11" + code(id) + ',' + name(id) + ",\r"));
            warm[0]->send("U121001," + QByteArray::number(Step) + '\r');
            QCOMPARE(warm[0]->reply(), QByteArray("U12OK\r"));
            ++m_confirmedUpdates;
            warm[0]->send("I45warm\r");
            QCOMPARE(warm[0]->reply(), QByteArray("I45OK\r"));
            m_confirmedReadings.insert("warm");
        }
        // Every warm-up connection closed again on the server's side.
        QVERIFY(QTest::qWaitFor([&] { return serverDescriptors() <= idleDescriptors + 2; }, NetworkPatienceMs));
        const int baseDescriptors = serverDescriptors();
        const qint64 baseMemory = serverMemoryKb();

        const int seconds =
            qEnvironmentVariableIsSet("FERRO_SOAK_SECONDS") ? qEnvironmentVariableIntValue("FERRO_SOAK_SECONDS") : 60;
        for (auto& t : m_terminals)
            connectTerminal(*t);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(seconds * 1000);
        m_running = false;
        QVERIFY(waitQuiet());
        closeAll();
        QVERIFY(m_serve.state() == QProcess::Running);

        // Back to the start: the descriptors exactly once every terminal is gone; the memory within
        // the allocator's slack: freed blocks stay in glibc's arenas rather than go back to the
        // system, so a few megabytes above the warm baseline is no leak, steady growth per request is.
        const bool descriptorsBack =
            QTest::qWaitFor([&] { return serverDescriptors() <= baseDescriptors; }, NetworkPatienceMs);
        const qint64 endMemory = serverMemoryKb();
        qInfo("%lld requests (%lld lookups, %lld updates and %zu readings confirmed), %lld connections, %lld cut "
              "requests, in %lld s; descriptors %d -> %d, memory %lld -> %lld kB",
              m_requests, m_lookups, m_confirmedUpdates, m_confirmedReadings.size(), m_connects, m_cutRequests,
              clock.elapsed() / 1000, baseDescriptors, serverDescriptors(), baseMemory, endMemory);
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.mid(0, 10).join(QLatin1String("; "))));
        QVERIFY(descriptorsBack);
#if !defined(__SANITIZE_ADDRESS__) && !FERRO_HAS_ASAN
        // (AddressSanitizer keeps freed memory in quarantine on purpose; its own leak check runs
        // at the server's exit instead.)
        QVERIFY2(endMemory - baseMemory < MemorySlackKb,
                 qPrintable(QStringLiteral("%1 kB more").arg(endMemory - baseMemory)));
#endif

        QCOMPARE(m_serve.state(), QProcess::Running);
        QCOMPARE(stopProcess(m_serve), 0);

        // Every confirmed update counted once; an unanswered one at most once.
        const qint64 big = m_fixture->stored("items", "Code", "1001", "Big").toLongLong();
        QVERIFY2(big >= startBig + m_confirmedUpdates * Step
                     && big <= startBig + (m_confirmedUpdates + m_unansweredUpdates) * Step,
                 qPrintable(QStringLiteral("%1 from %2 with %3 confirmed and %4 unanswered updates")
                                .arg(big)
                                .arg(startBig)
                                .arg(m_confirmedUpdates)
                                .arg(m_unansweredUpdates)));
        // Every confirmed reading exactly once in the file, nothing twice, nothing never sent.
        std::map<QByteArray, int> lines;
        for (const QByteArray& line : m_fixture->program().readFile(QStringLiteral("reading.txt")).split('\n')) {
            const QByteArray reading = line.trimmed();
            if (!reading.isEmpty())
                ++lines[reading];
        }
        for (const QByteArray& reading : m_confirmedReadings) {
            QVERIFY2(lines[reading] == 1,
                     qPrintable(QStringLiteral("%1 is in the file %2 times")
                                    .arg(QString::fromLatin1(reading))
                                    .arg(lines[reading])));
        }
        for (const auto& [reading, count] : lines) {
            QVERIFY2(count == 1, qPrintable(QString::fromLatin1(reading)));
            QVERIFY2(m_confirmedReadings.count(reading) || m_unansweredReadings.count(reading),
                     qPrintable(QStringLiteral("%1 was never sent").arg(QString::fromLatin1(reading))));
        }
        QVERIFY(m_confirmedUpdates > 0 && !m_confirmedReadings.empty() && m_lookups > 0);
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "TestSoak.moc"
