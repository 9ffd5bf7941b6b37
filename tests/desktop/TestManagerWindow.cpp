// The manager window frmRFManager: the table list, the lazy grid, the record navigator, the
// refresh, the layout in twips and the received-readings echo, driven by object name.

#include "RequestFixture.h"

#include "app/MainWindowState.h"
#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "database/ui/ManagerTableModel.h"
#include "database/ui/frmRFManager.h"
#include "requests/RequestGate.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

// Runs frmRFManager by itself, without the main window, on a RequestFixture that supplies program,
// database, link and gate. Data and manager state are set up first, and only then does
// showWindow() build the window on that state. From there the tests work in both directions:
// clicks and keys must reach RFManager, the RecordSet and ManagerWindowState, and changes made
// there must show in the widgets.
class TestManagerWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;
    // Built on the fixture's manager state, so it is declared after the fixture and released
    // before it.
    std::unique_ptr<frmRFManager> m_window;

    // Gives null when no child has both the name and the type T.
    template <typename T>
    T* child(const char* name) const
    {
        return m_window->findChild<T*>(QLatin1String(name));
    }

    // Call it once the records and the manager state are ready. The fixed size keeps geometry
    // independent of the platform's default, and the wait makes sure that clicks meet widgets
    // already laid out. A failed QVERIFY leaves only this helper, not the test.
    void showWindow()
    {
        m_window = std::make_unique<frmRFManager>(m_fixture->program().managerWindow());
        m_window->resize(900, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Position "2" of 5 records gives " 2 / 5" followed directly by RT(193); the leading blank is
    // part of the expected text.
    QString caption(const QString& position, qint64 count) const
    {
        return QStringLiteral(" ") + position + QStringLiteral(" / ") + QString::number(count) + RT(193);
    }

    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list. Nothing is scrolled, so the row has to be in view already.
    void clickRow(QListWidget* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

private Q_SLOTS:
    // Creates no window, because each test prepares its own data before showing one.
    void init() { m_fixture = std::make_unique<RequestFixture>(); }

    // The window goes first, while the state it displays still exists; the link is stopped before
    // the fixture that owns it is dropped.
    void cleanup()
    {
        m_window.reset();
        m_fixture->link().stop();
        m_fixture->program().managerWindow().unload();
        m_fixture.reset();
    }

    void showsTheTablesAndMovesThroughTheRecords()
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        showWindow();
        RFManager& manager = m_fixture->program().manager();

        auto* list = child<QListWidget>("listDB");
        auto* grid = child<QTableView>("dgrdDB");
        QVERIFY(list->isVisible() && grid->isVisible() && child<QWidget>("adocDB")->isVisible());
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        QCOMPARE(rows, manager.listDB);
        QCOMPARE(list->currentRow(), 0);

        // Stays attached to the model to the end of the test, so the moves and the change of table
        // below are checked for consistency too.
        QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A reference to the manager's one record set; after the click on the other table it
        // describes that table.
        RecordSet& rs = manager.recordset();
        QCOMPARE(grid->model()->rowCount(), int(rs.recordCount()));
        QCOMPARE(grid->model()->columnCount(), rs.fieldCount());
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), rs.field(0).name);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), valueText(rs.rowAt(0).at(0)));

        auto* position = child<QLabel>("adocDBCaption");
        QCOMPARE(position->text(), caption(QStringLiteral("1"), rs.recordCount()));
        QTest::mouseClick(child<QToolButton>("adocDBNext"), Qt::LeftButton);
        // Record positions count from 1 and grid rows from 0, so position 2 is row 1 below.
        QCOMPARE(rs.absolutePosition(), 2);
        QCOMPARE(position->text(), caption(QStringLiteral("2"), rs.recordCount()));
        QCOMPARE(grid->currentIndex().row(), 1);
        QTest::mouseClick(child<QToolButton>("adocDBLast"), Qt::LeftButton);
        QCOMPARE(rs.absolutePosition(), rs.recordCount());
        // Next on the last record must stay there, neither running past the end nor starting over.
        QTest::mouseClick(child<QToolButton>("adocDBNext"), Qt::LeftButton);
        QCOMPARE(rs.absolutePosition(), rs.recordCount());
        QTest::mouseClick(child<QToolButton>("adocDBFirst"), Qt::LeftButton);
        // Previous on the first record stays at 1 in the same way.
        QTest::mouseClick(child<QToolButton>("adocDBPrevious"), Qt::LeftButton);
        QCOMPARE(rs.absolutePosition(), 1);

        // A move made elsewhere (a terminal's lookup) shows in the caption at once and in the grid
        // soon after.
        QCOMPARE(grid->currentIndex().row(), 0);
        rs.setAbsolutePosition(2);
        QCOMPARE(position->text(), caption(QStringLiteral("2"), rs.recordCount()));
        QTRY_COMPARE(grid->currentIndex().row(), 1);
        // Back to record 1, so that the Down key below must lead to record 2.
        QTest::mouseClick(child<QToolButton>("adocDBFirst"), Qt::LeftButton);

        // The grid moves the record set: the keyboard reaches every row.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(rs.absolutePosition(), 2);

        // The other row of the list shows the other table.
        clickRow(list, 1);
        QCOMPARE(manager.listIndex, 1);
        QCOMPARE(rs.tableName(), manager.listDB[1]);
        QCOMPARE(grid->model()->rowCount(), int(rs.recordCount()));
    }

    // A double click reads the table again and keeps the record, the sort and the column widths.
    void refreshKeepsThePlace()
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        showWindow();
        RFManager& manager = m_fixture->program().manager();
        ManagerWindowState& w = m_fixture->program().managerWindow();
        auto* list = child<QListWidget>("listDB");
        clickRow(list, manager.listDB.indexOf(QStringLiteral("items")));
        auto* grid = child<QTableView>("dgrdDB");
        RecordSet& rs = manager.recordset();
        // The test stands on record 3, so the table needs at least three.
        QVERIFY(rs.recordCount() >= 3);
        rs.setAbsolutePosition(3);
        grid->horizontalHeader()->resizeSection(1, 123);
        // Widths are stored in twips: at 15 twips a pixel, 123 pixels become 1845.
        QCOMPARE(w.gridColumnWidths.value(1), int(std::lround(123 * m_window->twipsPerPixel())));
        // Written by plain SQL past the record set, so the new name can reach the grid only by
        // reading the table again.
        m_fixture->execute(QStringLiteral("UPDATE items SET Name = 'CHANGED' WHERE Code = '1001'"));

        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->currentItem()).center());

        QCOMPARE(rs.absolutePosition(), 3);
        QCOMPARE(grid->currentIndex().row(), 2);
        QCOMPARE(grid->horizontalHeader()->sectionSize(1), 123);
        // match() stops at its first hit by default, so a size of 1 means found, not found just
        // once.
        QVERIFY(grid->model()->match(grid->model()->index(0, 1), Qt::DisplayRole, QStringLiteral("CHANGED")).size()
                == 1);
    }

    // Showing another table while a terminal's write waits for its commit commits and answers it.
    void listClickCommitsWaitingWrites()
    {
        m_fixture->serveInProcess();
        showWindow();
        auto terminal = m_fixture->terminal(1);
        QVERIFY(terminal);
        // Slot 0 stands for no slot, so it is ruled out before the request is handed in under this
        // number.
        const int slot = waitForSlot(m_fixture->link(), terminal->address());
        QVERIFY(slot != 0);
        // Handed straight to the gate, which leaves the write in an open batch; the next check
        // makes sure that it really is waiting.
        m_fixture->gate().handle(slot, QStringLiteral("U121001,5"));
        QVERIFY(m_fixture->gate().batchOpen());

        auto* list = child<QListWidget>("listDB");
        // TableNo counts from 1 and the list's rows from 0.
        clickRow(list, m_fixture->program().run().records().lookup[2].TableNo - 1);

        QVERIFY(!m_fixture->gate().batchOpen());
        QCOMPARE(
            m_fixture
                ->stored(QStringLiteral("items"), QStringLiteral("Code"), QStringLiteral("1001"), QStringLiteral("Qty"))
                .toInt(),
            995);
        // The click must also send the answer the terminal was still waiting for.
        QCOMPARE(terminal->reply(), QByteArray("U12OK\r"));
    }

    // A million rows open at once: only what the grid shows is read.
    void millionRowTableOpensWithoutReadingIt()
    {
        TestProgram& program = m_fixture->program();
        const QString path = program.path(QStringLiteral("Dbf.mdb"));
        {
            // The inner block ends the lives of the connection and the query before
            // removeDatabase(), which needs that no object still uses the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("million"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE big (Code TEXT, Name TEXT)")));
            // The recursive query counts from 1 to 1000000 and inserts in one statement, which is
            // far quicker than a million inserts. Codes are padded to seven digits: 1 gives
            // K0000001 and the last row K1000000.
            QVERIFY(q.exec(
                QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) "
                               "INSERT INTO big SELECT printf('K%07d', x), 'row ' || x FROM c")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("million"));
        // The records are filled by hand instead of by prepareRecords(): one lookup with two
        // fields on the table big, listed as table 1.
        AtfProperty& a = m_fixture->program().run().records().atf;
        a.ConnectionString = defaultConnectionString(path);
        a.LookupExists[1] = true;
        a.LookupQuantity = 1;
        LookupProperty& l = m_fixture->program().run().records().lookup[1];
        l.FieldNo = 2;
        l.TableName = QStringLiteral("big");
        l.SelectList = QStringLiteral("Select *");
        l.TableNo = 1;
        m_fixture->program().run().records().DatabaseOpen = true;
        m_fixture->program().managerWindow().load();
        showWindow();

        auto* grid = child<QTableView>("dgrdDB");
        ManagerTableModel* model = m_window->gridModel();
        QCOMPARE(model->rowCount(), 1000000);
        QCOMPARE(child<QLabel>("adocDBCaption")->text(), caption(QStringLiteral("1"), 1000000));
        const qint64 shown = model->rowsRead();
        // A count of 0 would mean that the counter doesn't count, and the limits below would prove
        // nothing.
        QVERIFY(shown > 0);
        QVERIFY2(shown < 1000, qPrintable(QString::number(shown)));

        QTest::mouseClick(child<QToolButton>("adocDBLast"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentIndex().row(), 999999);
        QCOMPARE(model->index(999999, 0).data().toString(), QStringLiteral("K1000000"));
        // The middle of the viewport must show one of the last rows, so the view has really
        // scrolled and not just changed its current row.
        QVERIFY(grid->rowAt(grid->viewport()->height() / 2) > 990000);
        // rowsRead() is a running total that includes the first screen. Staying under 2000 shows
        // that the jump to the end didn't read the rows in between.
        QVERIFY2(model->rowsRead() < 2000, qPrintable(QString::number(model->rowsRead())));
    }

    // The RF Reading tab shows each received reading as it is written.
    void readingEchoFollowsTheReadings()
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        showWindow();
        auto* text = child<QPlainTextEdit>("txtRecord");
        auto* count = child<QLabel>("lblRecord");
        // The reading ends in CR LF, which must come out as one line break in the text. The count
        // is passed in by the caller.
        m_fixture->program().managerWindow().echoReading(QStringLiteral("L-1,A10001,3\r\n"), 1);
        QCOMPARE(text->toPlainText(), QStringLiteral("L-1,A10001,3\n"));
        QCOMPARE(count->text(), QStringLiteral("1") + RT(190));
        m_fixture->program().managerWindow().echoReading(QStringLiteral("L-2,A10002,4\r\n"), 2);
        // The second reading is added below the first and doesn't replace it.
        QCOMPARE(text->toPlainText(), QStringLiteral("L-1,A10001,3\nL-2,A10002,4\n"));
        // Clears the text and sets the count back to 0 together.
        m_fixture->program().managerWindow().resetReadingEcho();
        QCOMPARE(text->toPlainText(), QString());
        QCOMPARE(count->text(), QStringLiteral("0") + RT(190));
    }

    // The tabs and header labels follow the template; a header label brings its tab to front.
    void tabsAndHeaderLabels()
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        showWindow();
        auto* tabs = child<QTabWidget>("sstRF");
        QVERIFY(tabs->isTabVisible(0));
        QCOMPARE(tabs->isTabVisible(1), m_fixture->program().run().records().atf.RFReadingForm);
        QCOMPARE(tabs->tabText(0), RT(187));
        // The rest of the test needs the second tab, so a template without the reading form must
        // fail here.
        QVERIFY(m_fixture->program().run().records().atf.RFReadingForm);
        QCOMPARE(child<QLabel>("lblDatabaseTitle0")->text(), RT(187));
        QVERIFY(child<QLabel>("lblDatabaseTitle1")->isVisible());

        // The digit at the end of the label's name is the tab it leads to: this one goes to tab 1,
        // and lblRFReadingTitle0 back to tab 0.
        QTest::mouseClick(child<QLabel>("lblDatabaseTitle1"), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);
        // The refresh timer runs only while the Database tab is in front; going back below starts
        // it again at 500 ms.
        QVERIFY(!m_fixture->program().mainWindow().tmrRFManager.isActive());
        QVERIFY(child<QPlainTextEdit>("txtRecord")->hasFocus());
        QTest::mouseClick(child<QLabel>("lblRFReadingTitle0"), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(m_fixture->program().mainWindow().tmrRFManager.isActive());
        QCOMPARE(m_fixture->program().mainWindow().tmrRFManager.interval(), 500);

        // The tab bar itself does the same.
        tabs->setCurrentIndex(1);
        // A change made in the tab widget has to reach the state, or the timer would go by the
        // wrong tab.
        QCOMPARE(m_fixture->program().managerWindow().tab, 1);
        QVERIFY(!m_fixture->program().mainWindow().tmrRFManager.isActive());
    }

    // The layout in twips lands in pixels at 15 twips a pixel on a 96 dpi screen.
    void layoutInTwips()
    {
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        showWindow();
        const double tpp = m_window->twipsPerPixel();
        // An inch has 1440 twips, so 96 dots an inch give 15 twips a pixel.
        QCOMPARE(tpp, 1440.0 / m_window->logicalDpiX());
        // A size other than the one from showWindow(), so the layout has to follow a resize.
        m_window->resize(1400, 800);
        QCoreApplication::processEvents();
        auto* list = child<QListWidget>("listDB");
        auto* page = child<QWidget>("tabDatabase");
        // The page's size as the tab control gives it, within the pixel or two of its frame.
        QVERIFY2(std::abs(list->width() - page->width() / 7) <= 2, qPrintable(QString::number(list->width())));
        // At 15 twips a pixel, 350 / 15 is 23.33 and rounds to 23; the 600 twips below give 40.
        QCOMPARE(list->x(), int(std::lround(350 / tpp)));
        QCOMPARE(list->y(), int(std::lround(600 / tpp)));
        // The list leaves 900 twips of the page's height free, 60 pixels at 15 twips each: a page
        // 500 high gives a list of 440.
        const int expectedHeight = int(std::lround(page->height() - 900 / tpp));
        QVERIFY2(std::abs(list->height() - expectedHeight) <= 3, qPrintable(QString::number(list->height())));
        auto* grid = child<QTableView>("dgrdDB");
        // The grid must start to the right of the list, and the navigator below the grid, without
        // overlap.
        QVERIFY(grid->x() > list->x() + list->width());
        QVERIFY(child<QWidget>("adocDB")->y() > grid->y() + grid->height());
    }
};

QTEST_MAIN(TestManagerWindow)
#include "TestManagerWindow.moc"
