#include "RequestFixture.h"

#include "app/Program.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>

#include <memory>

// `ferrolink serve` as its own process over a stored working state: it reopens the state, answers
// lookups, updates, inserts and readings, and what it confirmed survives a SIGKILL right after.
class TestServeRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;

    // Starts the server on the fixture's folder; true once it listens on port.
    bool start(QProcess& serve, quint16 port) { return startServe(serve, m_fixture->program().dir(), port); }

    // A stored working state on a free port, the database with its four items.
    quint16 storeWorkingState(int startup)
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        const quint16 port = freeLinkPort();
        m_fixture->saveWorkingState(port);
        if (startup != 1) {
            // Atf.ini keeps the preference; serve reopens the state whatever it says.
            m_fixture->records().atf.Startup = startup;
            SaveAtfIniProperty(m_fixture->records().atf, m_fixture->program().run().files());
        }
        return port;
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<RequestFixture>();
        QVERIFY2(QFile::exists(ferrolinkProgram()), "ferrolink is built beside the tests");
    }

    void cleanup() { m_fixture.reset(); }

    void confirmedChangesSurviveAKill_data()
    {
        QTest::addColumn<int>("startup");
        QTest::newRow("stored with Startup 1") << 1;
        QTest::newRow("stored with Startup 0: serve reopens it all the same") << 0;
    }
    void confirmedChangesSurviveAKill()
    {
        QFETCH(int, startup);
        const quint16 port = storeWorkingState(startup);
        QProcess serve;
        QVERIFY(start(serve, port));

        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(port));
        terminal.send("Q111001\r");
        QCOMPARE(terminal.reply(), QByteArray("D111001,BOLT,\r"));
        terminal.send("I45A001,5\r");
        QCOMPARE(terminal.reply(), QByteArray("I45OK\r"));
        terminal.send("I143001,NEW,5,2.5,7,1,XY\r");
        QCOMPARE(terminal.reply(), QByteArray("I14OK\r"));
        terminal.send("U121001,5\r");
        QCOMPARE(terminal.reply(), QByteArray("U12OK\r"));
        // The crash comes right after the last confirmation.
        stopProcess(serve, SIGKILL);
        QCOMPARE(serve.exitStatus(), QProcess::CrashExit);

        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 995);
        QCOMPARE(m_fixture->storedRow("3001"), (QVariantList{"3001", "NEW", 5, 2.5, 7, 1, "XY"}));
        QCOMPARE(m_fixture->program().readFile(QStringLiteral("reading.txt")), QByteArray("A001,5\r\n"));

        // The next start finds the same working state and the changes in it.
        QProcess again;
        QVERIFY(start(again, port));
        TerminalClient next(QStringLiteral("127.0.0.3"));
        QVERIFY(next.connectTo(port));
        next.send("Q143001\r");
        QCOMPARE(next.reply(), QByteArray("D143001,NEW,5,2.5,7,1,XY\r"));
        stopProcess(again, SIGTERM);
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 0);
    }

    // A stop by signal answers what was asked, saves the working state as Exit does, and a restart
    // appends to the received-data file.
    void stopSavesTheWorkingState()
    {
        const quint16 port = storeWorkingState(1);
        QFile::remove(m_fixture->program().path(QStringLiteral("Form.ini")));
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Form.ini"))));
        // Without Form.ini the state is not complete: serve starts with the manager closed.
        QProcess incomplete;
        QVERIFY(start(incomplete, port));
        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(port));
        terminal.send("Q111001\r");
        QCOMPARE(terminal.reply(), QByteArray("D11\r"));
        stopProcess(incomplete, SIGTERM);
        QCOMPARE(incomplete.exitCode(), 0);

        m_fixture.reset();
        m_fixture = std::make_unique<RequestFixture>();
        const quint16 second = storeWorkingState(1);
        QProcess serve;
        QVERIFY(start(serve, second));
        TerminalClient reader(QStringLiteral("127.0.0.3"));
        QVERIFY(reader.connectTo(second));
        reader.send("I45first\r");
        QCOMPARE(reader.reply(), QByteArray("I45OK\r"));
        stopProcess(serve, SIGTERM);
        QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve.exitCode(), 0);
        for (const char* file : {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"})
            QVERIFY2(QFile::exists(m_fixture->program().path(QString::fromLatin1(file))), file);

        QProcess again;
        QVERIFY(start(again, second));
        TerminalClient later(QStringLiteral("127.0.0.4"));
        QVERIFY(later.connectTo(second));
        later.send("I45second\r");
        QCOMPARE(later.reply(), QByteArray("I45OK\r"));
        stopProcess(again, SIGTERM);
        QCOMPARE(m_fixture->program().readFile(QStringLiteral("reading.txt")), QByteArray("first\r\nsecond\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestServeRequests)
#include "TestServeRequests.moc"
