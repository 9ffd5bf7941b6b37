/*
 * Runs `ferrolink serve` as a child process and watches it from outside, as a site would:
 * terminals talk to its link port, HTTP requests go to its endpoint, and the answers are held
 * against what the terminals sent. Most tests follow one path: storeWorkingState() writes the
 * folder and picks the link port, start() launches the server and reads the HTTP port from its
 * log, the test puts load on it, and stopProcess() must report exit code 0. The fixture is the
 * state the tests share through the class, and it is made anew for each run, so the server's
 * counters and the database start from known values.
 */
#include "RequestFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QSet>
#include <QScopeGuard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The samples of a scrape by name and labels as written ("name{a=\"b\"}").
QHash<QByteArray, double> samples(const QByteArray& text)
{
    // Blank lines and the # lines of the text format are passed over. Should a name with the same
    // labels come twice, the later value replaces the earlier.
    QHash<QByteArray, double> values;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The split is at the last space because a label value may hold spaces itself, while the
        // number after it can't. "ferrolink_link_up 1" becomes the key "ferrolink_link_up" and the
        // value 1.0.
        const qsizetype space = line.lastIndexOf(' ');
        values.insert(line.left(space), line.mid(space + 1).toDouble());
    }
    return values;
}

QByteArray requestsKey(const char* kind, const char* outcome)
{
    // The key is compared as plain text, so the order of the labels and their quoting must be just
    // what the server writes: requestsKey("lookup", "NG") gives
    // ferrolink_requests_total{kind="lookup",outcome="NG"}.
    return QByteArray("ferrolink_requests_total{kind=\"") + kind + "\",outcome=\"" + outcome + "\"}";
}

// metricsCountTheLoad() walks every pair of these two lists, 24 in all, and expects a sample for
// each, also for pairs that never happened. A kind or outcome added to the server is checked there
// only once it is listed here.
const char* const kKinds[] = {"lookup", "update", "insert", "reading", "closed-manager", "other"};
const char* const kOutcomes[] = {"answered", "not_found", "NG", "dropped"};

} // namespace

// The headless server's HTTP endpoint as a site uses it: metrics that count what terminals sent,
// health and readiness, bad HTTP clients refused without touching the terminals, and systemd's
// readiness and watchdog.
class TestServeWatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;

    // Starts the server on the fixture's folder with the HTTP endpoint on a free port of
    // 127.0.0.1; the port it answers HTTP on, or 0.
    quint16 start(QProcess& serve, quint16 port)
    {
        // Port 0 lets the system choose a free port, so the number is known only from the server's
        // own log line.
        if (!startServing(serve, port, {QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")}))
            return 0;
        // This takes what has arrived on standard error so far, so the address line has to be
        // there by the time startServing() returns. Without it the result is 0, which callers
        // treat as a failed start.
        const QByteArray log = serve.readAllStandardError();
        const qsizetype at = log.indexOf("http on 127.0.0.1:");
        if (at < 0)
            return 0;
        return quint16(log.mid(at + 18, log.indexOf('\n', at) - at - 18).toUInt());
    }

    // True once the server says it listens on port.
    bool startServing(QProcess& serve, quint16 port, const QStringList& options)
    {
        // start() comes through here with the --http option; serviceNotifications() calls it
        // directly with no options, as it needs no HTTP endpoint.
        return startServe(serve, m_fixture->program().dir(), port, options);
    }

    // The port returned is the one saved in the working state. Callers pass the same number to the
    // server and to their terminals, so all three agree.
    quint16 storeWorkingState()
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        const quint16 port = freeLinkPort();
        m_fixture->saveWorkingState(port);
        return port;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees the database or files another row has changed. When the check below fails, the test
    // function isn't run.
    void init()
    {
        m_fixture = std::make_unique<RequestFixture>();
        QVERIFY2(QFile::exists(ferrolinkProgram()), "ferrolink is built beside the tests");
    }

    // A failed check returns from the test function, and its local QProcess then kills a server
    // that is still running. That happens before this runs, so the fixture goes after the server
    // that works in its folder.
    void cleanup() { m_fixture.reset(); }

    // A known load from three terminals: every request counted once, by its kind and how it ended,
    // and timed; the bytes both ways; the scrape valid for Prometheus's own checker.
    void metricsCountTheLoad()
    {
        const quint16 port = storeWorkingState();
        QProcess serve;
        const quint16 http = start(serve, port);
        QVERIFY(http != 0);
        QCOMPARE(httpGet(http, "/readyz").status, 200);
        QCOMPARE(httpGet(http, "/healthz").status, 200);

        // Both are counted from the terminals' side: bytesOut is compared with what the server
        // says it received, bytesIn with what it says it sent.
        quint64 bytesOut = 0, bytesIn = 0;
        // Only the start of the reply is compared, so a caller can leave out the part it doesn't
        // care about, as with "D111002," below. The bytes of the whole reply are counted all the
        // same.
        auto ask = [&](TerminalClient& terminal, const QByteArray& request, const QByteArray& expected) {
            terminal.send(request);
            bytesOut += quint64(request.size());
            const QByteArray reply = terminal.reply();
            bytesIn += quint64(reply.size());
            return reply.startsWith(expected);
        };
        TerminalClient a(QStringLiteral("127.0.0.2")), b(QStringLiteral("127.0.0.3")), c(QStringLiteral("127.0.0.4"));
        QVERIFY(a.connectTo(port));
        QVERIFY(b.connectTo(port));
        QVERIFY(c.connectTo(port));
        for (int i = 0; i < 5; ++i)
            QVERIFY(ask(a, "Q111001\r", "D111001,BOLT,\r"));
        for (int i = 0; i < 2; ++i)
            QVERIFY(ask(a, "Q119999\r", "D11\r"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(ask(b, "U121001,5\r", "U12OK\r"));
        QVERIFY(ask(b, "U129999,5\r", "U12NG\r"));
        QVERIFY(ask(b, "I143001,NEW,5,2.5,7,1,XY\r", "I14OK\r"));
        for (int i = 0; i < 2; ++i)
            QVERIFY(ask(c, "I45A001,5\r", "I45OK\r"));
        // A form number out of range and an unknown command get no reply; the next one does.
        c.send("Q19X\rZ\r");
        // The two requests are sent past ask(), which would wait for a reply, so their 7 bytes are
        // added by hand: "Q19X" and "Z" with a carriage return each. Had the server answered
        // either of them, the next ask() would read that reply and fail.
        bytesOut += 7;
        QVERIFY(ask(c, "Q111002\r", "D111002,"));

        // The scrape comes after the last reply, so every request has ended by then. The same body
        // is given to promtool further down, so the checker sees exactly the text whose values
        // were compared here.
        const HttpReply scrape = httpGet(http, "/metrics");
        QCOMPARE(scrape.status, 200);
        QVERIFY2(scrape.head.contains("text/plain; version=0.0.4"), scrape.head.constData());
        const QHash<QByteArray, double> m = samples(scrape.body);

        // Only the pairs that happened are entered; value() gives 0 for the others, and the loop
        // below thereby also checks that nothing was counted under a wrong kind or outcome.
        QHash<QByteArray, double> expected;
        // Five lookups of 1001 from the first terminal and the one of 1002 from the third. The
        // dropped lookup is "Q19X", and the dropped "other" is "Z".
        expected[requestsKey("lookup", "answered")] = 6;
        expected[requestsKey("lookup", "not_found")] = 2;
        expected[requestsKey("lookup", "dropped")] = 1;
        expected[requestsKey("update", "answered")] = 3;
        expected[requestsKey("update", "NG")] = 1;
        expected[requestsKey("insert", "answered")] = 1;
        expected[requestsKey("reading", "answered")] = 2;
        expected[requestsKey("other", "dropped")] = 1;
        for (const char* kind : kKinds) {
            double timed = 0;
            for (const char* outcome : kOutcomes) {
                const QByteArray key = requestsKey(kind, outcome);
                // A missing sample would read as 0 from the hash and pass for a pair that is
                // expected to be 0, so its presence is checked first.
                QVERIFY2(m.contains(key), key.constData());
                QCOMPARE(m.value(key), expected.value(key));
                if (QByteArray(outcome) != "dropped")
                    timed += expected.value(key);
            }
            // Every reply timed once; dropped requests have no reply to time.
            const QByteArray count = QByteArray("ferrolink_request_duration_seconds_count{kind=\"") + kind + "\"}";
            // For lookups this is 6 answered and 2 not found, so 8 timed out of 9 counted.
            QCOMPARE(m.value(count), timed);
            const QByteArray inf =
                QByteArray("ferrolink_request_duration_seconds_bucket{kind=\"") + kind + "\",le=\"+Inf\"}";
            // Buckets are cumulative, so the one without an upper limit has to hold as many
            // observations as the count.
            QCOMPARE(m.value(inf), timed);
        }
        QCOMPARE(m.value("ferrolink_requests_in_flight"), 0.0);
        QCOMPARE(m.value("ferrolink_terminals_connected"), 3.0);
        QCOMPARE(m.value("ferrolink_terminal_slots"), 10.0);
        QCOMPARE(m.value("ferrolink_link_up"), 1.0);
        QCOMPARE(m.value("ferrolink_database_open"), 1.0);
        QCOMPARE(m.value("ferrolink_database_waiting_for_server"), 0.0);
        QCOMPARE(m.value("ferrolink_received_bytes_total"), double(bytesOut));
        QCOMPARE(m.value("ferrolink_sent_bytes_total"), double(bytesIn));
        // Two readings were confirmed, and each is one line in the received-data file.
        QCOMPARE(m.value("ferrolink_reading_lines_written_total"), 2.0);
        QCOMPARE(m.value("ferrolink_error_log_entries_total"), 0.0);
        // Durations and process figures differ from run to run, so from here on only lower bounds
        // are checked. For commits and log syncs that is one at least, not one for each change.
        QVERIFY(m.value("ferrolink_commit_duration_seconds_count") >= 1);
        QVERIFY(m.value("ferrolink_log_sync_duration_seconds_count") >= 1);
        QVERIFY(m.value("process_cpu_seconds_total") > 0);
        QVERIFY(m.value("process_resident_memory_bytes") > 0);
        QVERIFY(m.value("process_open_fds") > 3);
        // 1.6e9 seconds after 1970 lies in September 2020. A start time counted from the boot of
        // the machine would be far below it.
        QVERIFY(m.value("process_start_time_seconds") > 1.6e9);

        // What the status page draws: the link, the slots with their last request and reply, the
        // database, the requests by kind.
        const HttpReply status = httpGet(http, "/status.json");
        QCOMPARE(status.status, 200);
        const QJsonObject json = QJsonDocument::fromJson(status.body).object();
        QCOMPARE(json.value("link").toObject().value("port").toInt(), int(port));
        QCOMPARE(json.value("link").toObject().value("connected").toInt(), 3);
        const QJsonArray slotRows = json.value("slots").toArray();
        // A row is expected for each slot, taken or not: ten rows while three terminals are
        // connected.
        QCOMPARE(slotRows.size(), 10);
        // Slots are expected to fill in the order of connecting, so index 2 is the terminal that
        // connected last, from 127.0.0.4.
        const QJsonObject third = slotRows.at(2).toObject();
        QCOMPARE(third.value("address").toString(), QStringLiteral("127.0.0.4"));
        QCOMPARE(third.value("lastRequest").toString(), QStringLiteral("Q111002"));
        QVERIFY(third.value("lastReply").toString().startsWith(QStringLiteral("D111002,")));
        // Dropped requests count here too: two readings, "Q19X", "Z" and the lookup of 1002.
        QCOMPARE(third.value("requests").toInt(), 5);
        QCOMPARE(json.value("database").toObject().value("table").toString(), QStringLiteral("items"));
        // The sum over the outcomes: 6 answered, 2 not found and 1 dropped.
        QCOMPARE(json.value("requests").toObject().value("lookup").toInt(), 9);
        QVERIFY(json.value("rates").toObject().contains("lookup"));

        // A terminal leaving with a request unanswered: that one counts as dropped.
        c.send("Q19X\r");
        // No reply tells when the server has read the request, so a fixed wait stands in for it.
        // It also lets the event loop send the bytes, which abort() would throw away if they were
        // still in the socket's buffer.
        QTest::qWait(200);
        c.socket.abort();
        // The server learns of the closed connection in its own time, so the scrape is repeated
        // until the count has gone from 1 to 2.
        QVERIFY(QTest::qWaitFor(
            [&] { return samples(httpGet(http, "/metrics").body).value(requestsKey("lookup", "dropped")) == 2; },
            NetworkPatienceMs));

        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty()) {
            // QSKIP leaves the function at once, so the server is stopped and its exit code
            // checked before it.
            QCOMPARE(stopProcess(serve), 0);
            QSKIP("promtool is not installed (Debian's prometheus package): the scrape's format is not checked");
        }
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(scrape.body);
        // promtool reads its input to the end, so it would wait forever without this.
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(NetworkPatienceMs));
        const QByteArray findings = check.readAllStandardOutput() + check.readAllStandardError();
        // Any remark fails the test, even when the exit code is 0, so advice on naming or help
        // texts counts as well.
        QVERIFY2(check.exitCode() == 0 && findings.trimmed().isEmpty(), findings.constData());
        QCOMPARE(stopProcess(serve), 0);
    }

    // The counters against a load from ferroterm: as many lookups counted, answered and not
    // found, as it sent and got back.
    void countersMatchAFerrotermLoad()
    {
        const QString ferroterm = binaryDir() + QStringLiteral("/ferroterm");
        QVERIFY2(QFile::exists(ferroterm), "ferroterm is built beside the tests");
        const quint16 port = storeWorkingState();
        QProcess serve;
        const quint16 http = start(serve, port);
        QVERIFY(http != 0);
        // What ferroterm load reports on the line that starts with label.
        auto load = [&](const QString& request, int count, const QByteArray& label) {
            // The result is -1 when the run takes too long or prints no line with the label. No
            // real count can equal that, so the comparisons below fail.
            QProcess run;
            run.start(ferroterm,
                      {QStringLiteral("load"), QStringLiteral("--terminals"), QStringLiteral("5"),
                       QStringLiteral("--count"), QString::number(count), QStringLiteral("--warmup"),
                       QStringLiteral("0"), QStringLiteral("--request"), request, QStringLiteral("--quiet"),
                       QStringLiteral("127.0.0.1"), QString::number(port)});
            if (!run.waitForFinished(6 * NetworkPatienceMs))
                return -1.0;
            for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
                if (line.startsWith(label))
                    return line.mid(label.size()).trimmed().split(' ').first().toDouble();
            }
            return -1.0;
        };
        const double answered = load(QStringLiteral("Q111001"), 300, "answered");
        const double notFound = load(QStringLiteral("Q119999"), 200, "not found");
        QCOMPARE(answered, 300.0);
        QCOMPARE(notFound, 200.0);
        // A terminal that leaves can still change the counters, as a request without a reply
        // becomes a dropped one. The scrape to compare is therefore taken only once all of them
        // are gone.
        QVERIFY(QTest::qWaitFor(
            [&] { return samples(httpGet(http, "/metrics").body).value("ferrolink_terminals_connected") == 0; },
            NetworkPatienceMs));
        const QHash<QByteArray, double> m = samples(httpGet(http, "/metrics").body);
        QCOMPARE(m.value(requestsKey("lookup", "answered")), answered);
        QCOMPARE(m.value(requestsKey("lookup", "not_found")), notFound);
        QCOMPARE(m.value(requestsKey("lookup", "dropped")), 0.0);
        // Both outcomes of a lookup have a reply and are timed: 300 and 200 make 500.
        QCOMPARE(m.value("ferrolink_request_duration_seconds_count{kind=\"lookup\"}"), answered + notFound);
        QCOMPARE(stopProcess(serve), 0);
    }

    // A bad --http is a usage error; an HTTP port already taken ends the start before "listening".
    void badHttpOption_data()
    {
        // Exit code 2 stands for a command line that can't be used, 4 for one that is well formed
        // but whose port can't be had. The word TAKEN is replaced by a real port number in the
        // test, as that is known only at run time.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("no value") << QStringList{"--http"} << 2 << QByteArray("--http needs ADDRESS:PORT");
        QTest::newRow("no address") << QStringList{"--http", "nowhere:80"} << 2
                                    << QByteArray("--http needs ADDRESS:PORT");
        QTest::newRow("port too large") << QStringList{"--http", "127.0.0.1:70000"} << 2
                                        << QByteArray("--http needs ADDRESS:PORT");
        QTest::newRow("port taken") << QStringList{"--http", "127.0.0.1:TAKEN"} << 4
                                    << QByteArray("cannot listen for HTTP on 127.0.0.1:");
    }
    void badHttpOption()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, error);
        // It holds its port until the function ends, so the port is still taken when the server
        // tries it. In the rows without TAKEN it has no effect.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost));
        options.replaceInStrings(QStringLiteral("TAKEN"), QString::number(squatter.serverPort()));
        QProcess serve;
        // The process is started directly because it is expected to end by itself, whereas
        // startServing() waits for a server that listens.
        serve.start(ferrolinkProgram(),
                    QStringList{QStringLiteral("serve"), QStringLiteral("--dir"), m_fixture->program().dir(),
                                QStringLiteral("--port"), QString::number(freeLinkPort())}
                        + options);
        QVERIFY(serve.waitForFinished(NetworkPatienceMs));
        QCOMPARE(serve.exitCode(), exitCode);
        QVERIFY(serve.readAllStandardOutput().isEmpty());
        const QByteArray log = serve.readAllStandardError();
        QVERIFY2(log.contains(error), log.constData());
    }

    // Without a working state the server still answers, for the closed manager window; it is
    // alive but not ready.
    void closedManagerAndReadiness()
    {
        // storeWorkingState() is left out on purpose: the folder has no state to open, and the
        // port comes from the command line alone.
        const quint16 port = freeLinkPort();
        QProcess serve;
        const quint16 http = start(serve, port);
        QVERIFY(http != 0);
        TerminalClient a(QStringLiteral("127.0.0.2"));
        QVERIFY(a.connectTo(port));
        // Two requests in one write must be taken apart at the carriage return and answered one by
        // one, in their order.
        a.send("Q11ABC\rU12X,Y\r");
        QCOMPARE(a.reply(), QByteArray("D11\r"));
        QCOMPARE(a.reply(), QByteArray("U12NG\r"));
        const QHash<QByteArray, double> m = samples(httpGet(http, "/metrics").body);
        // The kind is "closed-manager" whatever the command was: the lookup counts as not found
        // and the update as NG, and neither shows up under its own kind.
        QCOMPARE(m.value(requestsKey("closed-manager", "not_found")), 1.0);
        QCOMPARE(m.value(requestsKey("closed-manager", "NG")), 1.0);
        QCOMPARE(m.value("ferrolink_database_open"), 0.0);
        QCOMPARE(httpGet(http, "/healthz").status, 200);
        const HttpReply ready = httpGet(http, "/readyz");
        // Health and readiness part here: a supervisor has no reason to restart the process, but
        // it can't serve data yet, and the body says why.
        QCOMPARE(ready.status, 503);
        QCOMPARE(ready.body, QByteArray("no working state is open\n"));
        QCOMPARE(stopProcess(serve), 0);
    }

    void badHttpInput_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The HTTP status expected, or 0 for a client that gets no answer at all, only a closed
        // connection.
        QTest::addColumn<int>("status");
        // Ends the header block with an empty line, so a request with it is complete. The slow
        // client's request goes without it.
        const QByteArray end = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
        QTest::newRow("huge header") << QByteArray("GET /metrics HTTP/1.1\r\nX-Filler: " + QByteArray(40000, 'x')
                                                   + "\r\n" + end)
                                     << 431;
        QTest::newRow("path with ..") << QByteArray("GET /../etc/passwd HTTP/1.1\r\n" + end) << 400;
        QTest::newRow("path with .. inside") << QByteArray("GET /status/../metrics HTTP/1.1\r\n" + end) << 400;
        QTest::newRow("POST") << QByteArray("POST /metrics HTTP/1.1\r\nContent-Length: 2\r\n" + end + "{}") << 405;
        QTest::newRow("DELETE") << QByteArray("DELETE / HTTP/1.1\r\n" + end) << 405;
        QTest::newRow("unknown path") << QByteArray("GET /admin HTTP/1.1\r\n" + end) << 404;
        // A client that never finishes its request is closed when its time is up.
        QTest::newRow("slow client") << QByteArray("GET /metrics HTTP/1.1\r\nHost: 1") << 0;
    }
    void badHttpInput()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const quint16 port = storeWorkingState();
        QProcess serve;
        const quint16 http = start(serve, port);
        QVERIFY(http != 0);
        // This terminal connects before the bad request and stays connected. Its lookups before
        // and after go over the same connection, which shows that the terminals' side wasn't
        // disturbed.
        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(port));
        QCOMPARE(m_fixture->ask(terminal, "Q111001"), QByteArray("D111001,BOLT,\r"));

        if (status == 0) {
            QTcpSocket slow;
            slow.connectToHost(QHostAddress::LocalHost, http);
            QVERIFY(slow.waitForConnected(NetworkPatienceMs));
            slow.write(request);
            slow.flush();
            // Terminals are served while it hangs on.
            QCOMPARE(m_fixture->ask(terminal, "Q111001"), QByteArray("D111001,BOLT,\r"));
            // The limit is twice the usual patience because the server closes the connection only
            // when the client's time is up, not at once. The wait keeps the event loop turning,
            // without which the socket wouldn't notice the close.
            QVERIFY(QTest::qWaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; },
                                    2 * NetworkPatienceMs));
            // The connection ends without a single byte of an answer, not even an error status.
            QVERIFY(slow.readAll().isEmpty());
        } else {
            const HttpReply reply = httpRaw(http, request);
            QCOMPARE(reply.status, status);
        }
        QCOMPARE(m_fixture->ask(terminal, "Q111001"), QByteArray("D111001,BOLT,\r"));
        QCOMPARE(httpGet(http, "/healthz").status, 200);
        QCOMPARE(stopProcess(serve), 0);
    }

    // A thousand HTTP connections at once: the server keeps a few and closes the rest as they
    // come; terminals are served meanwhile and the endpoint answers again afterwards.
    void manyHttpConnections()
    {
        // Each connection takes a descriptor in this process too, and the usual soft limit may be
        // too low for a thousand. A process may raise its soft limit up to the hard one without
        // privileges. It is done before the server starts, as a child inherits the limit.
        struct rlimit limit = {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        if (limit.rlim_cur < 1200 && limit.rlim_max >= 1200) {
            limit.rlim_cur = 1200;
            QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        }
        // Where the hard limit is lower, the crowd shrinks and leaves 100 descriptors for
        // everything else: with a limit of 1024 it is 924 connections.
        const int count = limit.rlim_cur >= 1200 ? 1000 : int(limit.rlim_cur) - 100;
        const quint16 port = storeWorkingState();
        QProcess serve;
        const quint16 http = start(serve, port);
        QVERIFY(http != 0);
        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(port));

        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < count; ++i) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            // This only begins to connect. The connections are made while the event loop runs, so
            // they come in a burst during the lookup that follows.
            crowd.back()->connectToHost(QHostAddress::LocalHost, http);
        }
        QCOMPARE(m_fixture->ask(terminal, "Q111001"), QByteArray("D111001,BOLT,\r"));
        // Most are closed by the server at once; the few it kept end with their lifetime.
        QVERIFY(QTest::qWaitFor(
            [&] {
                int open = 0;
                for (const auto& socket : crowd)
                    open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
                // 32 is an allowance for the connections the server may still hold, not the exact
                // number it keeps.
                return open <= 32;
            },
            NetworkPatienceMs));
        QCOMPARE(m_fixture->ask(terminal, "Q111001"), QByteArray("D111001,BOLT,\r"));
        // Destroying the sockets closes those still open. The server may take a moment to notice,
        // so the health request is repeated until it succeeds.
        crowd.clear();
        QVERIFY(QTest::qWaitFor([&] { return httpGet(http, "/healthz").status == 200; }, NetworkPatienceMs));
        QCOMPARE(stopProcess(serve), 0);
    }

    // The status page in a real browser while ten terminals, each from its own address, have
    // asked something: their addresses and last requests on the page, drawn from the JSON.
    void statusPageInABrowser()
    {
        // Looked up before anything is started, so the skip leaves no server behind.
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("chromium is not installed: the status page is not checked in a browser");
        const quint16 port = storeWorkingState();
        QProcess serve;
        const quint16 http = start(serve, port);
        QVERIFY(http != 0);
        std::vector<std::unique_ptr<TerminalClient>> terminals;
        for (int n = 2; n <= 11; ++n) {
            terminals.push_back(std::make_unique<TerminalClient>(QStringLiteral("127.0.0.%1").arg(n)));
            QVERIFY(terminals.back()->connectTo(port));
            // Odd numbers ask for a code that doesn't exist, such as "Q11K3", and get the empty
            // "D11"; even ones find 1001. So the page has requests that name their terminal as
            // well as a reply with data.
            const QByteArray request = n % 2 ? QByteArray("Q11K" + QByteArray::number(n)) : QByteArray("Q111001");
            const QByteArray expected = n % 2 ? "D11\r" : "D111001,BOLT,\r";
            QCOMPARE(m_fixture->ask(*terminals.back(), request), expected);
        }

        // A profile of its own keeps the user's browser settings out of the test. The folder also
        // takes the screenshot and is removed at the end.
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        auto browse = [&](const QStringList& what) {
            QProcess browser;
            // The virtual time budget lets the page's scripts and timers run for 4000 ms of
            // browser time before the output is taken, so the page has fetched its JSON and drawn
            // it by then.
            browser.start(
                chromium,
                QStringList{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                            QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
                            QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + profile.path(),
                            QStringLiteral("--window-size=412,915"), QStringLiteral("--virtual-time-budget=4000")}
                    + what + QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(http)});
            // A browser's start is slow on a busy machine; this is patience, not a requirement.
            if (!browser.waitForFinished(6 * NetworkPatienceMs))
                browser.kill();
            return browser.readAllStandardOutput();
        };
        // This is the document after the scripts have run, not the HTML as served, so finding the
        // rows in it shows that they were drawn.
        const QByteArray dom = browse({QStringLiteral("--dump-dom")});
        for (int n = 2; n <= 11; ++n) {
            // The tags on both sides make sure that the address is the whole cell and not part of
            // a longer one.
            const QByteArray address = "<td>127.0.0." + QByteArray::number(n) + "</td>";
            QVERIFY2(dom.contains(address), address.constData());
            const QByteArray request = n % 2 ? QByteArray("Q11K" + QByteArray::number(n)) : QByteArray("Q111001");
            QVERIFY2(dom.contains(QByteArray("<td class=\"text\">" + request + "</td>")), request.constData());
        }
        QVERIFY2(dom.contains("<td class=\"text\">D111001,BOLT,</td>"), "a last reply");
        QVERIFY(dom.contains("10 connected of 10 slots"));

        const QString picture = profile.filePath(QStringLiteral("status.png"));
        browse({QStringLiteral("--screenshot=") + picture, QStringLiteral("--hide-scrollbars")});
        QImage image(picture);
        QVERIFY2(!image.isNull(), "the browser took a screenshot");
        // Every fourth pixel in both directions is enough: for a picture of 412 by 915 that is 103
        // by 229 samples. A blank page would give a single colour.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        }
        QVERIFY2(colours.size() > 20, "the screenshot is not blank");
        // The picture of the documentation: FERRO_STATUS_PICTURE=docs/images/status-page.png.
        const QString keep = qEnvironmentVariable("FERRO_STATUS_PICTURE");
        if (!keep.isEmpty()) {
            // QFile::copy() doesn't overwrite, so an earlier picture has to go first. The copy is
            // made only after the checks above have passed.
            QFile::remove(keep);
            QVERIFY(QFile::copy(picture, keep));
        }
        QCOMPARE(stopProcess(serve), 0);
    }

    // Under systemd with Type=notify: READY=1 once the link listens, a status line, watchdog pings
    // while the event loop turns and none while the process is stopped, STOPPING=1 at the end.
    void serviceNotifications()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("notify")));
        // The test plays systemd's part and has to be bound before the server starts. Datagrams
        // keep each notification whole, the non-blocking mode lets the reading loop below end when
        // nothing is left, and close-on-exec keeps the socket out of the server.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        QVERIFY(fd >= 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The path has to be shorter than the field, so that a zero byte from the initialisation
        // is left to end it.
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // What arrives until enough has come, or within ms milliseconds.
        using Messages = QList<QByteArray>;
        auto receiveUntil = [fd](const std::function<bool(const Messages&)>& enough, int ms) {
            Messages messages;
            QElapsedTimer timer;
            timer.start();
            do {
                // The loop runs at least once, so with 0 ms it still takes what is already queued.
                // Each further round waits only for the time that remains.
                struct pollfd p = {fd, POLLIN, 0};
                ::poll(&p, 1, int(qMax<qint64>(0, ms - timer.elapsed())));
                char buffer[4096];
                ssize_t n;
                // One notification may hold several assignments, a line each, so every datagram is
                // split and the list has one entry for each line. recv() returns -1 when the queue
                // is empty.
                while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
                    messages += QByteArray(buffer, int(n)).split('\n');
            } while (!enough(messages) && timer.elapsed() < ms);
            return messages;
        };
        // Its condition is never met, so it always listens for the full time. That is what a check
        // for silence needs.
        auto receive = [&receiveUntil](int ms) { return receiveUntil([](const Messages&) { return false; }, ms); };

        const quint16 port = storeWorkingState();
        QProcess serve;
        // The watchdog time is 200000 microseconds, 200 ms, and a service pings at half of it.
        // WATCHDOG_PID names the process the watchdog is meant for; one inherited from the test's
        // own surroundings would name another process, so it is removed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(path));
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
        env.remove(QStringLiteral("WATCHDOG_PID"));
        serve.setProcessEnvironment(env);
        QVERIFY(startServing(serve, port, {}));

        // Pinged every 100 ms: a few pings come soon, however busy the machine.
        const QByteArray status = "STATUS=listening on port " + QByteArray::number(port) + ", terminals connected: 0";
        QList<QByteArray> messages = receiveUntil(
            [&](const Messages& m) {
                return m.contains("READY=1") && m.contains(status) && m.count("WATCHDOG=1") >= 3;
            },
            NetworkPatienceMs);
        QVERIFY2(messages.contains("READY=1"), messages.join(' ').constData());
        QVERIFY2(messages.contains(status), messages.join(' ').constData());
        QVERIFY2(messages.count("WATCHDOG=1") >= 3, messages.join(' ').constData());

        // A stopped process sends nothing; once it is stopped for sure, what it sent before is read away.
        ::kill(pid_t(serve.processId()), SIGSTOP);
        // Sending SIGSTOP doesn't mean the process has stopped yet, and a ping could still slip
        // out, so the state is read from the kernel.
        const QString statFile = QStringLiteral("/proc/%1/stat").arg(serve.processId());
        QVERIFY(QTest::qWaitFor(
            [&] {
                QFile stat(statFile);
                if (!stat.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray text = stat.readAll();
                // The state letter follows the command name in brackets. The name may itself hold
                // spaces or brackets, so the last bracket is the one to search for: in "4711
                // (ferrolink) T 1" two characters past it is the T of a stopped process.
                return text.mid(text.lastIndexOf(')') + 2, 1) == "T";
            },
            NetworkPatienceMs));
        (void)receive(0);
        // At a ping every 100 ms, a running server would have sent about ten in this second.
        messages = receive(1000);
        QVERIFY2(!messages.contains("WATCHDOG=1"), messages.join(' ').constData());

        ::kill(pid_t(serve.processId()), SIGCONT);
        messages = receiveUntil([](const Messages& m) { return m.contains("WATCHDOG=1"); }, NetworkPatienceMs);
        QVERIFY2(messages.contains("WATCHDOG=1"), messages.join(' ').constData());

        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(port));
        QCOMPARE(m_fixture->ask(terminal, "Q111001"), QByteArray("D111001,BOLT,\r"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The slices are added up, so the status line is found in whichever of them it
                // arrives.
                messages += receive(100);
                return messages.contains(
                    QByteArray("STATUS=listening on port " + QByteArray::number(port) + ", terminals connected: 1"));
            },
            NetworkPatienceMs));
        QCOMPARE(stopProcess(serve), 0);
        // What the server sent before it ended stays queued in the test's socket, so it can be
        // read after the process is gone.
        QVERIFY2(receiveUntil([](const Messages& m) { return m.contains("STOPPING=1"); }, NetworkPatienceMs)
                     .contains("STOPPING=1"),
                 "STOPPING=1 at the end");
    }
};

// No window system is needed: the core application gives the event loop for sockets and processes,
// and QImage works without a display.
QTEST_GUILESS_MAIN(TestServeWatch)
#include "TestServeWatch.moc"
