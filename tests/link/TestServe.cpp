/*
 * Runs the ferrolink server as a child process and judges it from outside: by its output, exit
 * code, replies to terminals and the Winsock.ini it leaves behind. Each test row has its own
 * program folder, which start passes to the server and which carries settings from one run to the
 * next. start waits for the line that announces the port, so clients connect only after it, and
 * stop sends a signal and turns the way the process ended into one number. Tests in which the
 * server must not come up launch it directly and wait for it to exit.
 */
#include "TerminalClient.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QTest>

#include <signal.h>

#include <memory>

// The headless server as a separate process: options, Winsock.ini, a terminal served, clean stops.
class TestServe : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;

    // The server's executable is expected in the same directory as the test programs; init checks
    // that it is there.
    QString program() const { return binaryDir() + QStringLiteral("/ferrolink"); }

    // Starts `ferrolink serve` in the test's program folder; the port it announced, or 0.
    quint16 start(QProcess& serve, const QStringList& options)
    {
        // The options go last on the command line, so an option at the end of the list really has
        // nothing after it.
        serve.start(program(),
                    QStringList{QStringLiteral("serve"), QStringLiteral("--dir"), m_program->dir()} + options);
        if (!serve.waitForStarted(NetworkPatienceMs))
            return 0;
        QByteArray out;
        // Output may come in pieces, so it is gathered until a line end appears. The loop also
        // ends when nothing arrives in time or the server exits, and the check below then yields
        // 0.
        while (!out.contains('\n') && serve.waitForReadyRead(NetworkPatienceMs))
            out += serve.readAllStandardOutput();
        const QByteArray line = out.trimmed();
        if (!line.startsWith("listening on "))
            return 0;
        // "listening on " is 13 characters long. Anything but a plain number after it converts to
        // 0, the same value as for a failed start.
        return quint16(line.mid(13).toUInt());
    }

    // Returns the exit code, -1 if the server is still running when patience runs out, or -2 if it
    // did not exit normally. A signal that simply kills the process gives -2, so a result of 0
    // shows that the server handled it and left on its own.
    static int stop(QProcess& serve, int signal)
    {
        ::kill(pid_t(serve.processId()), signal);
        if (!serve.waitForFinished(NetworkPatienceMs))
            return -1;
        return serve.exitStatus() == QProcess::NormalExit ? serve.exitCode() : -2;
    }

private Q_SLOTS:
    void init()
    {
        // A new folder for each row, so no Winsock.ini is left over from the row before.
        m_program = std::make_unique<TestProgram>();
        QVERIFY2(QFile::exists(program()), "ferrolink is built beside the tests");
    }

    void cleanup() { m_program.reset(); }

    void servesTerminalsAndStopsCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP: the session went away") << int(SIGHUP);
    }
    void servesTerminalsAndStopsCleanly()
    {
        QFETCH(int, signal);
        const quint16 port = freeLinkPort();
        QProcess serve;
        QCOMPARE(
            start(serve,
                  {QStringLiteral("--port"), QString::number(port), QStringLiteral("--slots"), QStringLiteral("2")}),
            port);
        // The options are kept for the next start.
        QCOMPARE(m_program->readFile("Winsock.ini"), QByteArray::number(port) + "\r\n2\r\n");

        // Three different loopback addresses stand for three separate terminals, one more than
        // there are slots.
        TerminalClient a(QStringLiteral("127.0.0.2")), b(QStringLiteral("127.0.0.3")), c(QStringLiteral("127.0.0.4"));
        QVERIFY(a.connectTo(port));
        QVERIFY(b.connectTo(port));
        // No stored working state: the manager window is closed and the server answers for it.
        a.send("Q11ABC\rU12X,Y\r");
        QCOMPARE(a.reply(), QByteArray("D11\r"));
        QCOMPARE(a.reply(), QByteArray("U12NG\r"));
        b.send("X\r");
        QCOMPARE(b.reply(), QByteArray("XNG\r"));
        // With both slots taken, either outcome counts as a refusal: the connection fails, or it
        // opens and the server closes it.
        QVERIFY(!c.connectTo(port) || c.waitClosedByServer());

        // The signal comes while a and b are still connected; the server must close both and still
        // exit with 0.
        QCOMPARE(stop(serve, signal), 0);
        QVERIFY(a.waitClosedByServer());
        QVERIFY(b.waitClosedByServer());
        QCOMPARE(m_program->readFile("Winsock.ini"), QByteArray::number(port) + "\r\n2\r\n");
        // Read after the process has ended, so the log is complete.
        const QByteArray log = serve.readAllStandardError();
        QVERIFY2(log.contains("terminal T01 connected from 127.0.0.2"), log.constData());
        QVERIFY2(log.contains("refused 127.0.0.4"), log.constData());
    }

    void settingsComeFromWinsockIni()
    {
        const quint16 port = freeLinkPort();
        // Written before the start, and no options are given, so the port and the single slot can
        // come only from here.
        m_program->writeFile("Winsock.ini", QByteArray::number(port) + "\r\n1\r\n");
        QProcess serve;
        QCOMPARE(start(serve, {}), port);
        TerminalClient a(QStringLiteral("127.0.0.2")), b(QStringLiteral("127.0.0.3"));
        QVERIFY(a.connectTo(port));
        a.send("Q21\r");
        QCOMPARE(a.reply(), QByteArray("D21\r"));
        // The second terminal is turned away, which shows that the 1 on the second line was taken
        // as the slot count.
        QVERIFY(!b.connectTo(port) || b.waitClosedByServer());
        QCOMPARE(stop(serve, SIGTERM), 0);
    }

    // --proxies is kept in Winsock.ini (line 5) and read at the next start; "" removes it. From a
    // balancer the terminal named in the header gets the slot and the log line.
    void balancersAreKept()
    {
        const quint16 port = freeLinkPort();
        QProcess serve;
        QCOMPARE(start(serve,
                       {QStringLiteral("--port"), QString::number(port), QStringLiteral("--proxies"),
                        QStringLiteral("127.0.0.50, 10.9.0.0/29")}),
                 port);
        QCOMPARE(stop(serve, SIGTERM), 0);
        // The list is stored without the space and with a comma after each entry. Splitting at LF
        // leaves the CR at the end, and value(4) gives an empty array if the line is missing.
        QCOMPARE(m_program->readFile("Winsock.ini").split('\n').value(4), QByteArray("127.0.0.50,10.9.0.0/29,\r"));
        QProcess again;
        // No options this time: the port and the balancers must both come from the file.
        QCOMPARE(start(again, {}), port);
        TerminalClient balancer(QStringLiteral("127.0.0.50"));
        QVERIFY(balancer.connectTo(port));
        // The LF ends the header, and Q21 right behind it is the terminal's first request.
        balancer.send("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r\nQ21\r");
        QCOMPARE(balancer.reply(), QByteArray("D21\r"));
        QCOMPARE(stop(again, SIGTERM), 0);
        QVERIFY2(again.readAllStandardError().contains("terminal T01 connected from 10.1.4.20"),
                 "the log names the terminal");
        QProcess cleared;
        QCOMPARE(start(cleared, {QStringLiteral("--proxies"), QString()}), port);
        QCOMPARE(stop(cleared, SIGTERM), 0);
        // Two line ends mean that only the port and the slots are left; the balancers' line is
        // gone, not merely blank.
        QCOMPARE(m_program->readFile("Winsock.ini").count('\n'), 2);
    }

    void secondServerInTheSameFolderIsRefused()
    {
        const quint16 port = freeLinkPort();
        QProcess first;
        QCOMPARE(start(first, {QStringLiteral("--port"), QString::number(port)}), port);
        QProcess second;
        // The second server gets another port, so the shared folder is what it must fail on and
        // not a port in use.
        second.start(program(),
                     {QStringLiteral("serve"), QStringLiteral("--dir"), m_program->dir(), QStringLiteral("--port"),
                      QString::number(port + 1)});
        QVERIFY(second.waitForFinished(NetworkPatienceMs));
        QVERIFY(second.exitCode() != 0);
        // Nothing on standard output means that it never announced a port.
        QVERIFY(second.readAllStandardOutput().isEmpty());
        QCOMPARE(stop(first, SIGTERM), 0);
    }

    void portAlreadyTaken()
    {
        const quint16 port = freeLinkPort();
        // Holds the port on all interfaces for the whole test, so the server can't bind it.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::Any, port));
        QProcess serve;
        serve.start(program(),
                    {QStringLiteral("serve"), QStringLiteral("--dir"), m_program->dir(), QStringLiteral("--port"),
                     QString::number(port)});
        QVERIFY(serve.waitForFinished(NetworkPatienceMs));
        // Checked before the exit code, which says nothing when the process has crashed.
        QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
        QVERIFY(serve.exitCode() != 0);
        QVERIFY(serve.readAllStandardOutput().isEmpty());
        const QByteArray error = serve.readAllStandardError();
        const QByteArray expected = "cannot listen on port " + QByteArray::number(port);
        QVERIFY2(error.contains(expected), error.constData());
    }

    void badOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("port 0") << QStringList{"--port", "0"};
        // A valid TCP port in general, but one the server has to refuse.
        QTest::newRow("port 32767") << QStringList{"--port", "32767"};
        QTest::newRow("port not a number") << QStringList{"--port", "12ab"};
        QTest::newRow("no slots") << QStringList{"--slots", "0"};
        QTest::newRow("101 slots") << QStringList{"--slots", "101"};
        QTest::newRow("option without its value") << QStringList{"--slots"};
        QTest::newRow("unknown option") << QStringList{"--verbose"};
        QTest::newRow("a balancer by name") << QStringList{"--proxies", "haproxy.local"};
        QTest::newRow("a balancer's network with a netmask") << QStringList{"--proxies", "10.1.0.0/255.255.0.0"};
        QTest::newRow("balancers without their list") << QStringList{"--proxies"};
    }
    void badOptions()
    {
        QFETCH(QStringList, options);
        QProcess serve;
        serve.start(program(),
                    QStringList{QStringLiteral("serve"), QStringLiteral("--dir"), m_program->dir()} + options);
        QVERIFY(serve.waitForFinished(NetworkPatienceMs));
        // Wrong usage has an exit code of its own, 2; for the failures above the tests ask only
        // for something other than 0.
        QCOMPARE(serve.exitCode(), 2);
        QVERIFY(serve.readAllStandardError().contains("usage: ferrolink serve"));
        // Options are refused before anything is stored, so a mistyped command can't leave
        // settings for the next start.
        QVERIFY(!QFile::exists(m_program->path("Winsock.ini")));
    }
};

QTEST_GUILESS_MAIN(TestServe)
#include "TestServe.moc"
