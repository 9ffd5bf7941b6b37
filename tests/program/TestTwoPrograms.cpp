#include "TerminalClient.h"

#include "app/DatabaseConnection.h"
#include "app/LinkCommands.h"
#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/DatabaseInternal.h"
#include "database/DatabaseTimings.h"
#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "database/TextFieldProperties.h"
#include "link/Link.h"
#include "reading/RFReadingFile.h"
#include "records/PrintReport.h"
#include "requests/Handlers.h"
#include "requests/RequestGate.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "shell/TaskProgress.h"
#include "support/TestSupport.h"
#include "template/Records.h"

#include <QTest>

#include <memory>

namespace {

// One run, as a test function makes it: a fresh program folder and Program.
struct Run
{
    TestProgram program;

    QStringList shown() { return program.dialogs().texts(); }
};

// The link on a free port with the gate behind it and the manager window open, so that requests
// reach their handlers; lookup 1 has a table, the others none.
quint16 serveRequests(Run& run, int slotCount = 2)
{
    run.program.managerWindow().load();
    Records& records = run.program.run().records();
    records.atf.LookupExists = {false, true, false, false};
    records.atf.LookupQuantity = 1;
    records.lookup[1].TableName = QStringLiteral("Items");
    records.link.ClientQty = slotCount;
    records.link.LocalPort = 0;
    run.program.run().gate().install();
    if (!ConnectAccessPoint(run.program.run()))
        return 0;
    return run.program.run().link().serverPort();
}

// A terminal from 127.0.0.n, in its slot.
std::unique_ptr<TerminalClient> connectTerminal(Run& run, quint16 port, int n = 1)
{
    auto terminal = std::make_unique<TerminalClient>(QStringLiteral("127.0.0.%1").arg(n));
    if (!terminal->connectTo(port) || waitForSlot(run.program.run().link(), terminal->address()) < 1)
        return nullptr;
    return terminal;
}

// A lookup of lookup 6, which warns (438) and is not answered.
const QByteArray kBadLookup = "Q61ABC\r";

// Sends bytes and waits until the link has taken count requests more.
bool sendAndWait(Run& run, TerminalClient& terminal, const QByteArray& bytes, int count = 1)
{
    const Link& link = run.program.run().link();
    const quint64 before = link.requestCount();
    terminal.send(bytes);
    return QTest::qWaitFor([&] { return link.requestCount() >= before + quint64(count); }, NetworkPatienceMs);
}

// What the first run leaves behind, and how the second shows it sees nothing of it. Each side
// fails through QVERIFY/QCOMPARE in the test function's name.
struct Hazard
{
    void (*first)(Run& run) = nullptr;
    void (*second)(Run& run) = nullptr;
};

// A terminal's bad request warned about at once. In the first run, so that the warnings' counting
// exists; in the second, to show that the first run's second of counting is not this run's.
void warnOnce(Run& run)
{
    const quint16 port = serveRequests(run);
    QVERIFY(port != 0);
    const auto terminal = connectTerminal(run, port);
    QVERIFY(terminal);
    QVERIFY(sendAndWait(run, *terminal, kBadLookup));
    QCOMPARE(run.shown(), QStringList{RT(438)});
}

// In the second run a terminal repeats the bad request (counted), leaves, and a new terminal in
// its slot starts afresh: the count is shown, and the new terminal's warning at once.
void newTerminalStartsAfresh(Run& run)
{
    const quint16 port = serveRequests(run, 1);
    QVERIFY(port != 0);
    {
        const auto leaving = connectTerminal(run, port, 1);
        QVERIFY(leaving);
        QVERIFY(sendAndWait(run, *leaving, kBadLookup + kBadLookup, 2));
    }
    QTRY_COMPARE_WITH_TIMEOUT(run.program.run().link().connectedCount(), 0, NetworkPatienceMs);
    const auto next = connectTerminal(run, port, 2);
    QVERIFY(next);
    QVERIFY(sendAndWait(run, *next, kBadLookup));
    // All within the second the first warning opened, so nothing is shown by time meanwhile.
    QCOMPARE(run.shown(), (QStringList{RT(438), RT(438) + QStringLiteral(" (1 more from T01)"), RT(438)}));
}

// As warnOnce, and its second of counting over before the run ends.
void warnOnceLongAgo(Run& run)
{
    warnOnce(run);
    QTest::qWait(1100);
}

// The first run writes a reading to its received-data file and leaves it open.
void writeAReading(Run& run)
{
    RFReadingProperty& rf = run.program.run().records().rf;
    rf.Directory = run.program.dir();
    rf.FileName = QStringLiteral("reading.txt");
    rf.FileMode = 1;
    RFReadingFile& file = run.program.run().readingFile();
    QVERIFY(!file.create());
    file.write(QStringLiteral("A"));
    QVERIFY(file.sync());
    QCOMPARE(file.linesWritten(), quint64(1));
}

// The second run's file is not open, has no lines, and its first line is line 1.
void readingFileStartsAfresh(Run& run)
{
    RFReadingFile& file = run.program.run().readingFile();
    QVERIFY(!file.isOpen());
    QCOMPARE(file.linesWritten(), quint64(0));
    QCOMPARE(file.syncs(), quint64(0));
    RFReadingProperty& rf = run.program.run().records().rf;
    rf.Directory = run.program.dir();
    rf.FileName = QStringLiteral("reading.txt");
    QVERIFY(!file.create());
    file.write(QStringLiteral("B"));
    QVERIFY(!file.lineOnDisk(1));
    QVERIFY(file.sync());
    QVERIFY(file.lineOnDisk(1));
    QCOMPARE(file.linesWritten(), quint64(1));
}

const QString kServer = QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Database=stock;UID=clerk");

// The first run is given the password of a database server.
void givePassword(Run&)
{
    DbInternal::rememberPassword(kServer, QStringLiteral("secret"));
    QCOMPARE(DbInternal::rememberedPassword(kServer), QStringLiteral("secret"));
}

// The second run asks again.
void passwordNotKnown(Run&)
{
    QCOMPARE(DbInternal::rememberedPassword(kServer), QString());
}

// The first run syncs a database log file, which its timings count.
void syncALog(Run& run)
{
    const QString log = run.program.path(QStringLiteral("stock.db-wal"));
    run.program.writeFile(log, "log");
    QVERIFY(RecordSet::syncLogFile(log));
    QCOMPARE(run.program.run().databaseTimings().logSyncs.count(), quint64(1));
}

// The second run's timings hold nothing of them.
void noLogSyncCounted(Run& run)
{
    QCOMPARE(run.program.run().databaseTimings().logSyncs.count(), quint64(0));
    QCOMPARE(run.program.run().databaseTimings().commits.count(), quint64(0));
}

using QueryProcedure = RequestResult (*)(RequestContext&, int, int, const QString&);

// The first run's test puts a lookup of its own behind the parser.
void replaceTheLookup(Run& run)
{
    run.program.run().gate().procedures().query = [](RequestContext&, int, int, const QString&) {
        return RequestResult(QStringLiteral("made up"));
    };
}

// The second run's parser has the system's lookup behind it.
void systemLookupBehindTheParser(Run& run)
{
    const auto* query = run.program.run().gate().procedures().query.target<QueryProcedure>();
    QVERIFY(query);
    QVERIFY(*query == &InDatabasetoQuery);
}

// The settings kept in memory for a run, the language read at its start and its progress states,
// changed by the first run.
void changeRunSettings(Run& run)
{
    Program& p = run.program.run();
    p.printProperty().PrintTitle = QStringLiteral("Stock");
    p.textExport() = {9, 2, 1};
    p.language().setName(QStringLiteral("Japanese"));
    p.connectProgress().value = 65;
    p.taskProgress().start(10);
    p.taskProgress().setValue(5);
    p.taskProgress().setVisible(true);
}

// The second run has them as a start gives them.
void runSettingsAsAtStart(Run& run)
{
    Program& p = run.program.run();
    QCOMPARE(p.printProperty(), PrintProperty());
    QCOMPARE(p.textExport().TextExportDelimiter, 0);
    QCOMPARE(p.textExport().TextExportAlignment, 0);
    QCOMPARE(p.textExport().TextExportTrimSpaces, 0);
    QCOMPARE(p.language().InterfaceFontCharset, 0);
    QCOMPARE(p.connectProgress().value, 0);
    QCOMPARE(p.taskProgress().value(), 0);
    QCOMPARE(p.taskProgress().maximum(), 100);
    QVERIFY(!p.taskProgress().isVisible());
}

// The first run loads a template's records and the settings around them.
void loadRecords(Run& run)
{
    Records& r = run.program.run().records();
    r.atf.DataLink = true;
    r.atf.DatabaseType = 2;
    r.atf.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=linked.db");
    r.atf.LookupExists[1] = true;
    r.lookup[1].TableName = QStringLiteral("Items");
    r.lookup[1].FieldNo = 3;
    r.form[1].LastLine = 4;
    r.rf.FileName = QStringLiteral("scans.txt");
    r.link.LocalPort = 5000;
    r.link.Proxies = {QStringLiteral("10.1.0.5")};
    r.DatabaseOpen = true;
    r.CurrentLookup = 1;
}

// The second run starts from no template, in its own folder.
void recordsAsAtStart(Run& run)
{
    const Records& r = run.program.run().records();
    const Records fresh;
    QCOMPARE(r.atf, fresh.atf);
    QCOMPARE(r.lookup[1], fresh.lookup[1]);
    QCOMPARE(r.form[1], fresh.form[1]);
    QVERIFY(r.rf.FileName.isEmpty());
    QCOMPARE(r.rf.Directory, run.program.dir());
    QCOMPARE(r.link.LocalPort, fresh.link.LocalPort);
    QVERIFY(r.link.Proxies.isEmpty());
    QVERIFY(!r.DatabaseOpen);
    QCOMPARE(r.CurrentLookup, 0);
    QCOMPARE(run.program.run().files().programDir, run.program.dir());
}

} // namespace

Q_DECLARE_METATYPE(Hazard)

// Two Programs one after the other in one process, as one test function after another makes them:
// nothing the first installed, counted or connected reaches the second.
class TestTwoPrograms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondSeesNothingOfTheFirst_data()
    {
        QTest::addColumn<Hazard>("hazard");
        QTest::newRow("repeated warnings: a new terminal starts afresh")
            << Hazard{&warnOnceLongAgo, &newTerminalStartsAfresh};
        QTest::newRow("repeated warnings: the first run's count is not carried over") << Hazard{&warnOnce, &warnOnce};
        QTest::newRow("received-data file: lines and syncs counted afresh")
            << Hazard{&writeAReading, &readingFileStartsAfresh};
        QTest::newRow("database passwords: given for the first run only") << Hazard{&givePassword, &passwordNotKnown};
        QTest::newRow("database timings: counted for their own run") << Hazard{&syncALog, &noLogSyncCounted};
        QTest::newRow("request procedures: a test's own stay with its run")
            << Hazard{&replaceTheLookup, &systemLookupBehindTheParser};
        QTest::newRow("print and export settings, language, progress: as at a start")
            << Hazard{&changeRunSettings, &runSettingsAsAtStart};
        QTest::newRow("template records, link settings, program folder: as at a start")
            << Hazard{&loadRecords, &recordsAsAtStart};
    }
    void secondSeesNothingOfTheFirst()
    {
        QFETCH(Hazard, hazard);
        {
            Run first;
            hazard.first(first);
            if (QTest::currentTestFailed())
                return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Run second;
        hazard.second(second);
    }
};

QTEST_GUILESS_MAIN(TestTwoPrograms)
#include "TestTwoPrograms.moc"
