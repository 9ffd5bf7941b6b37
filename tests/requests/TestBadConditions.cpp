#include "RequestFixture.h"

#include "support/SmallDisk.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>

#include <map>
#include <memory>

// `ferrolink serve` as its own process under conditions a site meets: a disk that fills, a
// received-data file moved away or deleted while it serves, a crash and a restart in overwrite mode.
class TestBadConditions : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;
    quint16 m_port = 0;

    QString path(const char* name) const { return m_fixture->program().path(QString::fromLatin1(name)); }
    QByteArray readFile(const char* name) const { return m_fixture->program().readFile(QString::fromLatin1(name)); }

    // Starts the server on the fixture's folder; true once it listens.
    bool start(QProcess& serve) { return startServe(serve, m_fixture->program().dir(), m_port); }

    // The stored working state of the fixture (readings to reading.txt in the given mode).
    void storeWorkingState(int readingMode)
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->records().rf.FileMode = readingMode;
        m_port = freeLinkPort();
        m_fixture->saveWorkingState(m_port);
    }

    static QByteArray ask(TerminalClient& terminal, const QByteArray& request)
    {
        terminal.send(request + '\r');
        return terminal.reply();
    }

    std::map<QString, QByteArray> settingsFiles() const
    {
        std::map<QString, QByteArray> files;
        for (const char* name : {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"})
            files[QString::fromLatin1(name)] = readFile(name);
        return files;
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<RequestFixture>();
        QVERIFY2(QFile::exists(ferrolinkProgram()), "ferrolink is built beside the tests");
    }

    void cleanup() { m_fixture.reset(); }

    // A reading the full disk cannot take is answered NG and leaves the file as it was; once there
    // is room the next reading stands on its own line.
    void readingOnAFullDisk()
    {
        storeWorkingState(1);
        SmallDisk disk;
        if (!disk.mount(m_fixture->program().dir()))
            QSKIP(qPrintable(disk.reason()));
        QProcess serve;
        QVERIFY(start(serve));
        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(m_port));
        QCOMPARE(ask(terminal, "I45one"), QByteArray("I45OK\r"));

        QVERIFY(disk.fill());
        QCOMPARE(ask(terminal, "I45" + QByteArray(5000, 'B')), QByteArray("I45NG\r"));
        QCOMPARE(readFile("reading.txt"), QByteArray("one\r\n"));
        disk.free();
        QCOMPARE(ask(terminal, "I45three"), QByteArray("I45OK\r"));
        QCOMPARE(stopProcess(serve, SIGTERM), 0);
        QCOMPARE(readFile("reading.txt"), QByteArray("one\r\nthree\r\n"));
        const QByteArray log = serve.readAllStandardError();
        QVERIFY2(log.contains("answered NG") && log.contains("No space left on device"), log.constData());
    }

    // A stop whose saves the full disk refuses keeps every settings file as it was, says why and
    // ends with a status that is not 0; once there is room the next start finds the working state.
    void stopOnAFullDisk()
    {
        storeWorkingState(1);
        SmallDisk disk;
        if (!disk.mount(m_fixture->program().dir()))
            QSKIP(qPrintable(disk.reason()));
        QProcess serve;
        QVERIFY(start(serve));
        const std::map<QString, QByteArray> before = settingsFiles();
        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(m_port));
        QCOMPARE(ask(terminal, "U121001,5"), QByteArray("U12OK\r"));

        QVERIFY(disk.fill());
        const int status = stopProcess(serve, SIGTERM);
        const QByteArray log = serve.readAllStandardError();
        QVERIFY2(status > 0, log.constData());
        QVERIFY2(log.contains("cannot be saved, the old one is kept") && log.contains("No space left on device"),
                 log.constData());
        QVERIFY(!log.contains("serve: stopped"));
        QVERIFY(settingsFiles() == before);

        disk.free();
        QProcess again;
        QVERIFY(start(again));
        TerminalClient next(QStringLiteral("127.0.0.3"));
        QVERIFY(next.connectTo(m_port));
        QCOMPARE(ask(next, "Q111001"), QByteArray("D111001,BOLT,\r"));
        QCOMPARE(ask(next, "U131001,1"), QByteArray("U13OK\r"));
        QCOMPARE(stopProcess(again, SIGTERM), 0);
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 994);
    }

    // The received-data file collected while the server runs: the next reading goes to the file at
    // the configured path, never into the one moved away or deleted.
    void fileCollectedWhileServing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("atPath");
        QTest::addColumn<QByteArray>("collected");
        QTest::newRow("moved away, append mode") << 1 << "moved" << QByteArray("two\r\n") << QByteArray("one\r\n");
        QTest::newRow("moved away, overwrite mode") << 0 << "moved" << QByteArray("two\r\n") << QByteArray("one\r\n");
        QTest::newRow("deleted") << 1 << "deleted" << QByteArray("two\r\n") << QByteArray();
        QTest::newRow("replaced: what is at the path is kept, in overwrite mode too")
            << 0 << "replaced" << QByteArray("other\r\ntwo\r\n") << QByteArray("one\r\n");
    }
    void fileCollectedWhileServing()
    {
        QFETCH(int, mode);
        QFETCH(QString, how);
        QFETCH(QByteArray, atPath);
        QFETCH(QByteArray, collected);
        storeWorkingState(mode);
        QProcess serve;
        QVERIFY(start(serve));
        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(m_port));
        QCOMPARE(ask(terminal, "I45one"), QByteArray("I45OK\r"));

        if (how == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(path("reading.txt")));
        } else {
            QVERIFY(QFile::rename(path("reading.txt"), path("collected.txt")));
            if (how == QLatin1String("replaced"))
                m_fixture->program().writeFile(QStringLiteral("reading.txt"), "other\r\n");
        }
        QCOMPARE(ask(terminal, "I45two"), QByteArray("I45OK\r"));
        QCOMPARE(readFile("reading.txt"), atPath);
        QCOMPARE(ask(terminal, "I45three"), QByteArray("I45OK\r"));
        QCOMPARE(readFile("reading.txt"), atPath + "three\r\n");
        if (how != QLatin1String("deleted"))
            QCOMPARE(readFile("collected.txt"), collected);
        QCOMPARE(stopProcess(serve, SIGTERM), 0);
        const QByteArray log = serve.readAllStandardError();
        QVERIFY2(log.contains("moved, deleted or replaced"), log.constData());
    }

    // A crash and a restart in overwrite mode keep the confirmed readings under the next free
    // name; a file with nothing in it is emptied as it is.
    void restartInOverwriteModeKeepsTheReadings()
    {
        storeWorkingState(0);
        QProcess serve;
        QVERIFY(start(serve));
        TerminalClient terminal(QStringLiteral("127.0.0.2"));
        QVERIFY(terminal.connectTo(m_port));
        for (const char* reading : {"I45one", "I45two", "I45three"})
            QCOMPARE(ask(terminal, reading), QByteArray("I45OK\r"));
        QCOMPARE(stopProcess(serve, SIGKILL), -1);

        QProcess again;
        QVERIFY(start(again));
        QCOMPARE(readFile("reading.txt"), QByteArray());
        QCOMPARE(readFile("reading.txt.1"), QByteArray("one\r\ntwo\r\nthree\r\n"));
        TerminalClient next(QStringLiteral("127.0.0.3"));
        QVERIFY(next.connectTo(m_port));
        QCOMPARE(ask(next, "I45four"), QByteArray("I45OK\r"));
        QCOMPARE(stopProcess(again, SIGKILL), -1);
        const QByteArray log = again.readAllStandardError();
        const QByteArray kept = "held 17 bytes from before: kept as " + path("reading.txt.1").toLocal8Bit();
        QVERIFY2(log.contains(kept), log.constData());

        QProcess third;
        QVERIFY(start(third));
        QCOMPARE(stopProcess(third, SIGTERM), 0);
        QCOMPARE(readFile("reading.txt.1"), QByteArray("one\r\ntwo\r\nthree\r\n"));
        QCOMPARE(readFile("reading.txt.2"), QByteArray("four\r\n"));
        QCOMPARE(readFile("reading.txt"), QByteArray());

        // Nothing to keep: no third name.
        QProcess fourth;
        QVERIFY(start(fourth));
        QCOMPARE(stopProcess(fourth, SIGTERM), 0);
        QCOMPARE(QDir(m_fixture->program().dir()).entryList({QStringLiteral("reading.txt*")}, QDir::Files),
                 (QStringList{"reading.txt", "reading.txt.1", "reading.txt.2"}));
    }
};

QTEST_GUILESS_MAIN(TestBadConditions)
#include "TestBadConditions.moc"
