// The print dialog's model and the report's layout over the request fixture's items table.

#include "RequestFixture.h"

#include "app/DesktopCommands.h"
#include "app/Program.h"
#include "database/RFManager.h"
#include "records/PrintReport.h"
#include "records/RecordDialogs.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QtTest>

#include <memory>

// Each test gets its own database with the items table shown, then works directly on the dialog
// and report objects. The print settings belong to the fixture's program, so what one test stores
// is gone before the next.
class TestPrintReport : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;

    ScriptedDialogs& seam() { return m_fixture->program().dialogs(); }
    Records& templateRecords() { return m_fixture->program().run().records(); }
    PrintProperty& printSettings() { return m_fixture->program().run().printProperty(); }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<RequestFixture>();
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
        // Forgets what the setup may have shown, so a test that counts messages sees only its own.
        seam().clear();
    }

    void cleanup() { m_fixture.reset(); }

    // The rows fit 56.7 twips to the millimetre, rounded to a whole number: 10 gives 567, and
    // 20.28 gives 1149.876 and so 1150. Reading stops at the first character that cannot belong to
    // a number, and text without one counts as 0.
    void millimetres_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("twips");
        QTest::newRow("10 mm") << "10" << qint64(567);
        QTest::newRow("no number") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("a leading number") << "20.28mm" << qint64(1150);
        // Only the point separates decimals, so this is read as 3, which gives 170.1 and rounds to
        // 170.
        QTest::newRow("a comma ends the number") << "3,5" << qint64(170);
        QTest::newRow("the field gap shown") << "0.35" << qint64(20);
        QTest::newRow("negative") << "-1" << qint64(-57);
        // 577.9 times 56.7 is 32766.93, which rounds to the largest signed 16-bit value.
        QTest::newRow("the largest size") << "577.9" << qint64(32767);
    }

    void millimetres()
    {
        QFETCH(QString, text);
        QFETCH(qint64, twips);
        QCOMPARE(Twips::fromMillimetres(text), twips);
    }

    // Sizes are shown with at most two decimals and no trailing zeros: 170 / 56.7 is 2.998 and
    // appears as 3. Rounding to hundredths shifts a size by less than a third of a twip, so
    // reading it back rounds to the number it came from.
    void halvesToEven_data()
    {
        QTest::addColumn<int>("twips");
        QTest::addColumn<QString>("shown");
        QTest::newRow("field space") << 20 << "0.35";
        QTest::newRow("line space") << 100 << "1.76";
        QTest::newRow("right margin") << 170 << "3";
        QTest::newRow("field width") << 1150 << "20.28";
        QTest::newRow("field height") << 345 << "6.08";
        QTest::newRow("bottom margin") << 450 << "7.94";
    }

    // Every default shown in millimetres reads back as the same twips.
    void halvesToEven()
    {
        QFETCH(int, twips);
        QFETCH(QString, shown);
        QCOMPARE(Twips::toMillimetres(twips), shown);
        QCOMPARE(Twips::fromMillimetres(shown), qint64(twips));
    }

    // No title is stored yet, so the box offers the table's name. The sizes are the stored twips
    // turned into millimetres, 1150 and 170 here.
    void dialogLoads()
    {
        frmPrintAdoDB print(m_fixture->program().manager(), templateRecords(), printSettings(), seam());
        print.Form_Load();
        QCOMPARE(print.caption, RT(332));
        QCOMPARE(print.txtTitle, QStringLiteral("items"));
        QCOMPARE(print.txtWidth, QStringLiteral("20.28"));
        QCOMPARE(print.txtRight, QStringLiteral("3"));
        QCOMPARE(print.captions.value("cmdPreview").caption, QStringLiteral("Preview"));
    }

    // A size must fit 16-bit twips, and so must the left edge of each column. The items table has
    // nine fields, so the last column starts at eight times width plus gap.
    void sizesRefused_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        // 30 mm is 1701 twips. With the gap of 20 the ninth column starts at 8 * 1721 = 13768,
        // well within range.
        QTest::newRow("a width that fits") << "txtWidth"
                                           << "30" << true;
        QTest::newRow("a width beyond 16-bit twips") << "txtWidth"
                                                     << "578" << false;
        QTest::newRow("a margin beyond 16-bit twips") << "txtTop"
                                                      << "1000" << false;
        // 100 mm is 5670 twips and fits as a width, but the ninth column would start at 8 * 5690 =
        // 45520.
        QTest::newRow("columns starting beyond 16-bit twips") << "txtWidth"
                                                              << "100" << false;
        // 60 mm is 3402 twips, which puts the ninth column at 8 * (1150 + 3402) = 36416, past
        // 32767.
        QTest::newRow("a gap pushing the last column out") << "txtField"
                                                           << "60" << false;
        // Whatever is typed ends in a size or a refusal, never in the program's end.
        QTest::newRow("a negative margin") << "txtTop"
                                           << "-5" << true;
        // Letters read as 0, which is within range and therefore stored.
        QTest::newRow("letters for a width") << "txtWidth"
                                             << "abc" << true;
        // The exponent is read as part of the number; a reader that stopped at the e would see 1
        // and accept it.
        QTest::newRow("an exponent past 16-bit twips") << "txtTop"
                                                       << "1e9" << false;
        // -600 mm is -34020 twips, below the lowest 16-bit value of -32768.
        QTest::newRow("a negative margin past 16-bit twips") << "txtTop"
                                                             << "-600" << false;
    }

    void sizesRefused()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(bool, stored);
        frmPrintAdoDB print(m_fixture->program().manager(), templateRecords(), printSettings(), seam());
        print.Form_Load();
        QString* target = box == "txtWidth" ? &print.txtWidth : box == "txtTop" ? &print.txtTop : &print.txtField;
        *target = text;
        // The title is valid in every row, so it shows whether a refusal held back the whole set
        // or only the size at fault.
        print.txtTitle = QStringLiteral("Stock");
        QCOMPARE(print.cmdPreview_Click(), stored);
        QCOMPARE(printSettings().PrintTitle, stored ? QStringLiteral("Stock") : QString());
        // A refusal shows exactly one message, names a box to return to and leaves the action at
        // None.
        QCOMPARE(seam().shown.size(), stored ? 0 : 1);
        if (!stored)
            QVERIFY(!print.focus.isEmpty());
        QCOMPARE(print.action, stored ? frmPrintAdoDB::Action::Preview : frmPrintAdoDB::Action::None);
    }

    // Slots are numbered from 1. Each column starts one width and one gap after the one before,
    // 1150 + 20 = 1170, counted from 0 without the page margin.
    void threeColumns()
    {
        const ReportLayout layout = ReportLayout::forFields({"Code", "Name", "Qty"}, printSettings());
        const QList<int> lefts = {0, 1170, 2340};
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(layout.field[n].visible);
            QCOMPARE(layout.field[n].left, lefts[n - 1]);
            QCOMPARE(layout.field[n].width, 1150);
        }
        // Slots beyond the last field are hidden but still bound to a field, taking the names
        // round again from the first: slot 4 gets Code, and so does slot 10.
        const QStringList hidden = {"Code", "Name", "Qty", "Code", "Name", "Qty", "Code"};
        for (int n = 4; n <= 10; ++n) {
            QVERIFY(!layout.field[n].visible);
            QCOMPARE(layout.field[n].boundField, hidden[n - 4]);
        }
    }

    void report_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("sortOrder");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("firstCode");
        QTest::newRow("empty title, no person") << ""
                                                << ""
                                                << ""
                                                << "items"
                                                << "1001";
        QTest::newRow("a title and a person") << "Stock"
                                              << "Ann"
                                              << ""
                                              << "Stock"
                                              << "1001";
        QTest::newRow("the sort order orders the rows") << ""
                                                        << ""
                                                        << "[Qty] ASC"
                                                        << "items"
                                                        << "A'1";
    }

    // Title, person and sort order are all set before the report is initialized, which is when the
    // layout and rows are made.
    void report()
    {
        QFETCH(QString, title);
        QFETCH(QString, person);
        QFETCH(QString, sortOrder);
        QFETCH(QString, shownTitle);
        QFETCH(QString, firstCode);
        printSettings().PrintTitle = title;
        printSettings().PrintPerson = person;
        templateRecords().lookup[1].SortOrder = sortOrder;
        rptReportAdoDB report(m_fixture->program().manager(), templateRecords(), printSettings());
        report.DataReport_Initialize();
        QCOMPARE(report.layout().lblReport, shownTitle);
        // Without a person the label is hidden altogether, so it does not print with an empty
        // name.
        QCOMPARE(report.layout().lblPersonVisible, !person.isEmpty());
        if (!person.isEmpty())
            QVERIFY(report.layout().lblPerson.endsWith(" Ann"));
        QCOMPARE(report.layout().field[9].caption, QStringLiteral("Time"));
        QVERIFY(!report.layout().field[10].visible);
        // Nine fields fill nine slots, so the tenth is hidden and starts again with the first
        // field.
        QCOMPARE(report.layout().field[10].boundField, QStringLiteral("Code"));
        report.paginate(16838);
        QCOMPARE(report.pageCount(), 1);
        // Pages count from 1 but rows from 0: the first page begins at row 0 and holds all four.
        QCOMPARE(report.pageRows(1), qMakePair(qint64(0), 4));
        QCOMPARE(report.rowTexts(0).first(), firstCode);
        report.DataReport_QueryClose();
    }

    // A report that cannot open hands its failure up under its own names and ends nothing; the
    // command ends the program with it.
    void failureComesBackNamed()
    {
        RFManager& manager = m_fixture->program().manager();
        // No table is selected, so the report has nothing to open and must fail.
        manager.listIndex = -1;
        rptReportAdoDB report(manager, templateRecords(), printSettings());
        try {
            report.DataReport_Initialize();
            QFAIL("the report opened with no table selected");
        } catch (const ProcedureFailure& failure) {
            QCOMPARE(failure.module(), QStringLiteral("FileIO"));
            QCOMPARE(failure.procedure(), QStringLiteral("SetReportDataSource"));
            QCOMPARE(failure.number(), ErrorNumber::InvalidProcedureCall);
        }
        // At this point the failure has only been thrown. Writing the log is left to the command
        // called next, so one failure is not logged twice.
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
        QVERIFY_THROWS_EXCEPTION(LoggedError, openReport(report));
        QVERIFY(QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
    }

    // The fixed parts take 1490 twips and a line takes 445. A height of 2000 leaves 510, room for
    // one line, so three rows need three pages; 16838 leaves 15348, room for 34 lines, so 100 rows
    // also need three. An empty table still gets a page.
    void pages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("pages");
        // Body per page: height - 200 - 450 - 420 - 420; a line is 345 + 100 high.
        QTest::newRow("empty table: one page") << 0 << 3000 << 1;
        QTest::newRow("a page that holds one line") << 3 << 2000 << 3;
        QTest::newRow("A4 height") << 100 << 16838 << 3;
    }

    void pages()
    {
        QFETCH(int, rows);
        QFETCH(int, pageHeight);
        QFETCH(int, pages);
        // Removes the fixture's own rows, so the table holds exactly the number the row of test
        // data asks for.
        m_fixture->execute(QStringLiteral("DELETE FROM [items]"));
        for (int r = 0; r < rows; ++r)
            m_fixture->execute(QStringLiteral("INSERT INTO [items] ([Code], [Name]) VALUES (?, ?)"),
                               {QString::number(5000 + r), QStringLiteral("N")});
        rptReportAdoDB report(m_fixture->program().manager(), templateRecords(), printSettings());
        report.DataReport_Initialize();
        report.paginate(pageHeight);
        QCOMPARE(report.pageCount(), pages);
        qint64 total = 0;
        for (int p = 1; p <= pages; ++p) {
            const auto [first, count] = report.pageRows(p);
            // Each page must begin where the one before ended. Together with the total below, this
            // shows that no row is skipped or printed twice.
            QCOMPARE(first, total);
            total += count;
        }
        QCOMPARE(total, qint64(rows));
    }
};

QTEST_GUILESS_MAIN(TestPrintReport)
#include "TestPrintReport.moc"
