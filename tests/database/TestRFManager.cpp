// The manager window's model: layout, tabs, table list, the shown table and its refresh.

#include "DbTestSupport.h"
#include "support/TestSupport.h"

#include "database/RFManager.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Drives the manager's model through its public fields and handlers, with no real window, and
// compares what they hold afterwards. A test that needs data uses makeDatabase to fill Dbf.mdb and
// setLookup to tie a lookup number to a table, then opens the list through load,
// InitialRFManagerComponents or EnableRFManagerComponents. The setup goes into state reached
// through global accessors such as atf(), records() and lookupProperty(), so it has to be in place
// before the opening call. Results are read back from rfManager(), ManagerRecordset() and the main
// window's timer. Qt Test runs init and cleanup around each test and feeds a test from the
// function of the same name ending in _data.
class TestRFManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // Set by makeDatabase. Tests open a second connection with it to change data behind the
    // manager's back.
    QString m_cs;

    // Dbf.mdb with tables of the given names, each with Code and Name and `rows` rows.
    void makeDatabase(const QStringList& tables, int rows = 3)
    {
        const QString path = m_program->path(QStringLiteral("Dbf.mdb"));
        // The file is created only once per program folder, so a second call in the same test adds
        // its tables beside the earlier ones.
        if (!QFile::exists(path)) {
            DatabaseFile file;
            file.create(path);
        }
        DatabaseFile file;
        file.open(path);
        for (const QString& t : tables)
            file.appendTable(t, {{QStringLiteral("Code"), ColumnDef::Kind::Integer32, 4}, {QStringLiteral("Name"), ColumnDef::Kind::Text, 10}});
        file.close();
        m_cs = defaultConnectionString(path);
        atf().ConnectionString = m_cs;
        Connection c;
        c.open(m_cs);
        for (const QString& t : tables) {
            // Name runs against Code: with 3 rows the pairs are (1, n3), (2, n2), (3, n1). A sort
            // by Name therefore gives another order than a sort by Code.
            for (int i = 1; i <= rows; ++i)
                c.execute(QStringLiteral("INSERT INTO ") + Sql::bracket(t) + QStringLiteral(" VALUES (?, ?)"),
                          {i, QStringLiteral("n%1").arg(rows + 1 - i)});
        }
    }

    // Ties lookup n to a table. LookupQuantity only grows here, so lookups can be set in any
    // order; tableNo is just a starting value, which opening the list may renumber.
    void setLookup(int n, const QString& table, int tableNo = 0)
    {
        atf().LookupExists[size_t(n)] = true;
        atf().LookupQuantity = std::max(atf().LookupQuantity, n);
        LookupProperty& l = lookupProperty(n);
        l.FieldNo = 2;
        l.TableName = table;
        l.SelectList = QStringLiteral("Select *");
        l.TableNo = tableNo;
    }

private Q_SLOTS:
    // The manager is reached through a global accessor and outlives a single test, so it is reset
    // on both sides. Both resets happen while a TestProgram exists, which is why cleanup runs the
    // two steps in the opposite order.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        rfManager().reset();
    }

    void cleanup()
    {
        rfManager().reset();
        m_program.reset();
    }

    void layout()
    {
        atf().LookupQuantity = 1;
        const RFManagerLayout l = rfManager().Form_Resize(14000, 9000);
        QCOMPARE(l.listDB.top, 600.0);
        QCOMPARE(l.listDB.left, 350.0);
        QCOMPARE(l.listDB.width, 2000.0);
        QCOMPARE(l.listDB.height, 9000.0 - 900);
        // The data control along the bottom ends 300 above the tab control's bottom.
        QCOMPARE(l.adocDB.top + l.adocDB.height, 9000.0 - 600 + 300);
        QCOMPARE(l.dgrdDB.left, l.adocDB.left + 20);
    }

    void tabs_data()
    {
        QTest::addColumn<int>("lookups");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<int>("asked");
        // Each pair of digits stands for index 0 and index 1, with 1 for visible. "01 00 01 1"
        // means only the second tab, no database title, only the second reading title, and tab 1
        // in front. The first two rows ask for the tab that is not available and expect the other
        // one.
        QTest::addColumn<QString>("shown"); // tabs, database titles, reading titles, tab in front
        QTest::newRow("lookups only") << 1 << false << 1 << "10 10 00 0";
        QTest::newRow("readings only") << 0 << true << 0 << "01 00 01 1";
        QTest::newRow("both, reading tab asked") << 2 << true << 1 << "11 11 11 1";
        QTest::newRow("both, database tab asked") << 2 << true << 0 << "11 11 11 0";
    }

    void tabs()
    {
        QFETCH(int, lookups);
        QFETCH(bool, reading);
        QFETCH(int, asked);
        QFETCH(QString, shown);
        atf().LookupQuantity = lookups;
        atf().RFReadingForm = reading;
        RFManager& m = rfManager();
        m.StartSSTable(asked);
        auto bits = [](const std::array<bool, 2>& a) -> QString { return QString::number(a[0]) + QString::number(a[1]); };
        const QStringList got{bits(m.tabVisible), bits(m.lblDatabaseTitleVisible), bits(m.lblRFReadingTitleVisible),
                              QString::number(m.tab)};
        QCOMPARE(got.join(QLatin1Char(' ')), shown);
        QVERIFY(m.sstRFVisible);
        if (lookups == 0) {
            const RFManagerLayout l = m.Form_Resize(12000, 9000);
            QCOMPARE(l.lblRFReadingTitle[1].left, 200.0);
        }
    }

    // DatabaseOpen is not set here, so load still activates the window and fills the reading
    // captions but leaves the database controls hidden and the timer stopped.
    void loadWithoutDatabase()
    {
        atf().LookupQuantity = 1;
        rfReading().RecordCount = 4;
        RFManager& m = rfManager();
        m.load();
        QVERIFY(m.blnActive);
        QCOMPARE(m.lblRecord, QStringLiteral("4") + RT(190));
        QCOMPARE(m.tabCaption[1], RT(188));
        QVERIFY(!m.databaseControlsVisible);
        QVERIFY(!mainWindow().tmrRFManager.isActive());
        m.unload();
        QVERIFY(!m.blnActive);
    }

    void reopenListsTheLookupsTablesInSchemaOrder()
    {
        // The tables are created out of alphabetical order, and no lookup names "extra", so the
        // list must both sort and filter.
        makeDatabase({QStringLiteral("zeta"), QStringLiteral("extra"), QStringLiteral("alpha")});
        setLookup(1, QStringLiteral("zeta"), 1);
        setLookup(2, QStringLiteral("alpha"), 2);
        records().DatabaseOpen = true;
        RFManager& m = rfManager();
        m.load();
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("alpha"), QStringLiteral("zeta")}));
        QCOMPARE(m.listIndex, 0);
        QCOMPARE(records().CurrentLookup, 1);
        // Row 0 holds lookup 2's table although its TableNo is 2: the name decides.
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select * From [alpha]"));
        QCOMPARE(ManagerRecordset().recordCount(), 3);
        QVERIFY(m.databaseControlsVisible);
        QVERIFY(mainWindow().tmrRFManager.isActive());
        QCOMPARE(mainWindow().tmrRFManager.interval(), 5000);
        QCOMPARE(m.adocDB.Caption(), QStringLiteral(" 1 / 3") + RT(193));
    }

    // TableNo follows the 1-based row in the list. Converting lookup 2 first gives "second" number
    // 1; "first" is then appended as number 2 and selected, so listIndex is 1.
    void conversionsOfLookupTwoThenOne()
    {
        setLookup(1, QStringLiteral("first"));
        setLookup(2, QStringLiteral("second"));
        makeDatabase({QStringLiteral("second")});
        EnableRFManagerComponents(2);
        QVERIFY(records().DatabaseOpen);
        QCOMPARE(lookupProperty(2).TableNo, 1);
        makeDatabase({QStringLiteral("first")});
        EnableRFManagerComponents(1);
        RFManager& m = rfManager();
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        QCOMPARE(lookupProperty(1).TableNo, 2);
        QCOMPARE(m.listIndex, 1);
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select * From [first]"));
        // Changed after the table was listed: the statement is built from the lookup at the moment
        // a row is selected, so the recordset comes back with one field.
        lookupProperty(2).SelectList = QStringLiteral("Select [Name]");
        m.selectRow(0);
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select [Name] From [second]"));
        QCOMPARE(ManagerRecordset().fieldCount(), 1);

        // Rebuilds the list in lookup order rather than conversion order, so the two TableNo
        // values swap and lookup 1's table is shown again.
        InitialRFManagerComponents();
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(lookupProperty(1).TableNo, 1);
        QCOMPARE(lookupProperty(2).TableNo, 2);
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select * From [first]"));
    }

    // SpecChar 1 puts brackets round the name. With 0 a plain name stays bare, but one with a
    // blank is still bracketed. A closing bracket inside the name is doubled, so a]b becomes
    // [a]]b].
    void statementNames_data()
    {
        QTest::addColumn<int>("specChar");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("statement");
        QTest::newRow("brackets on") << 1 << "stock items" << "Select * From [stock items]";
        QTest::newRow("brackets off") << 0 << "items" << "Select * From items";
        QTest::newRow("a bracket inside the name") << 1 << "a]b" << "Select * From [a]]b]";
        QTest::newRow("brackets off, a blank in the name") << 0 << "stock items" << "Select * From [stock items]";
    }

    void statementNames()
    {
        QFETCH(int, specChar);
        QFETCH(QString, table);
        QFETCH(QString, statement);
        atf().SpecChar = specChar;
        makeDatabase({table});
        setLookup(1, table, 1);
        InitialRFManagerComponents();
        QCOMPARE(rfManager().adocDB.RecordSource, statement);
        // Three rows read back show that the database accepts the statement, not merely that its
        // text matches.
        QCOMPARE(ManagerRecordset().recordCount(), 3);
    }

    void positionCaption_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("position");
        QTest::newRow("on record 3") << "3" << "3";
        QTest::newRow("before the first") << "BOF" << "191";
        QTest::newRow("after the last") << "EOF" << "192";
    }

    void positionCaption()
    {
        QFETCH(QString, where);
        QFETCH(QString, position);
        makeDatabase({QStringLiteral("items")}, 25);
        setLookup(1, QStringLiteral("items"), 1);
        InitialRFManagerComponents();
        RecordSet& rs = ManagerRecordset();
        // Attached after the table is opened, so it counts only the moves made below.
        QSignalSpy moved(&rfManager(), &RFManager::positionChanged);
        if (where == QLatin1String("BOF")) {
            rs.moveFirst();
            rs.movePrevious();
        } else if (where == QLatin1String("EOF")) {
            rs.moveLast();
            rs.moveNext();
        } else {
            // The offset counts from the first record: for "3" it moves 2 steps and lands on
            // record 3.
            rs.move(where.toInt() - 1, RecordSet::Start::First);
        }
        QVERIFY(moved.count() >= 1);
        // A three-character value is a resource number, anything else the position itself. This
        // works because 25 rows never give a three-digit position.
        const QString text = position.size() == 3 ? RT(position.toInt()) : position;
        QCOMPARE(rfManager().adocDB.Caption(), QStringLiteral(" ") + text + QStringLiteral(" / 25") + RT(193));
    }

    void refreshKeepsPlaceSortAndWidths()
    {
        makeDatabase({QStringLiteral("items")}, 25);
        setLookup(1, QStringLiteral("items"), 1);
        lookupProperty(1).SortOrder = QStringLiteral("[Name] DESC");
        InitialRFManagerComponents();
        RFManager& m = rfManager();
        RecordSet& rs = ManagerRecordset();
        QCOMPARE(rs.sort(), QStringLiteral("[Name] DESC"));
        // Names sort as text, so descending order starts n9, n8 and so on down to n3, ahead of
        // n25. Position 7 is n3, whose Code is 23.
        rs.setAbsolutePosition(7);
        const QVariant code = rs.value(QStringLiteral("Code"));
        m.gridColumnWidths = {1200, 2400};
        QSignalSpy reset(&m, &RFManager::tableReset);

        // Unchanged: nothing re-read, same place.
        m.listDB_DbClick();
        QCOMPARE(reset.count(), 0);
        QCOMPARE(rs.absolutePosition(), 7);
        QCOMPARE(rs.value(QStringLiteral("Code")), code);
        QCOMPARE(m.keptColumnWidths[1], 2400);

        // Changed by another connection: re-read, same place, same sort, widths given back.
        Connection other;
        other.open(m_cs);
        other.execute(QStringLiteral("INSERT INTO [items] VALUES (99, 'zz')"));
        m.gridColumnWidths = {10, 10};
        m.keptColumnWidths = {};
        m.gridColumnWidths = {1200, 2400};
        RefreshDataBase();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(rs.recordCount(), 26);
        // The place kept is the position, not the record: the new row sorts to the top and pushes
        // the others down by one.
        QCOMPARE(rs.absolutePosition(), 7);
        QCOMPARE(rs.sort(), QStringLiteral("[Name] DESC"));
        QCOMPARE(m.gridColumnWidths, (QVector<int>{1200, 2400}));
        rs.moveFirst();
        QCOMPARE(rs.value(QStringLiteral("Code")).toInt(), 99);

        // An empty table: the position step is skipped.
        other.execute(QStringLiteral("DELETE FROM [items]"));
        RefreshDataBase();
        QCOMPARE(rs.recordCount(), 0);
        QVERIFY(rs.isBOF() && rs.isEOF());
    }

    // The list is in the database's order; a refresh sorts the shown table by its own lookup.
    void refreshSortsByTheShownTablesLookup()
    {
        makeDatabase({QStringLiteral("front"), QStringLiteral("back")}, 5);
        setLookup(1, QStringLiteral("front"), 1);
        setLookup(2, QStringLiteral("back"), 2);
        lookupProperty(1).SortOrder = QStringLiteral("[Name] DESC");
        lookupProperty(2).SortOrder = QStringLiteral("[Code] DESC");
        records().DatabaseOpen = true;
        RFManager& m = rfManager();
        m.load();
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("back"), QStringLiteral("front")}));
        // Loading renumbered lookup 1 from 1 to 2, because "front" comes second in the database's
        // order.
        QCOMPARE(lookupProperty(1).TableNo, 2);
        m.selectRow(1);
        Connection other;
        other.open(m_cs);
        // Code 0 with Name zz tells the two sorts apart: it comes first under lookup 1's [Name]
        // DESC but would come last under lookup 2's [Code] DESC.
        other.execute(QStringLiteral("INSERT INTO [front] VALUES (0, 'zz')"));
        RefreshDataBase();
        RecordSet& rs = ManagerRecordset();
        QCOMPARE(rs.sort(), QStringLiteral("[Name] DESC"));
        rs.moveFirst();
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("zz"));
    }

    void tabClicksDriveTheRefreshTimer()
    {
        makeDatabase({QStringLiteral("items")});
        setLookup(1, QStringLiteral("items"), 1);
        atf().RFReadingForm = true;
        RFManager& m = rfManager();
        QTimer& timer = mainWindow().tmrRFManager;
        // The list is still hidden: focusing it fails and the timer stays off.
        m.lblDatabaseTitle_Click(0);
        QVERIFY(!timer.isActive());
        InitialRFManagerComponents();
        m.lblRFReadingTitle_Click(0);
        QVERIFY(timer.isActive());
        // A click sets a much shorter interval than the 5000 that load leaves.
        QCOMPARE(timer.interval(), 500);
        QCOMPARE(m.focus, QStringLiteral("listDB"));
        m.lblDatabaseTitle_Click(1);
        QVERIFY(!timer.isActive());
        QCOMPARE(m.tab, 1);
        QCOMPARE(m.focus, QStringLiteral("txtRecord"));
        m.tab = 0;
        // The argument runs against the tab numbers: tab 0 is the database side, yet 1 starts the
        // timer and 0 stops it.
        m.sstRF_Click(1);
        QVERIFY(timer.isActive());
        m.sstRF_Click(0);
        QVERIFY(!timer.isActive());
    }

    void aMissingTableEndsInTheLog()
    {
        makeDatabase({QStringLiteral("items")});
        setLookup(1, QStringLiteral("items"), 1);
        InitialRFManagerComponents();
        Connection other;
        other.open(m_cs);
        other.execute(QStringLiteral("DROP TABLE [items]"));
        // The table is dropped through another connection while the manager still lists it. The
        // refresh has to throw LoggedError and leave its own name in Error.lst.
        QVERIFY_THROWS_EXCEPTION(LoggedError, RefreshDataBase());
        QVERIFY(m_program->readFile(QStringLiteral("Error.lst")).contains("RefreshDataBase"));
    }
};

// No GUI application is created, since focus, column widths and visibility are plain values in the
// model. The core application object is still needed for the timer.
QTEST_GUILESS_MAIN(TestRFManager)
#include "TestRFManager.moc"
