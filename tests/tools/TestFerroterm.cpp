/*
 * Starts the built ferroterm as a child process and checks its exit status, standard output and
 * standard error, while replyFraming calls the reply parser directly. Tests that need a server
 * prepare a working state with `ferrolink setup`, start `ferrolink serve` on a port kept in
 * m_port, and pass that port to ferroterm. Each test function and each data row gets a fresh
 * program folder from init(), and cleanup() stops the server before the folder object goes.
 * Quantities checked in a test therefore start from the example items and do not carry over from
 * another test.
 */
#include "ClosedLoop.h"

#include "link/TerminalClient.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <signal.h>

#include <memory>

// ferroterm as the program it is, against `ferrolink serve` on the example working state.
class TestFerroterm : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Stays -1 when the program could not be started, and is set to -1 when it crashed or was
        // killed, so a comparison with 0, 1 or 2 fails in these cases.
        int code = -1;
        QString out;
        QString err;
    };

    std::unique_ptr<TestProgram> m_program;
    // Null in tests that start no server, such as usage() and loadWithoutAServer().
    std::unique_ptr<QProcess> m_serve;
    // Set by serve(), or by a test that listens itself; port() gives 0 as text until then.
    quint16 m_port = 0;

    // Folder of the example files, taken from the environment of the test run. Without
    // FERRO_EXAMPLES it is empty and serveExample() looks for "/stock.ulv".
    static QString examples() { return qEnvironmentVariable("FERRO_EXAMPLES"); }

    // Runs a program of the build to its end while the test's own event loop keeps running, so
    // that a server of the test itself can answer it.
    static Run execute(const QString& name, const QStringList& args, const QByteArray& input = QByteArray(),
                       const QStringList& environment = QStringList())
    {
        QProcess process;
        if (!environment.isEmpty()) {
            // A process environment set on QProcess replaces the inherited one as a whole, so the
            // pairs are added to a copy of the system's.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Only the first '=' divides name from value: "A=b=c" sets A to "b=c", because the
            // second section call runs to the end of the string.
            for (const QString& pair : environment)
                env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
            process.setProcessEnvironment(env);
        }
        process.start(binaryDir() + QLatin1Char('/') + name, args);
        Run run;
        // The run returned here still has code -1 and empty texts.
        if (!process.waitForStarted(NetworkPatienceMs))
            return run;
        process.write(input);
        // The program sees the end of its input once the written bytes are through. ferroterm
        // without a script reads requests from standard input, so an open channel would keep it
        // waiting for more lines.
        process.closeWriteChannel();
        // qWaitFor handles events while it waits, which also lets QProcess drain the output pipes;
        // a program with much to print does not block on a full pipe. The limit is two minutes.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000)) {
            process.kill();
            // The kill has to be seen as finished before the exit status below is read; it then
            // counts as a crash and gives -1.
            process.waitForFinished();
        }
        // exitCode() has a meaning only after a normal exit, hence the check of the exit status
        // first.
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    Run ferroterm(const QStringList& args, const QByteArray& input = QByteArray())
    {
        return execute(QStringLiteral("ferroterm"), args, input);
    }

    QString port() const { return QString::number(m_port); }

    // The example of the project prepared by setup and served, as a user would start it.
    bool serveExample(const QStringList& environment = QStringList(), const QString& items = QString(),
                      const QStringList& serveOptions = QStringList())
    {
        // Setup runs to its end before the server starts, in the same environment, so both see the
        // same locale. An empty `items` takes the example's item file. Readings are appended to
        // readings.txt, where tests find the lines that I43 requests left.
        const Run setup = execute(QStringLiteral("ferrolink"),
                                  {"setup", "--dir", m_program->dir(), "--template", examples() + "/stock.ulv",
                                   "--convert", "1=" + (items.isEmpty() ? examples() + "/items.txt" : items), "--stamp",
                                   "no", "--reading-file", m_program->path("readings.txt"), "--reading-mode", "append"},
                                  QByteArray(), environment);
        if (setup.code != 0) {
            qWarning("setup: %s", qPrintable(setup.err));
            return false;
        }
        return serve(environment, serveOptions);
    }

    // `ferrolink serve` on the test's program folder, whatever state it holds.
    bool serve(const QStringList& environment = QStringList(), const QStringList& serveOptions = QStringList())
    {
        // Chosen before the start, because port() feeds both the server's arguments and the
        // ferroterm calls that follow.
        m_port = freeLinkPort();
        m_serve = std::make_unique<QProcess>();
        if (!environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString& pair : environment)
                env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
            m_serve->setProcessEnvironment(env);
        }
        m_serve->start(binaryDir() + QStringLiteral("/ferrolink"),
                       QStringList{"serve", "--dir", m_program->dir(), "--port", port()} + serveOptions);
        QByteArray out;
        // Output can arrive in pieces, so it is gathered until the first line is complete. The
        // loop also ends when the server exits or stays silent for the time limit; the comparison
        // below then fails and the caller's QVERIFY reports it.
        while (!out.contains('\n') && m_serve->waitForReadyRead(NetworkPatienceMs))
            out += m_serve->readAllStandardOutput();
        return out.trimmed() == "listening on " + port().toLatin1();
    }

    // Returns the full path, ready to be passed as an argument to ferroterm or setup.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        m_program->writeFile(name, bytes);
        return m_program->path(name);
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        QVERIFY2(QFile::exists(binaryDir() + QStringLiteral("/ferroterm")), "ferroterm is built beside the tests");
    }

    // Qt Test calls this after a failed check too, which matters because QVERIFY and QCOMPARE
    // leave the test function at once. The server is stopped and its object released before
    // m_program is.
    void cleanup()
    {
        if (m_serve) {
            ::kill(pid_t(m_serve->processId()), SIGTERM);
            m_serve->waitForFinished(NetworkPatienceMs);
        }
        m_serve.reset();
        m_program.reset();
    }

    void usage_data()
    {
        // Rows with code 0 leave the message empty, since usage() then looks for the usage text on
        // standard output. Rows with code 2 name a part of the message expected on standard error.
        // The wrong command lines are refused before a connection matters, so no server runs here.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "";
        QTest::newRow("load --help") << QStringList{"load", "--help"} << 0 << "";
        QTest::newRow("--help after other options") << QStringList{"--crlf", "127.0.0.1", "1024", "--help"} << 0 << "";
        QTest::newRow("no server") << QStringList{} << 2 << "give HOST and PORT";
        QTest::newRow("unknown option") << QStringList{"--fast", "127.0.0.1", "1024"} << 2 << "unknown option --fast";
        // The same option is accepted after `load`, as the load tests show: the mode decides which
        // options are known.
        QTest::newRow("load option outside load mode")
            << QStringList{"--terminals", "5", "127.0.0.1", "1024"} << 2 << "unknown option --terminals";
        QTest::newRow("option without its value")
            << QStringList{"127.0.0.1", "1024", "--wait"} << 2 << "--wait needs a value";
        QTest::newRow("no terminals") << QStringList{"load", "--terminals", "0", "127.0.0.1", "1024"} << 2
                                      << "--terminals does not take 0";
        QTest::newRow("two request sources")
            << QStringList{"load", "--request", "Q11A", "--keys", "k", "127.0.0.1", "1024"} << 2
            << "give one of --request, --requests and --keys";
        QTest::newRow("a pattern without keys")
            << QStringList{"load", "--pattern", "Q11{key}", "127.0.0.1", "1024"} << 2 << "--pattern goes with --keys";
        QTest::newRow("a port that is not one")
            << QStringList{"load", "127.0.0.1", "http"} << 2 << "the port must be a number";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run run = ferroterm(args);
        QCOMPARE(run.code, code);
        if (code == 0) {
            QVERIFY(run.out.startsWith(QLatin1String("usage: ferroterm")));
            QVERIFY(run.out.contains(QLatin1String("ferroterm load")));
            QCOMPARE(run.err, QString());
        } else {
            // A wrong command line leaves standard output empty, so whoever reads replies from it
            // does not mistake the message for one.
            QVERIFY2(run.err.contains(message), qPrintable(run.err));
            QVERIFY(run.out.isEmpty());
        }
    }

    // Every kind of request a hand-held terminal sends, from a script, answered by the server.
    void scriptOfEveryRequestType()
    {
        QVERIFY(serveExample());
        const QString script = writeFile("requests.txt",
                                         "# form 1 shows an item and adds to its quantity, form 2 takes from it\r\n"
                                         "Q11A10001\r\n"
                                         "U11A10001,,5,\r\n"
                                         "Q11A10001\r\n"
                                         "\r\n"
                                         "U12A10001,20\r\n"
                                         "Q11A10001\r\n"
                                         "I11Z90001,Test item,7,1.25\r\n"
                                         "Q11Z90001\r\n"
                                         "I11Z90001,Again,1,1\r\n"
                                         "U12ZZZZZ,1\r\n"
                                         "Q11NOSUCH\r\n"
                                         "I43L-01,A10001,7\r\n"
                                         "Z1\r\n");
        // Z1 gets no reply, so the run lasts at least the second given by --wait, and that number
        // comes back in the expected text. A missing reply still leaves the exit status 0 here,
        // unlike in load mode.
        const Run run = ferroterm({"--script", script, "--wait", "1000", "127.0.0.1", port()});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        // The comment line and the empty line of the script leave no trace in the output. The
        // quantity goes from 120 to 125 with U11 and to 105 with U12. A second I11 for the same
        // key and an update of an unknown key are answered NG, while a query for an unknown key
        // gets a bare D11. The empty last entry comes from splitting after the final newline.
        QCOMPARE(run.out.split(QLatin1Char('\n')),
                 (QStringList{"> Q11A10001",
                              "< D11A10001,Hex bolt M8x40,120,0.35",
                              "> U11A10001,,5,",
                              "< U11OK",
                              "> Q11A10001",
                              "< D11A10001,Hex bolt M8x40,125,0.35",
                              "> U12A10001,20",
                              "< U12OK",
                              "> Q11A10001",
                              "< D11A10001,Hex bolt M8x40,105,0.35",
                              "> I11Z90001,Test item,7,1.25",
                              "< I11OK",
                              "> Q11Z90001",
                              "< D11Z90001,Test item,7,1.25",
                              "> I11Z90001,Again,1,1",
                              "< I11NG",
                              "> U12ZZZZZ,1",
                              "< U12NG",
                              "> Q11NOSUCH",
                              "< D11",
                              "> I43L-01,A10001,7",
                              "< I43OK",
                              "> Z1",
                              "(no reply within 1000 ms)",
                              ""}));
        QVERIFY(m_program->readFile("readings.txt").startsWith("L-01,A10001,7"));
    }

    // Standard input without a script: each line a request, each reply printed as it is.
    void interactiveFromStandardInput()
    {
        QVERIFY(serveExample());
        // The input mixes lines ended by LF, by CR LF and by the end of the input; the last
        // request has to go out without a line end. X1 gets no answer, which must not keep the
        // request after it from being sent.
        const Run run = ferroterm({"--wait", "500", "127.0.0.1", port()}, "Q11A10002\nQ11A10003\r\nX1\nQ11A10004");
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out,
                 QStringLiteral("D11A10002,Hex bolt M10x50,85,0.52\n"
                                "D11A10003,Hex nut M8,400,0.08\n"
                                "(no reply)\n"
                                "D11A10004,Hex nut M10,310,0.11\n"));
    }

    // With CR LF the line feed opens the next request, which is then no request the server knows.
    void crlfLineFeedStartsTheNextRequest()
    {
        QVERIFY(serveExample());
        const QString script = writeFile("requests.txt", "Q11A10001\nQ11A10002\n");
        // The carriage return completes the first request, so that one is answered. The line feed
        // behind it becomes the first byte of the second, which the server receives as
        // "\nQ11A10002" and does not answer.
        const Run run = ferroterm({"--crlf", "--script", script, "--wait", "500", "127.0.0.1", port()});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out,
                 QStringLiteral("> Q11A10001\n< D11A10001,Hex bolt M8x40,120,0.35\n"
                                "> Q11A10002\n(no reply within 500 ms)\n"));
    }

    // Control characters of a request and of its reply are shown by their code.
    void controlCharactersShown()
    {
        QVERIFY(serve()); // no working state: the server repeats three bytes and adds NG
        const QString script = writeFile("requests.txt", "X\tY\n");
        const Run run = ferroterm({"--script", script, "127.0.0.1", port()});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QStringLiteral("> X\\x09Y\n< X\\x09YNG\n"));
    }

    // A Japanese system: the text travels as Shift_JIS both ways.
    void shiftJisBothWays()
    {
        // ボルト and ナット in Shift_JIS.
        const QString items = writeFile("items-sjis.txt",
                                        "J00001,\x83\x7B\x83\x8B\x83\x67,5,1.5\r\n"
                                        "J00002,\x83\x69\x83\x62\x83\x67,9,0.5\r\n");
        // The locale goes to setup and serve only; ferroterm runs in the test's own environment
        // and is told the encoding by --sjis.
        QVERIFY(serveExample({"LC_ALL=ja_JP.UTF-8", "LANG=ja_JP.UTF-8"}, items));
        // Unlike the item file, the script holds UTF-8 text. The new item is read back, so its
        // name passes through the conversion in both directions.
        const QString script = writeFile("requests.txt", "Q11J00001\nI11J00003,ナット,1,1\nQ11J00003\n");
        const Run run = ferroterm({"--sjis", "--script", script, "127.0.0.1", port()});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out,
                 QStringLiteral("> Q11J00001\n< D11J00001,ボルト,5,1.5\n"
                                "> I11J00003,ナット,1,1\n< I11OK\n"
                                "> Q11J00003\n< D11J00003,ナット,1,1\n"));
        // Without the option the same bytes are Windows-1252 text.
        const Run plain = ferroterm({"--script", script, "127.0.0.1", port()}, QByteArray());
        // The six bytes of the first name read one by one: 83 is ƒ, 7B is {, 83 is ƒ, 8B is ‹, 83
        // is ƒ and 67 is g.
        QVERIFY2(plain.out.contains(QStringLiteral("< D11J00001,ƒ{ƒ‹ƒg,5,1.5")), qPrintable(plain.out));
    }

    // Generated lookups of the example's keys from many terminals: every one found, no error.
    void loadOfLookupsFromAKeyFile()
    {
        QVERIFY(serveExample());
        const QString keys = writeFile("keys.txt", "A10001\nA10006\nC30002\nG70002\n");
        const Run run = ferroterm({"load", "--terminals", "20", "--count", "2000", "--keys", keys, "--quiet", "--pid",
                                   QString::number(m_serve->processId()), "127.0.0.1", port()});
        QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QLatin1String("terminals        20, from 127.0.0.2 to 127.0.0.21\n")),
                 qPrintable(run.out));
        QVERIFY(run.out.contains(QLatin1String("requests         2000 in ")));
        QVERIFY(run.out.contains(QLatin1String("answered         2000\n")));
        // Counted apart from the errors: a lookup without a result is still a reply, as the bare
        // D11 in scriptOfEveryRequestType() shows.
        QVERIFY(run.out.contains(QLatin1String("not found        0\n")));
        QVERIFY(run.out.contains(QLatin1String("errors           0 ")));
        QVERIFY(run.out.contains(QLatin1String("latency p99 ")));
        QVERIFY(run.out.contains(QLatin1String(" us per request")));
        QVERIFY(run.err.isEmpty());
    }

    // At a fixed rate the requests go out no faster than asked, however fast the server answers:
    // 200 at 200 a second take at least the 199 gaps between them.
    void loadAtAFixedRate()
    {
        QVERIFY(serveExample());
        const Run run = ferroterm({"load", "--terminals", "10", "--rate", "200", "--count", "200", "--request",
                                   "Q11A10001", "--quiet", "127.0.0.1", port()});
        QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
        QVERIFY(run.out.contains(QLatin1String("answered         200\n")));
        QVERIFY(run.out.contains(QLatin1String("fixed rate       200/s asked; ")));
        const QLatin1String line("requests         200 in ");
        const qsizetype at = run.out.indexOf(line);
        QVERIFY2(at >= 0, qPrintable(run.out));
        const qsizetype from = at + line.size();
        // Takes the text between "in " and the next space as the number of seconds. Text that is
        // no number becomes 0 and fails the check below.
        const double seconds = run.out.mid(from, run.out.indexOf(QLatin1Char(' '), from) - from).toDouble();
        // 199 gaps of 5 ms make 0.995 s; the bound lies just under that. There is no upper bound,
        // so a slow machine does not fail the test.
        QVERIFY2(seconds >= 0.99, qPrintable(run.out));
    }

    // A request file taken in turn: each line goes out the same number of times, updates included.
    void loadOfARequestFile()
    {
        QVERIFY(serveExample());
        // Three lines and 300 requests make 100 of each: a query, an update that adds 1, and a
        // reading.
        const QString requests = writeFile("load.txt", "Q11A10002\nU11A10002,,1,\nI43L-02,A10002,1\n");
        const Run run = ferroterm(
            {"load", "--terminals", "10", "--count", "300", "--requests", requests, "--quiet", "127.0.0.1", port()});
        QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
        QVERIFY(run.out.contains(QLatin1String("answered         300\n")));
        const Run after = ferroterm({"127.0.0.1", port()}, "Q11A10002\n");
        // The example starts this item at 85, and 100 updates of 1 bring it to 185. A lost or
        // doubled update from the ten terminals would show here.
        QCOMPARE(after.out, QStringLiteral("D11A10002,Hex bolt M10x50,185,0.52\n"));
        QCOMPARE(m_program->readFile("readings.txt").count('\n'), 100);
    }

    // What goes wrong is counted and makes the exit status 1.
    void loadCountsWhatGoesWrong_data()
    {
        QTest::addColumn<QString>("server");
        // The options come before the address on the command line. The expected text is a regular
        // expression, hence the escaped parentheses and the free run of spaces after "errors".
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a server that never answers")
            << "silent" << QStringList{"--terminals", "2", "--count", "4", "--timeout", "200"}
            << R"(errors +4 \(refused 0, wrong 0, no reply 4, connections lost 0\))";
        // How often the second terminal loses its connection within the second depends on timing,
        // so the pattern takes any count above zero but insists that the other kinds stay at 0.
        QTest::newRow("every slot taken: the second terminal is turned away")
            << "one slot" << QStringList{"--terminals", "2", "--seconds", "1", "--request", "Q11A10001"}
            << R"(errors +[1-9]\d* \(refused 0, wrong 0, no reply 0, connections lost [1-9]\d*\))";
        // One terminal fits the single slot, so nothing is turned away. The update of an unknown
        // key is answered NG each of the five times and counts as refused.
        QTest::newRow("replies NG") << "one slot"
                                    << QStringList{"--terminals", "1", "--count", "5", "--request", "U12ZZZZZ,1"}
                                    << R"(errors +5 \(refused 5, wrong 0, no reply 0, connections lost 0\))";
    }
    void loadCountsWhatGoesWrong()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        // Declared outside the branch so that it keeps listening until ferroterm has finished.
        QTcpServer silent;
        if (server == QLatin1String("silent")) {
            // Connections complete in the kernel's backlog; nothing ever reads or answers them.
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            m_port = silent.serverPort();
        } else {
            QVERIFY(serveExample({}, QString(), {"--slots", "1"}));
        }
        const Run run = ferroterm(QStringList{"load", "--quiet"} + options + QStringList{"127.0.0.1", port()});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.out.contains(QRegularExpression(expected)), qPrintable(run.out));
    }

    void loadWithoutAServer()
    {
        // Listening for a moment gets a port number from the system; once closed, nothing listens
        // there and a connection is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closedPort = QString::number(probe.serverPort());
        probe.close();
        const Run run = ferroterm({"load", "--terminals", "3", "127.0.0.1", closedPort});
        QCOMPARE(run.code, 1);
        // Names the address of the first terminal, so the message tells which source address
        // failed.
        QVERIFY2(run.err.contains(QLatin1String("cannot connect from 127.0.0.2: Connection refused")),
                 qPrintable(run.err));
    }

    // Replies framed by a carriage return, or as Redis replies, whole or in pieces.
    void replyFraming_data()
    {
        QTest::addColumn<bool>("resp");
        QTest::addColumn<QByteArray>("bytes");
        // The length covers the first reply including its terminator; 0 means that more bytes are
        // needed.
        QTest::addColumn<int>("length");
        // Seven characters and the carriage return make 8; the start of the next reply is not
        // counted.
        QTest::newRow("terminal reply") << false << QByteArray("D11A1,B\rD12\r") << 8;
        QTest::newRow("terminal reply still coming") << false << QByteArray("D11A1,B") << 0;
        QTest::newRow("a line feed is an ordinary byte") << false << QByteArray("\nD11\r") << 5;
        QTest::newRow("bulk string") << true << QByteArray("$5\r\nhello\r\n+OK\r\n") << 11;
        // The announced length decides, not the first CR LF: 4 bytes of header, 4 of content that
        // are themselves two CR LF, and 2 to close make 10.
        QTest::newRow("bulk string holding CR LF") << true << QByteArray("$4\r\n\r\n\r\n\r\n") << 10;
        QTest::newRow("bulk string still coming") << true << QByteArray("$5\r\nhel") << 0;
        // Without the CR LF the number may go on, as in "$10", so no length can be settled yet.
        QTest::newRow("bulk length still coming") << true << QByteArray("$1") << 0;
        // A length of -1 has no content and no closing CR LF after it; the header's 5 bytes are
        // the whole reply.
        QTest::newRow("no value") << true << QByteArray("$-1\r\n") << 5;
        QTest::newRow("simple string") << true << QByteArray("+PONG\r\n") << 7;
        QTest::newRow("error") << true << QByteArray("-ERR unknown\r\n") << 14;
    }
    void replyFraming()
    {
        QFETCH(bool, resp);
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        const auto framing = resp ? loadtools::Framing::Resp : loadtools::Framing::CarriageReturn;
        // The view is built with an explicit size, so the bytes are not measured by a terminating
        // zero. The cast gives both sides the type int, as QCOMPARE needs.
        QCOMPARE(int(loadtools::replyLength(framing, std::string_view(bytes.constData(), size_t(bytes.size())))),
                 length);
    }
};

// Sets up a QCoreApplication without a GUI, which gives execute() the event loop it waits in. The
// moc file is included because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestFerroterm)
#include "TestFerroterm.moc"
