// The record commands (add, edit, delete, find, sort, print) and the grid's refresh on a linked
// PostgreSQL database whose server goes away under them: a server of the test's own, stopped and
// started again. The program goes on, the user is told, nothing counts as done that is not, and the
// commands work again once the manager has found the server again.

#include "PrivatePgServer.h"
#include "RequestFixture.h"
#include "StandOn.h"

#include "app/DesktopCommands.h"
#include "app/Program.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "records/FindSortDialogs.h"
#include "records/PrintReport.h"
#include "records/ServerOutage.h"
#include "records/RecordDialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The boxes of a valid new item, row by row (items: Code, Name, Qty, Price, Big, Flag, Tag, Date, Time).
const QStringList newItem = {"3001", "SCREW", "12", "0.5", "7", "1", "EF", "2026/12/16", "17:20:00"};

// Where the record set stands: "BOF", "EOF", "closed" or the key of the current record.
QString where(RecordSet& rs)
{
    if (!rs.isOpen())
        return QStringLiteral("closed");
    if (rs.isBOF())
        return QStringLiteral("BOF");
    if (rs.isEOF())
        return QStringLiteral("EOF");
    return rs.value(QStringLiteral("Code")).toString();
}

} // namespace

class TestRecordOutage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_scratch;
    PrivatePgServer m_server;
    QString m_database;
    QString m_connectionString;
    std::unique_ptr<RequestFixture> m_fixture;

    ScriptedDialogs& seam() { return m_fixture->program().dialogs(); }
    Records& templateRecords() { return m_fixture->program().run().records(); }
    PrintProperty& printSettings() { return m_fixture->program().run().printProperty(); }
    RecordSet& rs() { return m_fixture->program().manager().recordset(); }

    // A value of the items row with this key, read through a connection of its own (the PostgreSQL
    // driver whatever the program uses); "<no such row>" when there is none.
    QString stored(const QString& code, const QString& column)
    {
        Connection connection;
        connection.open(m_server.connectionString(m_database, false));
        RecordSet items;
        items.open(QStringLiteral("Select * From [items]"), connection);
        if (items.recordCount() == 0 || !items.find(QStringLiteral("Code"), code, RecordSet::Compare::Text, 0))
            return QStringLiteral("<no such row>");
        return items.value(column).toString();
    }

    static void addEngines()
    {
        QTest::addColumn<bool>("odbc");
        QTest::newRow("PostgreSQL") << false;
        QTest::newRow("ODBC") << true;
    }

    // The manager window showing the items table of the test's database, through either driver.
    void openManager(bool odbc)
    {
        m_connectionString = m_server.connectionString(m_database, odbc);
        m_fixture = std::make_unique<RequestFixture>();
        // What ended the program, in the test's output.
        setFatalHandler([this](int exitCode) {
            qWarning("logged: %s", m_fixture->program().readFile(QStringLiteral("Error.lst")).constData());
            throw LoggedError{exitCode};
        });
        m_fixture->prepareRecords();
        templateRecords().atf.ConnectionString = m_connectionString;
        templateRecords().atf.DatabaseType = 2;
        templateRecords().atf.DataLink = true;
        m_fixture->openManager();
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
        QVERIFY(rs().isOpen());
    }

    // The manager has opened the shown table again by itself.
    bool foundAgain()
    {
        return QTest::qWaitFor([this] { return !m_fixture->program().manager().databaseLost(); }, 30000);
    }

    // What a command does in its dialog, what shows that it was done, and its title.
    struct Command
    {
        QString dialog;
        int caption = 0;
        std::function<void()> run; // the toolbar button or menu entry
        std::function<void(ModalDialog&)> fill; // the user's input
        std::function<bool(ModalDialog&)> click; // the button that acts; true when the dialog closes
        std::function<bool()> done; // read from the database or the record set
    };

    Command command(const QString& name)
    {
        Command c;
        if (name == QLatin1String("add")) {
            c = {QStringLiteral("frmAddAdoDB"),
                 350,
                 tlbCmdBtn_Add,
                 [](ModalDialog& d) {
                     auto& add = dynamic_cast<frmAddAdoDB&>(d);
                     for (int n = 1; n <= newItem.size(); ++n)
                         add.txtField_Change(n, newItem[n - 1]);
                 },
                 [](ModalDialog& d) { return dynamic_cast<frmAddAdoDB&>(d).cmdUpdate_Click(); },
                 [this] { return stored(QStringLiteral("3001"), QStringLiteral("Name")) == QLatin1String("SCREW"); }};
        } else if (name == QLatin1String("edit")) {
            c = {QStringLiteral("frmEditAdoDB"),
                 351,
                 tlbCmdBtn_Edit,
                 [](ModalDialog& d) {
                     auto& edit = dynamic_cast<frmEditAdoDB&>(d);
                     edit.txtField_Change(2, QStringLiteral("WASHER"));
                     for (int n = 7; n <= 9; ++n)
                         edit.txtField_Change(n, newItem[n - 1]);
                 },
                 [](ModalDialog& d) { return dynamic_cast<frmEditAdoDB&>(d).cmdUpdate_Click(); },
                 [this] { return stored(QStringLiteral("1002"), QStringLiteral("Name")) == QLatin1String("WASHER"); }};
        } else if (name == QLatin1String("delete")) {
            c = {QStringLiteral("frmDeleteAdoDB"),
                 352,
                 tlbCmdBtn_Delete,
                 [](ModalDialog&) {},
                 [this](ModalDialog& d) {
                     seam().answers.enqueue(Dialogs::Answer::Yes);
                     return dynamic_cast<frmDeleteAdoDB&>(d).cmdOK_Click();
                 },
                 [this] {
                     return stored(QStringLiteral("1002"), QStringLiteral("Name")) == QLatin1String("<no such row>");
                 }};
        } else if (name == QLatin1String("find")) {
            c = {QStringLiteral("frmFindAdoDB"),
                 353,
                 tlbCmdBtn_Find,
                 [](ModalDialog& d) {
                     auto& find = dynamic_cast<frmFindAdoDB&>(d);
                     find.cboField = 1;
                     find.txtData_Change(QStringLiteral("NUT"));
                 },
                 [](ModalDialog& d) { return dynamic_cast<frmFindAdoDB&>(d).cmdNext_Click(); },
                 [this] { return where(rs()) == QLatin1String("1002"); }};
        } else if (name == QLatin1String("sort")) {
            c = {QStringLiteral("frmSortAdoDB"),
                 354,
                 tlbCmdBtn_Sort,
                 [](ModalDialog& d) {
                     auto& sort = dynamic_cast<frmSortAdoDB&>(d);
                     sort.cboField = 2;
                     sort.optSort = 2;
                 },
                 [](ModalDialog& d) { return dynamic_cast<frmSortAdoDB&>(d).cmdStart_Click(); },
                 [this] {
                     return templateRecords().lookup[1].SortOrder == QLatin1String("[Qty] DESC")
                         && where(rs()) == QLatin1String("1001");
                 }};
        } else {
            // The dialog closes with the action chosen; the report reads the table afterwards.
            c = {QStringLiteral("frmPrintAdoDB"),
                 332,
                 mnuFilePrint_Click,
                 [](ModalDialog&) {},
                 [](ModalDialog& d) { return dynamic_cast<frmPrintAdoDB&>(d).cmdPreview_Click(); },
                 [this] {
                     rptReportAdoDB report(m_fixture->program().manager(), templateRecords(), printSettings());
                     if (!openReport(report))
                         return false;
                     report.paginate(16000);
                     const bool read =
                         report.pageRows(1).second == 4 && report.rowTexts(0).first() == QLatin1String("1001");
                     closeReport(report, m_fixture->program().manager());
                     return read;
                 }};
        }
        return c;
    }

    // The command from its button, its dialog answered by fill and click.
    bool runWhole(const Command& c)
    {
        bool closed = false;
        seam().setDialogHandler(c.dialog, [&](ModalDialog& d) {
            c.fill(d);
            closed = c.click(d);
            return closed;
        });
        c.run();
        return closed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        QString why;
        QVERIFY2(m_server.start(m_scratch.filePath(QStringLiteral("pg")), &why), qPrintable(why));
    }

    void cleanupTestCase() { m_server.shutDown(); }

    void init()
    {
        m_database = DbTest::createPgDatabase(m_server.env());
        Connection connection;
        connection.open(m_server.connectionString(m_database, false));
        DB_EXEC(connection,
                QStringLiteral(
                    "CREATE TABLE [items] ([Code] varchar(6) PRIMARY KEY, [Name] varchar(10), [Qty] integer, "
                    "[Price] double precision, [Big] integer, [Flag] integer, [Tag] varchar(4), [Date] varchar(10), "
                    "[Time] varchar(8))"));
        DB_EXEC(connection, QStringLiteral("CREATE TABLE [bins] ([BinNo] integer PRIMARY KEY, [Place] varchar(8))"));
        DB_EXEC(connection, QStringLiteral("INSERT INTO [bins] ([BinNo], [Place]) VALUES (7, 'South'), (12, 'North')"));
        for (const char* code : {"1001", "1002", "2001", "A'1"}) {
            DB_EXEC(connection,
                    QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty], [Price], [Big], [Flag], [Tag]) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    itemRow(QString::fromLatin1(code)));
        }
    }

    void cleanup()
    {
        m_fixture.reset();
        if (!m_database.isEmpty())
            DbTest::dropPgDatabase(m_server.env(), m_database);
        m_database.clear();
    }

    void commandMeetsTheServerGone_data()
    {
        QTest::addColumn<bool>("odbc");
        QTest::addColumn<QString>("name");
        // Whether the manager knew before the command began (its refresh met the server gone), or
        // the server goes while the command's dialog is open.
        QTest::addColumn<bool>("known");
        for (const bool odbc : {false, true}) {
            for (const char* name : {"add", "edit", "delete", "find", "sort", "print"}) {
                for (const bool known : {true, false}) {
                    QTest::addRow("%s, %s, %s", odbc ? "ODBC" : "PostgreSQL", name,
                                  known ? "known before the command" : "gone while its dialog is open")
                        << odbc << QString::fromLatin1(name) << known;
                }
            }
        }
    }

    void commandMeetsTheServerGone()
    {
        QFETCH(bool, odbc);
        QFETCH(QString, name);
        QFETCH(bool, known);
        const QString start = QLatin1String(name == QLatin1String("find") ? "1001" : "1002");
        openManager(odbc);
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), start));
        seam().clear();
        const Command c = command(name);
        // What a successful command shows: the delete dialog asks first.
        const QStringList asked = name == QLatin1String("delete") ? QStringList{RT(365)} : QStringList();

        if (known) {
            QVERIFY(m_server.stop());
            RefreshDataBase(m_fixture->program().manager());
            QVERIFY(m_fixture->program().manager().databaseLost());
            QVERIFY(!runWhole(c));
            // Told, and no dialog opened on a table that is not there.
            QCOMPARE(seam().texts(), QStringList{RT(484)});
            QCOMPARE(seam().shown.first().caption, RT(c.caption));
            QCOMPARE(seam().dialogsShown, QStringList());
            QVERIFY(m_server.startAgain());
            // (The report stores nothing.)
            if (name != QLatin1String("print"))
                QVERIFY(!c.done());
            QVERIFY(foundAgain());
            seam().clear();
            QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), start));
            QVERIFY(runWhole(c));
        } else {
            // The user's input is in, the server goes, the button is pressed; the dialog stays open,
            // and the same button works once the server is back.
            QStringList toldWhileDown;
            bool refused = false;
            bool notDone = false;
            bool back = false;
            bool stood = true;
            seam().setDialogHandler(c.dialog, [&](ModalDialog& d) {
                c.fill(d);
                if (!m_server.stop())
                    return false;
                refused = !c.click(d);
                toldWhileDown = seam().texts();
                if (name == QLatin1String("print")) {
                    // The print dialog closes at once: the report meets the server gone.
                    refused = !c.done();
                    toldWhileDown = seam().texts();
                }
                if (!m_server.startAgain())
                    return false;
                notDone = !c.done() || name == QLatin1String("print");
                back = foundAgain();
                if (name == QLatin1String("find"))
                    stood = standOn(templateRecords(), m_fixture->program().manager(), start);
                seam().clear();
                return name == QLatin1String("print") || c.click(d);
            });
            c.run();
            QVERIFY(stood);
            QVERIFY(refused);
            QStringList expected{RT(484)};
            if (name == QLatin1String("delete"))
                expected.prepend(RT(365));
            QCOMPARE(toldWhileDown, expected);
            QVERIFY(notDone);
            QVERIFY(back);
        }
        QCOMPARE(seam().texts(), asked);
        QVERIFY(c.done());
        QVERIFY(!m_fixture->program().manager().databaseLost());
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
    }

    // The view refresh meets the server gone: the manager waits for it without a word (no command
    // of the user's ran) and shows the table again once it is back.
    void refreshWaitsForTheServer_data() { addEngines(); }
    void refreshWaitsForTheServer()
    {
        QFETCH(bool, odbc);
        openManager(odbc);
        seam().clear();
        QSignalSpy availability(&m_fixture->program().manager(), &RFManager::databaseLostChanged);
        QVERIFY(m_server.stop());
        RefreshDataBase(m_fixture->program().manager());
        QVERIFY(m_fixture->program().manager().databaseLost());
        QVERIFY(!rs().isOpen());
        // Refreshes while the server is away wait for the reconnection.
        RefreshDataBase(m_fixture->program().manager());
        QVERIFY(m_server.startAgain());
        QVERIFY(foundAgain());
        RefreshDataBase(m_fixture->program().manager());
        QCOMPARE(rs().recordCount(), qint64(4));
        QCOMPARE(where(rs()), QStringLiteral("1001"));
        QCOMPARE(availability.size(), 2);
        QCOMPARE(seam().texts(), QStringList());
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
    }

    // The report reads its rows page by page while the window draws them: rows it can no longer
    // read stay empty, and the user is told once the report closes. (The bins table has a
    // whole-number key: through ODBC too, only the keys are held, not the rows.)
    void reportPagesMeetTheServerGone_data() { addEngines(); }
    void reportPagesMeetTheServerGone()
    {
        QFETCH(bool, odbc);
        openManager(odbc);
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 2);
        seam().clear();
        {
            rptReportAdoDB report(m_fixture->program().manager(), templateRecords(), printSettings());
            QVERIFY(report.DataReport_Initialize());
            report.paginate(16000);
            QCOMPARE(report.pageRows(1).second, 2);
            QVERIFY(m_server.stop());
            const QStringList texts = report.rowTexts(1);
            QCOMPARE(texts.size(), 2);
            QVERIFY(std::all_of(texts.begin(), texts.end(), [](const QString& t) { return t.isEmpty(); }));
            QVERIFY(report.rowsLost());
            QCOMPARE(seam().texts(), QStringList());
            // The report says what happened and tells nobody; the command tells the user.
            const std::optional<QString> lost = report.DataReport_QueryClose();
            QVERIFY(lost);
            QCOMPARE(seam().texts(), QStringList());
            QVERIFY(ServerOutage::met(seam(), m_fixture->program().manager(), RT(332),
                                      DbError(DbError::ConnectionLost, *lost)));
            QCOMPARE(seam().texts(), QStringList{RT(484)});
            QCOMPARE(seam().shown.first().caption, RT(332));
        }
        QVERIFY(m_server.startAgain());
        QVERIFY(foundAgain());
        rptReportAdoDB report(m_fixture->program().manager(), templateRecords(), printSettings());
        QVERIFY(report.DataReport_Initialize());
        QCOMPARE(report.rowTexts(1), (QStringList{"12", "North"}));
        QVERIFY(!report.DataReport_QueryClose());
        QCOMPARE(seam().texts(), QStringList{RT(484)});
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
    }
};

QTEST_GUILESS_MAIN(TestRecordOutage)
#include "TestRecordOutage.moc"
