#include "RequestFixture.h"

#include "app/Program.h"
#include "app/RFReadingCommands.h"

#include "support/SmallDisk.h"

#include "app/ManagerWindowState.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "reading/DateTimeStamps.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// RF readings from a real terminal socket to the received-data file and back.
class TestReadingRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;
    RFReadingFile& file() { return m_fixture->program().run().readingFile(); }
    RFReadingProperty& rf() { return m_fixture->records().rf; }
    std::unique_ptr<TerminalClient> m_terminal;

    QByteArray ask(const QByteArray& request) { return m_fixture->ask(*m_terminal, request); }
    QByteArray fileBytes() const { return m_fixture->program().readFile(QStringLiteral("reading.txt")); }

    // No reply came for the request (sent unless empty): the next reply is the one of a lookup
    // sent after it.
    void expectNoReply(const QByteArray& request)
    {
        if (!request.isEmpty())
            m_terminal->send(request + '\r');
        QCOMPARE(ask("Q219999"), QByteArray("D21\r"));
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<RequestFixture>();
        QVERIFY(m_fixture->serveInProcess() != 0);
        setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); });
        m_terminal = m_fixture->terminal();
        QVERIFY(m_terminal);
    }

    void cleanup()
    {
        m_terminal.reset();
        m_fixture.reset();
    }

    void written_data()
    {
        QTest::addColumn<int>("stamp"); // 0 none, 1 before the data, 2 after it
        QTest::addColumn<bool>("replace"); // comma to semicolon
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("the reading as sent") << 0 << false << QByteArray("I45A001,5") << QByteArray("A001,5\r\n");
        QTest::newRow("stamp before the data")
            << 1 << false << QByteArray("I45A001,5") << QByteArray("2024/03/05,09:07:03,A001,5\r\n");
        QTest::newRow("stamp after the data")
            << 2 << false << QByteArray("I45A001,5") << QByteArray("A001,5,2024/03/05,09:07:03\r\n");
        QTest::newRow("stamp after the data, commas replaced")
            << 2 << true << QByteArray("I45A001,5") << QByteArray("A001;5;2024/03/05;09:07:03\r\n");
        QTest::newRow("nothing after the form digit") << 0 << false << QByteArray("I45") << QByteArray("\r\n");
        QTest::newRow("nothing after the form digit, stamp before: the stamp and its delimiter")
            << 1 << false << QByteArray("I45") << QByteArray("2024/03/05,09:07:03,\r\n");
        QTest::newRow("nothing after the form digit, stamp after: no leading delimiter")
            << 2 << false << QByteArray("I45") << QByteArray("2024/03/05,09:07:03\r\n");
        QTest::newRow("a reading of 10,000 characters")
            << 0 << false << "I45" + QByteArray(10000, 'x') << QByteArray(10000, 'x') + "\r\n";
        QTest::newRow("bytes of the code page pass unchanged")
            << 0 << false << QByteArray("I45\x81\xE9\xFF") << QByteArray("\x81\xE9\xFF\r\n");
    }
    void written()
    {
        QFETCH(int, stamp);
        QFETCH(bool, replace);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, line);
        rf().AddTimeStamp = stamp != 0 ? 255 : 0;
        rf().TimeStampStyle = stamp == 2 ? 1 : 0;
        rf().AddReplace = replace ? 255 : 0;
        QCOMPARE(ask(request), QByteArray("I45OK\r"));
        QCOMPARE(fileBytes(), line);
        QCOMPARE(rf().RecordCount, 1);
        QCOMPARE(m_fixture->program().managerWindow().tab, 1);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("message"); // resource text of the warning, 0 for none
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("tab"); // in front afterwards; the RF Reading tab exists with a reading form
        QTest::newRow("reading is off") << QByteArray("I45ABC") << 0 << "off" << 0;
        QTest::newRow("form that uses a lookup file") << QByteArray("I42ABC") << 438 << "" << 1;
        QTest::newRow("form 0") << QByteArray("I40ABC") << 438 << "" << 1;
        QTest::newRow("form 9") << QByteArray("I49ABC") << 438 << "" << 1;
        QTest::newRow("no file name") << QByteArray("I45ABC") << 439 << "no file name" << 1;
        QTest::newRow("template without a reading form") << QByteArray("I45ABC") << 439 << "no reading form" << 0;
    }
    void refused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, message);
        QFETCH(QString, setting);
        QFETCH(int, tab);
        if (setting == QLatin1String("off")) {
            m_fixture->program().run().readingEvents().setStopped(true);
        } else if (setting == QLatin1String("no file name")) {
            rf().FileName.clear();
        } else if (setting == QLatin1String("no reading form")) {
            m_fixture->records().atf.RFReadingForm = false;
        }
        const quint64 before = m_fixture->link().requestCount();
        m_terminal->send(request + '\r');
        QVERIFY(QTest::qWaitFor([&] { return m_fixture->link().requestCount() == before + 1; }, NetworkPatienceMs));
        // A reading that got past the reading switch brings the RF Reading tab to front.
        QCOMPARE(m_fixture->program().managerWindow().tab, tab);
        expectNoReply(QByteArray());
        QCOMPARE(fileBytes(), QByteArray());
        QCOMPARE(rf().RecordCount, 0);
        const QList<ScriptedDialogs::Shown>& shown = m_fixture->program().dialogs().shown;
        if (message == 0) {
            QVERIFY(shown.isEmpty());
            return;
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, Dialogs::Icon::Warning);
        QCOMPARE(shown[0].caption, RT(437));
        QCOMPARE(shown[0].text, RT(message));
    }

    // A file that cannot take the line: "NG", the cause in the server's log, no message box, and
    // the next request is served.
    void unwritableFile()
    {
        file().close();
        rf().Directory = QStringLiteral("/dev");
        rf().FileName = QStringLiteral("full");
        CreateRFReadingFile(file());
        QTest::ignoreMessage(QtWarningMsg,
                             "a reading of form 5 was not written, answered NG: /dev/full cannot take the "
                             "reading: No space left on device");
        QCOMPARE(ask("I45ABC"), QByteArray("I45NG\r"));
        QCOMPARE(ask("Q219999"), QByteArray("D21\r"));
        QCOMPARE(rf().RecordCount, 0);
        QVERIFY(!QFile::exists(m_fixture->program().run().files().errorLst));
        QCOMPARE(m_fixture->program().dialogs().shown.size(), 0);
    }

    // Readings of one turn from several terminals: the one the file cannot take is refused alone.
    void oneReadingRefusedInATurn()
    {
        QVERIFY(QDir(m_fixture->program().dir()).mkdir(QStringLiteral("disk")));
        SmallDisk disk;
        if (!disk.mount(m_fixture->program().path(QStringLiteral("disk"))))
            QSKIP(qPrintable(disk.reason()));
        file().close();
        rf().Directory = disk.folder();
        CreateRFReadingFile(file());
        QCOMPARE(ask("I45one"), QByteArray("I45OK\r"));
        QVERIFY(disk.fill());
        auto second = m_fixture->terminal(2);
        QVERIFY(second);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("answered NG: .* No space left on device$")));
        m_terminal->send("I45" + QByteArray(5000, 'B') + '\r');
        second->send("I45two\r");
        QCOMPARE(m_terminal->reply(), QByteArray("I45NG\r"));
        // The short one fits in what the file's last page has left.
        QCOMPARE(second->reply(), QByteArray("I45OK\r"));
        QFile stored(disk.folder() + QStringLiteral("/reading.txt"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("one\r\ntwo\r\n"));
        file().close();
    }

    // The readings of one turn go to the disk with one sync, and none is confirmed before it.
    void readingsConfirmedOnceOnTheDisk()
    {
        auto second = m_fixture->terminal(2);
        auto third = m_fixture->terminal(3);
        QVERIFY(second && third);
        const quint64 syncs = file().syncs();
        m_terminal->send("I45one\r");
        second->send("I45two\r");
        third->send("I45three\r");
        for (TerminalClient* terminal : {m_terminal.get(), second.get(), third.get()}) {
            QCOMPARE(terminal->reply(), QByteArray("I45OK\r"));
            QCOMPARE(file().linesSynced(), file().linesWritten());
        }
        QCOMPARE(file().syncs(), syncs + 1);
        QCOMPARE(fileBytes(), QByteArray("one\r\ntwo\r\nthree\r\n"));
    }

    // A sync that fails confirms nothing: the reading gets no reply, the terminal is served on, and
    // once the file can be synced again readings are confirmed again.
    void failedSyncConfirmsNothing()
    {
        file().close();
        // Takes every write and refuses every sync.
        rf().Directory = QStringLiteral("/dev");
        rf().FileName = QStringLiteral("null");
        CreateRFReadingFile(file());
        const quint64 written = file().linesWritten();
        expectNoReply("I45lost");
        QCOMPARE(file().linesWritten(), written + 1);
        QVERIFY(!file().lineOnDisk(written + 1));

        file().close();
        rf().Directory = m_fixture->program().dir();
        rf().FileName = QStringLiteral("reading.txt");
        CreateRFReadingFile(file());
        QCOMPARE(ask("I45kept"), QByteArray("I45OK\r"));
        QVERIFY(!file().lineOnDisk(written + 1));
        QCOMPARE(fileBytes(), QByteArray("kept\r\n"));
    }

    // Stop, Close or changed settings close the file while the sync of a reading may still run:
    // the reading is confirmed (the close puts it on the disk), and a reading written to the next
    // file waits for that file's own sync.
    void fileClosedWhileItsSyncRuns_data()
    {
        QTest::addColumn<bool>("switched");
        QTest::newRow("closed") << false;
        QTest::newRow("switched to another file") << true;
    }
    void fileClosedWhileItsSyncRuns()
    {
        QFETCH(bool, switched);
        auto second = m_fixture->terminal(2);
        QVERIFY(second);
        const quint64 written = file().linesWritten();
        m_terminal->send("I45first\r");
        QVERIFY(QTest::qWaitFor([&] { return file().linesWritten() == written + 1; }, NetworkPatienceMs));
        file().close();
        QVERIFY(file().lineOnDisk(written + 1));
        if (switched) {
            rf().FileName = QStringLiteral("next.txt");
            CreateRFReadingFile(file());
            second->send("I45second\r");
        }
        QCOMPARE(m_terminal->reply(), QByteArray("I45OK\r"));
        QCOMPARE(fileBytes(), QByteArray("first\r\n"));
        if (switched) {
            QCOMPARE(second->reply(), QByteArray("I45OK\r"));
            QVERIFY(file().lineOnDisk(written + 2));
            QCOMPARE(m_fixture->program().readFile(QStringLiteral("next.txt")), QByteArray("second\r\n"));
        }
    }

    // Several readings, each confirmed only after its line is in the file, in order.
    void readingsInOrder()
    {
        m_terminal->send("I45one\rI45two\rI45three\r");
        QCOMPARE(m_terminal->reply(), QByteArray("I45OK\r"));
        QCOMPARE(m_terminal->reply(), QByteArray("I45OK\r"));
        QCOMPARE(m_terminal->reply(), QByteArray("I45OK\r"));
        QCOMPARE(fileBytes(), QByteArray("one\r\ntwo\r\nthree\r\n"));
        QCOMPARE(rf().RecordCount, 3);
    }
};

QTEST_GUILESS_MAIN(TestReadingRequests)
#include "TestReadingRequests.moc"
