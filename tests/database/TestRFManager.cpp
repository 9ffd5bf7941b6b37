// The manager window's model: layout, tabs, table list, the shown table and its refresh.

#include "DbTestSupport.h"
#include "support/TestSupport.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/RFManager.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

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
        if (!QFile::exists(path)) {
            DatabaseFile file;
            file.create(path);
        }
        DatabaseFile file;
        file.open(path);
        for (const QString& t : tables)
            file.appendTable(t,
                             {{QStringLiteral("Code"), ColumnDef::Kind::Integer32, 4},
                              {QStringLiteral("Name"), ColumnDef::Kind::Text, 10}});
        file.close();
        m_cs = defaultConnectionString(path);
        m_program->run().records().atf.ConnectionString = m_cs;
        Connection c;
        c.open(m_cs);
        for (const QString& t : tables) {
            for (int i = 1; i <= rows; ++i)
                c.execute(QStringLiteral("INSERT INTO ") + Sql::bracket(t) + QStringLiteral(" VALUES (?, ?)"),
                          {i, QStringLiteral("n%1").arg(rows + 1 - i)});
        }
    }

    void setLookup(int n, const QString& table, int tableNo = 0)
    {
        Records& r = m_program->run().records();
        r.atf.LookupExists[size_t(n)] = true;
        r.atf.LookupQuantity = std::max(r.atf.LookupQuantity, n);
        LookupProperty& l = r.lookup[n];
        l.FieldNo = 2;
        l.TableName = table;
        l.SelectList = QStringLiteral("Select *");
        l.TableNo = tableNo;
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
    }

    void cleanup()
    {
        m_program->manager().reset();
        m_program.reset();
    }

    void layout()
    {
        m_program->run().records().atf.LookupQuantity = 1;
        const RFManagerLayout l = m_program->managerWindow().Form_Resize(14000, 9000);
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
        m_program->run().records().atf.LookupQuantity = lookups;
        m_program->run().records().atf.RFReadingForm = reading;
        ManagerWindowState& w = m_program->managerWindow();
        w.StartSSTable(asked);
        auto bits = [](const std::array<bool, 2>& a) -> QString {
            return QString::number(a[0]) + QString::number(a[1]);
        };
        const QStringList got{bits(w.tabVisible), bits(w.lblDatabaseTitleVisible), bits(w.lblRFReadingTitleVisible),
                              QString::number(w.tab)};
        QCOMPARE(got.join(QLatin1Char(' ')), shown);
        QVERIFY(w.sstRFVisible);
        if (lookups == 0) {
            const RFManagerLayout l = w.Form_Resize(12000, 9000);
            QCOMPARE(l.lblRFReadingTitle[1].left, 200.0);
        }
    }

    void loadWithoutDatabase()
    {
        m_program->run().records().atf.LookupQuantity = 1;
        m_program->run().records().rf.RecordCount = 4;
        RFManager& m = m_program->manager();
        ManagerWindowState& w = m_program->managerWindow();
        w.load();
        QVERIFY(m.blnActive);
        QCOMPARE(w.lblRecord, QStringLiteral("4") + RT(190));
        QCOMPARE(w.tabCaption[1], RT(188));
        QVERIFY(!w.databaseControlsVisible);
        QVERIFY(!m_program->mainWindow().tmrRFManager.isActive());
        w.unload();
        QVERIFY(!m.blnActive);
    }

    void reopenListsTheLookupsTablesInSchemaOrder()
    {
        makeDatabase({QStringLiteral("zeta"), QStringLiteral("extra"), QStringLiteral("alpha")});
        setLookup(1, QStringLiteral("zeta"), 1);
        setLookup(2, QStringLiteral("alpha"), 2);
        m_program->run().records().DatabaseOpen = true;
        RFManager& m = m_program->manager();
        ManagerWindowState& w = m_program->managerWindow();
        w.load();
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("alpha"), QStringLiteral("zeta")}));
        QCOMPARE(m.listIndex, 0);
        QCOMPARE(m_program->run().records().CurrentLookup, 1);
        // Row 0 holds lookup 2's table although its TableNo is 2: the name decides.
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select * From [alpha]"));
        QCOMPARE(m_program->manager().recordset().recordCount(), 3);
        QVERIFY(w.databaseControlsVisible);
        QVERIFY(m_program->mainWindow().tmrRFManager.isActive());
        QCOMPARE(m_program->mainWindow().tmrRFManager.interval(), 5000);
        QCOMPARE(m.adocDB.Caption(), QStringLiteral(" 1 / 3") + RT(193));
    }

    void conversionsOfLookupTwoThenOne()
    {
        Records& r = m_program->run().records();
        setLookup(1, QStringLiteral("first"));
        setLookup(2, QStringLiteral("second"));
        makeDatabase({QStringLiteral("second")});
        EnableRFManagerComponents(m_program->manager(), 2);
        QVERIFY(r.DatabaseOpen);
        QCOMPARE(r.lookup[2].TableNo, 1);
        makeDatabase({QStringLiteral("first")});
        EnableRFManagerComponents(m_program->manager(), 1);
        RFManager& m = m_program->manager();
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        QCOMPARE(r.lookup[1].TableNo, 2);
        QCOMPARE(m.listIndex, 1);
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select * From [first]"));
        r.lookup[2].SelectList = QStringLiteral("Select [Name]");
        m.selectRow(0);
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select [Name] From [second]"));
        QCOMPARE(m_program->manager().recordset().fieldCount(), 1);

        InitialRFManagerComponents(m_program->manager());
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(r.lookup[1].TableNo, 1);
        QCOMPARE(r.lookup[2].TableNo, 2);
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select * From [first]"));
    }

    // The data stands without a window: a manager of its own lists and opens its tables, and what
    // a window shows of it follows its signals from then on, the Database tab in front.
    void theDataNeedsNoWindow()
    {
        makeDatabase({QStringLiteral("items")}, 3);
        setLookup(1, QStringLiteral("items"), 1);
        RFManager data(m_program->run().records());
        InitialRFManagerComponents(data);
        QCOMPARE(data.listDB, QStringList{QStringLiteral("items")});
        QCOMPARE(data.recordset().recordCount(), 3);
        QVERIFY(!m_program->managerWindow().databaseControlsVisible);

        ManagerWindowState shown(data, m_program->run().language());
        shown.tab = 1;
        QSignalSpy changed(&shown, &ManagerWindowState::changed);
        InitialRFManagerComponents(data);
        QVERIFY(shown.databaseControlsVisible);
        QCOMPARE(shown.tab, 0);
        QVERIFY(changed.count() >= 1);
        data.reset();
    }

    void statementNames_data()
    {
        QTest::addColumn<int>("specChar");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("statement");
        QTest::newRow("brackets on") << 1 << "stock items"
                                     << "Select * From [stock items]";
        QTest::newRow("brackets off") << 0 << "items"
                                      << "Select * From items";
        QTest::newRow("a bracket inside the name") << 1 << "a]b"
                                                   << "Select * From [a]]b]";
        QTest::newRow("brackets off, a blank in the name") << 0 << "stock items"
                                                           << "Select * From [stock items]";
    }

    void statementNames()
    {
        QFETCH(int, specChar);
        QFETCH(QString, table);
        QFETCH(QString, statement);
        m_program->run().records().atf.SpecChar = specChar;
        makeDatabase({table});
        setLookup(1, table, 1);
        InitialRFManagerComponents(m_program->manager());
        QCOMPARE(m_program->manager().adocDB.RecordSource, statement);
        QCOMPARE(m_program->manager().recordset().recordCount(), 3);
    }

    void positionCaption_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("position");
        QTest::newRow("on record 3") << "3"
                                     << "3";
        QTest::newRow("before the first") << "BOF"
                                          << "191";
        QTest::newRow("after the last") << "EOF"
                                        << "192";
    }

    void positionCaption()
    {
        QFETCH(QString, where);
        QFETCH(QString, position);
        makeDatabase({QStringLiteral("items")}, 25);
        setLookup(1, QStringLiteral("items"), 1);
        InitialRFManagerComponents(m_program->manager());
        RecordSet& rs = m_program->manager().recordset();
        QSignalSpy moved(&m_program->manager(), &RFManager::positionChanged);
        if (where == QLatin1String("BOF")) {
            rs.moveFirst();
            rs.movePrevious();
        } else if (where == QLatin1String("EOF")) {
            rs.moveLast();
            rs.moveNext();
        } else {
            rs.move(where.toInt() - 1, RecordSet::Start::First);
        }
        QVERIFY(moved.count() >= 1);
        const QString text = position.size() == 3 ? RT(position.toInt()) : position;
        QCOMPARE(m_program->manager().adocDB.Caption(), QStringLiteral(" ") + text + QStringLiteral(" / 25") + RT(193));
    }

    void refreshKeepsPlaceSortAndWidths()
    {
        makeDatabase({QStringLiteral("items")}, 25);
        setLookup(1, QStringLiteral("items"), 1);
        m_program->run().records().lookup[1].SortOrder = QStringLiteral("[Name] DESC");
        InitialRFManagerComponents(m_program->manager());
        RFManager& m = m_program->manager();
        ManagerWindowState& w = m_program->managerWindow();
        RecordSet& rs = m_program->manager().recordset();
        QCOMPARE(rs.sort(), QStringLiteral("[Name] DESC"));
        rs.setAbsolutePosition(7);
        const QVariant code = rs.value(QStringLiteral("Code"));
        w.gridColumnWidths = {1200, 2400};
        QSignalSpy reset(&m, &RFManager::tableReset);

        // Unchanged: nothing re-read, same place.
        w.listDB_DbClick();
        QCOMPARE(reset.count(), 0);
        QCOMPARE(rs.absolutePosition(), 7);
        QCOMPARE(rs.value(QStringLiteral("Code")), code);
        QCOMPARE(w.keptColumnWidths[1], 2400);

        // Changed by another connection: re-read, same place, same sort, widths given back.
        Connection other;
        other.open(m_cs);
        other.execute(QStringLiteral("INSERT INTO [items] VALUES (99, 'zz')"));
        w.gridColumnWidths = {10, 10};
        w.keptColumnWidths = {};
        w.gridColumnWidths = {1200, 2400};
        w.RefreshDataBase();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(rs.recordCount(), 26);
        QCOMPARE(rs.absolutePosition(), 7);
        QCOMPARE(rs.sort(), QStringLiteral("[Name] DESC"));
        QCOMPARE(w.gridColumnWidths, (QVector<int>{1200, 2400}));
        rs.moveFirst();
        QCOMPARE(rs.value(QStringLiteral("Code")).toInt(), 99);

        // An empty table: the position step is skipped.
        other.execute(QStringLiteral("DELETE FROM [items]"));
        RefreshDataBase(m_program->manager());
        QCOMPARE(rs.recordCount(), 0);
        QVERIFY(rs.isBOF() && rs.isEOF());
    }

    // The list is in the database's order; a refresh sorts the shown table by its own lookup.
    void refreshSortsByTheShownTablesLookup()
    {
        Records& r = m_program->run().records();
        makeDatabase({QStringLiteral("front"), QStringLiteral("back")}, 5);
        setLookup(1, QStringLiteral("front"), 1);
        setLookup(2, QStringLiteral("back"), 2);
        r.lookup[1].SortOrder = QStringLiteral("[Name] DESC");
        r.lookup[2].SortOrder = QStringLiteral("[Code] DESC");
        r.DatabaseOpen = true;
        RFManager& m = m_program->manager();
        ManagerWindowState& w = m_program->managerWindow();
        w.load();
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("back"), QStringLiteral("front")}));
        QCOMPARE(r.lookup[1].TableNo, 2);
        m.selectRow(1);
        Connection other;
        other.open(m_cs);
        other.execute(QStringLiteral("INSERT INTO [front] VALUES (0, 'zz')"));
        RefreshDataBase(m_program->manager());
        RecordSet& rs = m_program->manager().recordset();
        QCOMPARE(rs.sort(), QStringLiteral("[Name] DESC"));
        rs.moveFirst();
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("zz"));
    }

    void tabClicksDriveTheRefreshTimer()
    {
        makeDatabase({QStringLiteral("items")});
        setLookup(1, QStringLiteral("items"), 1);
        m_program->run().records().atf.RFReadingForm = true;
        ManagerWindowState& w = m_program->managerWindow();
        QTimer& timer = m_program->mainWindow().tmrRFManager;
        // The list is still hidden: focusing it fails and the timer stays off.
        w.lblDatabaseTitle_Click(0);
        QVERIFY(!timer.isActive());
        InitialRFManagerComponents(m_program->manager());
        w.lblRFReadingTitle_Click(0);
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 500);
        QCOMPARE(w.focus, QStringLiteral("listDB"));
        w.lblDatabaseTitle_Click(1);
        QVERIFY(!timer.isActive());
        QCOMPARE(w.tab, 1);
        QCOMPARE(w.focus, QStringLiteral("txtRecord"));
        w.tab = 0;
        w.sstRF_Click(1);
        QVERIFY(timer.isActive());
        w.sstRF_Click(0);
        QVERIFY(!timer.isActive());
    }

    void aMissingTableEndsInTheLog()
    {
        makeDatabase({QStringLiteral("items")});
        setLookup(1, QStringLiteral("items"), 1);
        InitialRFManagerComponents(m_program->manager());
        Connection other;
        other.open(m_cs);
        other.execute(QStringLiteral("DROP TABLE [items]"));
        QVERIFY_THROWS_EXCEPTION(LoggedError, RefreshDataBase(m_program->manager()));
        QVERIFY(m_program->readFile(QStringLiteral("Error.lst")).contains("RefreshDataBase"));
    }

    // The data tells its failure under the procedure's name and goes on: ending the program is the
    // program's wiring, not the manager's.
    void aFailureIsToldNotActedOn()
    {
        makeDatabase({QStringLiteral("items")});
        setLookup(1, QStringLiteral("items"), 1);
        RFManager data(m_program->run().records());
        InitialRFManagerComponents(data);
        QSignalSpy failed(&data, &RFManager::failed);
        Connection other;
        other.open(m_cs);
        other.execute(QStringLiteral("DROP TABLE [items]"));
        RefreshDataBase(data);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), QStringLiteral("FileIO"));
        QCOMPARE(failed[0][1].toString(), QStringLiteral("RefreshDataBase"));
        QVERIFY(!failed[0][3].toString().isEmpty());
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("Error.lst"))));
        data.reset();
    }
};

// No GUI application is created, since focus, column widths and visibility are plain values in the
// model. The core application object is still needed for the timer.
QTEST_GUILESS_MAIN(TestRFManager)
#include "TestRFManager.moc"
