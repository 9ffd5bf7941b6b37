#include "PrivatePgServer.h"
#include "RequestFixture.h"

#include "database/Database.h"
#include "database/DbTestSupport.h"
#include "template/Records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

QString sourceFile(const char* path)
{
    return QStringLiteral(FERRO_SOURCE_ROOT "/") + QLatin1String(path);
}

// The addresses of the terminals a server's status endpoint shows in its slots, one entry each.
QStringList slotAddresses(quint16 httpPort)
{
    QStringList addresses;
    const HttpReply reply = httpGet(httpPort, "/status.json");
    const QJsonObject status = QJsonDocument::fromJson(reply.status == 200 ? reply.body : QByteArray()).object();
    for (const QJsonValue& row : status.value(QStringLiteral("slots")).toArray()) {
        if (row.toObject().value(QStringLiteral("connected")).toBool())
            addresses << row.toObject().value(QStringLiteral("address")).toString();
    }
    addresses.sort();
    return addresses;
}

} // namespace

// Beyond one server: two `ferrolink serve` behind HAProxy (TCP mode, PROXY headers, balance
// source) on one PostgreSQL database, one of them killed mid-shift; and one server on a PostgreSQL
// primary whose standby takes over. Every part runs on the loopback, started and stopped here.
class TestSeveralServers : public QObject
{
    Q_OBJECT

    // A terminal that reconnects when its connection goes: one request in flight at a time.
    struct Terminal
    {
        QString address;
        QTcpSocket* socket = nullptr;
        QList<QByteArray> requests;
        int next = 0;
        QByteArray received;
        bool waiting = false;
        QElapsedTimer sentAt;
        // Replies taken since the last (re)connection.
        int answered = 0;
        int connections = 0;
        // When the terminal was first answered on a connection made after the kill, on the run's clock.
        bool connectedAfterKill = false;
        qint64 answeredAfterKillAt = -1;
    };

    std::unique_ptr<RequestFixture> m_fixture;
    std::vector<std::unique_ptr<Terminal>> m_terminals;
    quint16 m_terminalPort = 0; // where the terminals connect: the balancer or the server
    bool m_sending = false;
    bool m_reconnect = false;
    // Per item code: the sum of confirmed adds; adds whose reply never came (their connection went);
    // adds answered "NG".
    std::map<QString, qint64> m_confirmed, m_unanswered, m_refusedAdds;
    int m_ok = 0;
    int m_ng = 0;
    int m_lookups = 0;
    int m_refusedLookups = 0;
    bool m_outage = false;
    QStringList m_faults;
    // Whether NG is an answer this run accepts, and for how long after one the terminal waits
    // before its next request (the operator reads the screen).
    int m_pauseAfterNgMs = 0;
    QElapsedTimer m_clock;
    qint64 m_killedAt = -1;
    std::vector<qint64> m_okTimes;

    static constexpr qint64 StartValue = 1000000;

    static QString codeOf(const QByteArray& request) { return QString::fromLatin1(request.mid(3, 4)); }

    void sendNext(Terminal& t)
    {
        if (!m_sending || t.waiting || !t.socket || t.socket->state() != QAbstractSocket::ConnectedState)
            return;
        t.socket->write(t.requests[t.next] + '\r');
        t.waiting = true;
        t.sentAt.start();
    }

    void takeReplies(Terminal& t)
    {
        t.received += t.socket->readAll();
        QByteArray reply;
        while (takeReply(t.received, reply)) {
            const QByteArray& request = t.requests[t.next];
            const QByteArray head = request.left(3);
            bool pause = false;
            if (request.startsWith('Q')) {
                // Every key asked for exists; only while the database is away is a lookup refused
                // (answered as if nothing were found).
                if (reply == "D11" && m_outage) {
                    ++m_refusedLookups;
                    pause = m_pauseAfterNgMs > 0;
                } else if (!reply.startsWith(QByteArray("D11" + request.mid(3) + ",")))
                    m_faults << QStringLiteral("%1 answered %2")
                                    .arg(QString::fromLatin1(request), QString::fromLatin1(reply));
                ++m_lookups;
            } else if (reply == QByteArray(head + "OK")) {
                m_confirmed[codeOf(request)] += request.mid(request.indexOf(',') + 1).toLongLong();
                ++m_ok;
                m_okTimes.push_back(m_clock.elapsed());
            } else if (reply == QByteArray(head + "NG")) {
                m_refusedAdds[codeOf(request)] += request.mid(request.indexOf(',') + 1).toLongLong();
                ++m_ng;
                pause = m_pauseAfterNgMs > 0;
            } else {
                m_faults
                    << QStringLiteral("%1 answered %2").arg(QString::fromLatin1(request), QString::fromLatin1(reply));
            }
            ++t.answered;
            if (t.connectedAfterKill && t.answeredAfterKillAt < 0)
                t.answeredAfterKillAt = m_clock.elapsed();
            t.waiting = false;
            t.next = (t.next + 1) % int(t.requests.size());
            if (pause) {
                Terminal* raw = &t;
                QTimer::singleShot(m_pauseAfterNgMs, this, [this, raw] { sendNext(*raw); });
                return;
            }
        }
        sendNext(t);
    }

    void connectTerminal(Terminal& t)
    {
        auto* socket = new QTcpSocket(this);
        t.socket = socket;
        t.received.clear();
        t.answered = 0;
        t.connectedAfterKill = m_killedAt >= 0;
        Terminal* raw = &t;
        connect(socket, &QTcpSocket::connected, this, [this, raw] {
            ++raw->connections;
            sendNext(*raw);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { takeReplies(*raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw, socket] { lost(*raw, socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, raw, socket] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                lost(*raw, socket);
        });
        // The terminal's own address, as a hand-held on the site's network has.
        if (!socket->bind(QHostAddress(t.address), 0))
            m_faults << QStringLiteral("cannot bind %1").arg(t.address);
        socket->connectToHost(QHostAddress::LocalHost, m_terminalPort);
    }

    // The connection went: the request in flight is unanswered (it may or may not have been
    // applied), and the terminal connects again, as a hand-held does, and goes on with the next.
    void lost(Terminal& t, QTcpSocket* socket)
    {
        if (t.socket != socket)
            return;
        t.socket = nullptr;
        socket->deleteLater();
        if (t.waiting) {
            const QByteArray& request = t.requests[t.next];
            if (!request.startsWith('Q'))
                m_unanswered[codeOf(request)] += request.mid(request.indexOf(',') + 1).toLongLong();
            t.waiting = false;
            t.next = (t.next + 1) % int(t.requests.size());
        }
        if (!m_reconnect)
            return;
        Terminal* raw = &t;
        QTimer::singleShot(100, this, [this, raw] {
            if (!raw->socket && m_reconnect)
                connectTerminal(*raw);
        });
    }

    void addTerminal(const QString& address, QList<QByteArray> requests)
    {
        auto t = std::make_unique<Terminal>();
        t->address = address;
        t->requests = std::move(requests);
        connectTerminal(*t);
        m_terminals.push_back(std::move(t));
    }

    // The terminals go to work, connecting again whenever their connection goes; the run's clock starts.
    void startSending()
    {
        m_reconnect = true;
        m_sending = true;
        m_clock.start();
        for (auto& t : m_terminals)
            sendNext(*t);
    }

    bool allQuiet()
    {
        return std::none_of(m_terminals.begin(), m_terminals.end(), [](const auto& t) { return t->waiting; });
    }

    // A server on its own program folder, with forty slots and its HTTP endpoint on http.
    static bool startServer(QProcess& serve, const QString& dir, quint16 port, quint16 http,
                            const QStringList& more = {})
    {
        return startServe(serve, dir, port,
                          QStringList{QStringLiteral("--slots"), QStringLiteral("40"), QStringLiteral("--http"),
                                      QString::number(http)}
                              + more,
                          QProcess::ForwardedErrorChannel);
    }

    // The working state (forms 2 adds to Big on the linked table) in the fixture's folder, on a free port.
    quint16 prepareWorkingState(const QString& connectionString)
    {
        m_fixture = std::make_unique<RequestFixture>();
        m_fixture->prepareRecords();
        using namespace Items;
        Records& records = m_fixture->records();
        setForm(records, 2, 1, {{1, Code, 1}, {2, Big, 2}});
        records.atf.ConnectionString = connectionString;
        records.atf.DatabaseType = 2;
        records.atf.DataLink = true;
        const quint16 port = freeLinkPort();
        m_fixture->saveWorkingState(port);
        return port;
    }

    static quint16 otherFreePort(std::initializer_list<quint16> taken)
    {
        quint16 port = freeLinkPort();
        while (std::find(taken.begin(), taken.end(), port) != taken.end())
            port = freeLinkPort();
        return port;
    }

    // The linked items with the hot rows, every Big at StartValue; false (and why, in the log) when
    // a statement is refused.
    static bool createHotItems(const QString& connectionString)
    {
        try {
            createLinkedItems(connectionString, QStringLiteral("bigint"), StartValue);
            addHotRows(connectionString, StartValue);
        } catch (const DbError& e) {
            qWarning("statement refused: %s", qPrintable(e.description()));
            return false;
        }
        return true;
    }

    // Runs a script of the source tree while the terminals go on; true when it ended well.
    bool runScript(const char* name, const QStringList& arguments)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(sourceFile("scripts/") + QLatin1String(name), arguments);
        if (!script.waitForStarted())
            return false;
        const bool ended = QTest::qWaitFor([&] { return script.state() == QProcess::NotRunning; }, 120000);
        return ended && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    }

    // Each terminal walks the hot rows in its own order: add one, look up.
    static QList<QByteArray> workFor(int i)
    {
        QList<QByteArray> work;
        for (const QString& code : hotCodes())
            work << "U12" + code.toLatin1() + ",1"
                 << "Q11" + code.toLatin1();
        const int from = (i * 2) % int(work.size());
        return work.mid(from) + work.mid(0, from);
    }

private Q_SLOTS:
    void init()
    {
        m_terminals.clear();
        m_confirmed.clear();
        m_unanswered.clear();
        m_refusedAdds.clear();
        m_ok = m_ng = m_lookups = m_refusedLookups = 0;
        m_outage = false;
        m_faults.clear();
        m_sending = m_reconnect = false;
        m_pauseAfterNgMs = 0;
        m_okTimes.clear();
        m_killedAt = -1;
        QVERIFY2(QFile::exists(ferrolinkProgram()), "ferrolink is built beside the tests");
    }

    void cleanup()
    {
        m_reconnect = false;
        for (auto& t : m_terminals) {
            if (t->socket)
                t->socket->abort();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_terminals.clear();
        m_fixture.reset();
    }

    // HAProxy in TCP mode (the configuration the site page shows) in front of two servers on one
    // private PostgreSQL server. Twenty terminals, each from its own address, look up and add
    // through it; the servers' slots show the terminals' own addresses, a terminal connecting again
    // replaces its old slot, and when one server is killed its terminals go on on the other. Every
    // change confirmed is in the table once; one whose reply never came, at most once.
    void behindTheBalancer()
    {
        const QString haproxy = QStandardPaths::findExecutable(
            QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (haproxy.isEmpty())
            QSKIP("haproxy is not installed (scripts/install-deps.sh installs it)");
        QTemporaryDir pgFolder;
        PrivatePgServer pg;
        QString why;
        if (!pg.start(pgFolder.filePath(QStringLiteral("pg")), &why))
            QSKIP(qPrintable(why));
        const QString cs = pg.connectionString(pg.env().value(QStringLiteral("FERRO_PG_DATABASE")), false);
        QVERIFY(createHotItems(cs));

        const quint16 portA = prepareWorkingState(cs);
        QTemporaryDir second;
        QVERIFY(m_fixture->copyWorkingState(second.path()));
        const quint16 portB = otherFreePort({portA});
        const quint16 httpA = otherFreePort({portA, portB});
        const quint16 httpB = otherFreePort({portA, portB, httpA});
        const quint16 front = otherFreePort({portA, portB, httpA, httpB});
        // The balancer connects from 127.0.0.1; the terminals come from 127.0.0.10 and up.
        const QStringList proxies = {QStringLiteral("--proxies"), QStringLiteral("127.0.0.1")};
        QProcess serveA, serveB;
        QVERIFY(startServer(serveA, m_fixture->program().dir(), portA, httpA, proxies));
        QVERIFY(startServer(serveB, second.path(), portB, httpB, proxies));

        QProcess balancer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FERRO_LISTEN"), QStringLiteral("127.0.0.1:%1").arg(front));
        env.insert(QStringLiteral("FERRO_SERVER_A"), QStringLiteral("127.0.0.1:%1").arg(portA));
        env.insert(QStringLiteral("FERRO_SERVER_B"), QStringLiteral("127.0.0.1:%1").arg(portB));
        env.insert(QStringLiteral("FERRO_CHECK_PORT_A"), QString::number(httpA));
        env.insert(QStringLiteral("FERRO_CHECK_PORT_B"), QString::number(httpB));
        balancer.setProcessEnvironment(env);
        balancer.setProcessChannelMode(QProcess::ForwardedChannels);
        // In the foreground, so that its process is the one stopped at the end.
        balancer.start(haproxy, {QStringLiteral("-db"), QStringLiteral("-f"), sourceFile("dist/haproxy.cfg")});
        QVERIFY(balancer.waitForStarted(NetworkPatienceMs));
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, front);
                return probe.waitForConnected(200);
            },
            NetworkPatienceMs));
        // The probes' connections went to the servers as the balancer's own: let them go. Each look
        // asks both servers over HTTP, which a loaded machine makes slow.
        QTRY_VERIFY_WITH_TIMEOUT(slotAddresses(httpA).isEmpty() && slotAddresses(httpB).isEmpty(),
                                 3 * NetworkPatienceMs);

        m_terminalPort = front;
        QStringList addresses;
        for (int i = 0; i < 20; ++i) {
            addresses << QStringLiteral("127.0.0.%1").arg(10 + i);
            addTerminal(addresses.back(), workFor(i));
        }
        addresses.sort();
        // Each terminal is in one slot of one server, under its own address.
        QStringList onA, onB;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    onA = slotAddresses(httpA);
                    onB = slotAddresses(httpB);
                    QStringList both = onA + onB;
                    both.sort();
                    return both == addresses;
                },
                3 * NetworkPatienceMs),
            qPrintable(QStringLiteral("A: %1; B: %2").arg(onA.join(QLatin1Char(' ')), onB.join(QLatin1Char(' ')))));
        qInfo("the balancer put %lld terminals on server A, %lld on B", qlonglong(onA.size()), qlonglong(onB.size()));

        // The address rule through the balancer: a terminal that connects again (its old connection
        // still open as far as it knows) is put on the same server, in place of its old slot.
        {
            Terminal& first = *m_terminals.front();
            TerminalClient again(first.address);
            QVERIFY(again.connectTo(front));
            QTRY_VERIFY_WITH_TIMEOUT(first.socket == nullptr, NetworkPatienceMs);
            again.send("Q111001\r");
            QVERIFY(again.reply().startsWith("D111001,"));
            const bool wasOnA = onA.contains(first.address);
            QCOMPARE(slotAddresses(wasOnA ? httpA : httpB), wasOnA ? onA : onB);
            again.socket.disconnectFromHost();
            QTRY_VERIFY_WITH_TIMEOUT(!slotAddresses(wasOnA ? httpA : httpB).contains(first.address), NetworkPatienceMs);
            connectTerminal(first);
            QTRY_COMPARE_WITH_TIMEOUT(slotAddresses(wasOnA ? httpA : httpB), wasOnA ? onA : onB, NetworkPatienceMs);
        }

        startSending();
        QTest::qWait(3000);
        // The server with more terminals goes, as a machine that fails.
        const bool killA = onA.size() >= onB.size();
        QProcess& victim = killA ? serveA : serveB;
        const QStringList moved = killA ? onA : onB;
        const quint16 survivorHttp = killA ? httpB : httpA;
        const int okBeforeKill = m_ok;
        const qint64 killedAt = m_clock.elapsed();
        m_killedAt = killedAt;
        ::kill(pid_t(victim.processId()), SIGKILL);
        QVERIFY(victim.waitForFinished(NetworkPatienceMs));
        QTest::qWait(7000);
        // Every terminal of the killed server is on the other one again and has been answered there.
        QStringList all = slotAddresses(survivorHttp);
        QCOMPARE(all, addresses);
        qint64 slowestMove = 0;
        for (auto& t : m_terminals) {
            if (!moved.contains(t->address))
                continue;
            QVERIFY2(t->connections >= 2 && t->answered > 0, qPrintable(t->address));
            slowestMove = std::max(slowestMove, t->answeredAfterKillAt - killedAt);
        }
        m_sending = false;
        QVERIFY(QTest::qWaitFor([&] { return allQuiet(); }, NetworkPatienceMs));
        qint64 firstOkAfterKill = -1;
        for (const qint64 at : m_okTimes) {
            if (at > killedAt) {
                firstOkAfterKill = at - killedAt;
                break;
            }
        }
        int unanswered = 0;
        for (const auto& [code, amount] : m_unanswered)
            unanswered += int(amount);
        qInfo("%d adds confirmed (%d before the kill), %d answered NG, %d lookups; %d adds unanswered when "
              "the server was killed; first add confirmed %lld ms after the kill; every moved terminal answered "
              "on a new connection within %lld ms of the kill",
              m_ok, okBeforeKill, m_ng, m_lookups, unanswered, firstOkAfterKill, slowestMove);
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.mid(0, 20).join(QLatin1String("; "))));
        QVERIFY(m_ok > okBeforeKill);

        QProcess& survivor = killA ? serveB : serveA;
        QCOMPARE(survivor.state(), QProcess::Running);
        stopProcess(balancer);
        QCOMPARE(stopProcess(survivor), 0);
        // Confirmed adds are there exactly once; an add whose reply never came, at most once.
        for (const QString& code : hotCodes()) {
            const qint64 extra = storedBig(cs, code) - StartValue - m_confirmed[code];
            QVERIFY2(extra >= 0 && extra <= m_unanswered[code],
                     qPrintable(QStringLiteral("%1: %2 beyond the confirmed adds, %3 unanswered")
                                    .arg(code)
                                    .arg(extra)
                                    .arg(m_unanswered[code])));
        }
    }

    // One server on a PostgreSQL primary and its synchronous standby, both named in its connection
    // string. Terminals add for ten seconds; after three the primary stops at once and the standby is
    // promoted. The server serves again within ten seconds of the promotion, nothing confirmed is
    // missing, and an add is in the table beyond the confirmed ones only where its reply was "NG"
    // (its commit reached the standby while the primary went down), at most one per terminal.
    void standbyTakesOver()
    {
        QTemporaryDir folder;
        const QString pair = folder.filePath(QStringLiteral("pair"));
        if (!runScript("pg-pair.sh", {QStringLiteral("start"), pair}))
            QSKIP("the PostgreSQL primary and standby did not start (postgresql package)");
        struct Stop
        {
            QString pair;
            ~Stop() { QProcess::execute(sourceFile("scripts/pg-pair.sh"), {QStringLiteral("stop"), pair}); }
        } stop{pair};
        qputenv("FERRO_PG_ENV", (pair + QStringLiteral("/pair.env")).toLocal8Bit());
        QString why;
        const QHash<QString, QString> env = DbTest::pgEnv(&why);
        QVERIFY2(!env.isEmpty(), qPrintable(why));
        const QString host = env.value(QStringLiteral("FERRO_PG_HOST"));
        const QString primary = env.value(QStringLiteral("FERRO_PG_PRIMARY_PORT"));
        const QString standby = env.value(QStringLiteral("FERRO_PG_STANDBY_PORT"));
        const QString tail =
            QStringLiteral(";Database=%1;User ID=%2")
                .arg(env.value(QStringLiteral("FERRO_PG_DATABASE")), env.value(QStringLiteral("FERRO_PG_USER")));
        const QString onPrimary = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2").arg(host, primary) + tail;
        const QString onStandby = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2").arg(host, standby) + tail;
        const QString onBoth =
            QStringLiteral("Provider=PostgreSQL;Host=%1,%1;Port=%2,%3").arg(host, primary, standby) + tail;
        QVERIFY(createHotItems(onPrimary));

        const quint16 port = prepareWorkingState(onBoth);
        const quint16 http = otherFreePort({port});
        QProcess serve;
        QVERIFY(startServer(serve, m_fixture->program().dir(), port, http));
        m_terminalPort = port;
        m_pauseAfterNgMs = 100;
        const int terminals = 8;
        for (int i = 0; i < terminals; ++i)
            addTerminal(QStringLiteral("127.0.0.%1").arg(10 + i), workFor(i));
        QTRY_COMPARE_WITH_TIMEOUT(int(slotAddresses(http).size()), terminals, NetworkPatienceMs);

        startSending();
        QTest::qWait(3000);
        const int okBeforeCrash = m_ok;
        const qint64 crashedAt = m_clock.elapsed();
        m_outage = true;
        QVERIFY(runScript("pg-pair.sh", {QStringLiteral("crash-primary"), pair}));
        QVERIFY(runScript("pg-pair.sh", {QStringLiteral("promote"), pair}));
        const qint64 promotedAt = m_clock.elapsed();
        // Served again: an add confirmed after the promotion.
        const auto servedAgain = [&] { return !m_okTimes.empty() && m_okTimes.back() > promotedAt; };
        const bool back = QTest::qWaitFor(servedAgain, 10000);
        const qint64 backAfterMs = back
            ? *std::find_if(m_okTimes.begin(), m_okTimes.end(), [&](qint64 at) { return at > promotedAt; }) - promotedAt
            : -1;
        QVERIFY2(back, "no add confirmed within 10 s of the promotion");
        // Replies refused just before the database came back may still be on their way.
        QTest::qWait(500);
        m_outage = false;
        if (m_clock.elapsed() < 10000)
            QTest::qWait(int(10000 - m_clock.elapsed()));
        m_sending = false;
        QVERIFY(QTest::qWaitFor([&] { return allQuiet(); }, NetworkPatienceMs));
        QCOMPARE(serve.state(), QProcess::Running);
        stopProcess(serve);

        qint64 extraTotal = 0;
        for (const QString& code : hotCodes()) {
            const qint64 extra = storedBig(onStandby, code) - StartValue - m_confirmed[code];
            QVERIFY2(extra >= 0, qPrintable(QStringLiteral("%1: %2 confirmed adds missing").arg(code).arg(-extra)));
            QVERIFY2(extra <= m_refusedAdds[code] + m_unanswered[code],
                     qPrintable(QStringLiteral("%1: %2 beyond the confirmed adds, %3 answered NG")
                                    .arg(code)
                                    .arg(extra)
                                    .arg(m_refusedAdds[code])));
            extraTotal += extra;
        }
        qInfo(
            "%d adds confirmed (%d before the crash), %d answered NG, %d lookups (%d refused); primary stopped at %lld ms, "
            "standby promoted %lld ms later; first add confirmed %lld ms after the promotion; %lld adds answered NG "
            "are in the table",
            m_ok, okBeforeCrash, m_ng, m_lookups, m_refusedLookups, crashedAt, promotedAt - crashedAt, backAfterMs,
            extraTotal);
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.mid(0, 20).join(QLatin1String("; "))));
        QVERIFY(m_ok > okBeforeCrash);
        // Only a commit under way when the primary went can have reached the standby unanswered.
        QVERIFY(extraTotal <= terminals);
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
    }
};

QTEST_GUILESS_MAIN(TestSeveralServers)
#include "TestSeveralServers.moc"
