/*
 * Drives the Convert Data menu handler in a fresh test program for each test, then checks the
 * window, the records, the dialogs shown and the SQLite file on disk. A file name must be queued
 * before a click that asks for one, because the scripted dialogs answer from that queue. Two
 * lookups are defined, so the first conversion leaves the database partial and the second
 * completes it. Where the program's own view is not enough, a test opens the database file again
 * over a separate connection.
 */
#include "ConvertTestSupport.h"

#include "app/ConvertTextCommand.h"
#include "app/Program.h"
#include "database/ConvertText.h"
#include "database/RFManager.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace ConvertTest;

// The Convert Data menu around a conversion: what it marks, what it refuses, and the database it
// leaves behind.
class TestConvertMenu : public QObject
{
    Q_OBJECT

private:
    // Holds a program only between init() and cleanup(); the helpers below dereference it without
    // a check.
    std::unique_ptr<TestProgram> m_program;

    QString lookupFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_program->path(name);
        writeBytes(path, bytes);
        return path;
    }
    // Queues the answer to the next file dialog. With nothing queued, the dialog counts as
    // cancelled, which the "cancelled" row below relies on.
    void choose(const QString& path) { m_program->dialogs().fileNames.enqueue(path); }
    bool checked(int n) { return m_program->mainWindow().menu(convertMenu(n)).checked; }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row, so no table, mark or queued name
    // carries over.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
        defineLookup(m_program->run().records(), 1, itemsLayout());
        defineLookup(m_program->run().records(), 2, {{{"Shelf", 4, 0}, {"Place", 10, 0}}});
        // No template is opened here, so the menu entries and buttons are switched on by hand. The
        // later checks that they are disabled or hidden then show a real change.
        for (int n = 1; n <= 2; ++n)
            m_program->mainWindow().menu(convertMenu(n)).enabled = true;
        m_program->mainWindow().button(Button::Convert).visible = true;
        m_program->mainWindow().button(Button::DataLink).visible = true;
    }
    void cleanup()
    {
        // The manager is reached through the program, so it has to be reset before the program is
        // destroyed.
        m_program->manager().reset();
        m_program.reset();
    }

    void convertingEveryLookupCompletesTheDatabase()
    {
        Records& r = m_program->run().records();
        MainWindowState& w = m_program->mainWindow();
        choose(lookupFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        QVERIFY(checked(1));
        QVERIFY(!w.menu(Menu::mnuFileConvertDB1).enabled);
        QVERIFY(!w.menu(Menu::mnuFileDataLink).enabled);
        QVERIFY(w.menu(Menu::mnuFileSaveAs).enabled);
        QVERIFY(!w.buttonMenu(ButtonEntry::ConvertDB1).enabled);
        QVERIFY(!w.isVisible(Button::DataLink));
        QVERIFY(w.isVisible(Button::Add));
        QVERIFY(!w.progressVisible);
        // One of two lookups is converted: the type stays 0 and the Convert button stays, while
        // the database is already open. Only the second conversion turns the type to 1.
        QCOMPARE(r.atf.DatabaseType, 0);
        QVERIFY(w.isVisible(Button::Convert));
        QVERIFY(r.DatabaseOpen);

        choose(lookupFile(QStringLiteral("shelves.txt"), "S1,Front\r\n"));
        mnuFileConvertDB_Click(2);
        QVERIFY(checked(2));
        QCOMPARE(r.atf.DatabaseType, 1);
        QVERIFY(!w.menu(Menu::mnuFileConvertData).enabled);
        QVERIFY(!w.isVisible(Button::Convert));
        QVERIFY(!w.isVisible(Button::Bar3));
        QVERIFY(w.tmrRFManager.isActive());
        QCOMPARE(w.tmrRFManager.interval(), 5000);
        QCOMPARE(m_program->manager().listDB, (QStringList{"items", "shelves"}));
        // TableNo counts from 1 and listDB from 0, so lookup 2 with TableNo 2 is listDB[1],
        // "shelves".
        QCOMPARE(r.lookup[2].TableNo, 2);
        QCOMPARE(w.progressValue, w.progressMaximum);
    }

    // Converting lookup 2 first puts its table in row 0; after the last one the list follows the lookups.
    void theListIsRebuiltInLookupOrder()
    {
        Records& r = m_program->run().records();
        // Set beforehand so that the last check proves the conversions clear it.
        r.atf.DataLink = true;
        choose(lookupFile(QStringLiteral("shelves.txt"), "S1,Front\r\n"));
        mnuFileConvertDB_Click(2);
        // The only table so far is in row 0, hence TableNo 1. Once lookup 1 is converted, "items"
        // takes that place and this number becomes 2.
        QCOMPARE(r.lookup[2].TableNo, 1);
        choose(lookupFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        QCOMPARE(m_program->manager().listDB, (QStringList{"items", "shelves"}));
        QCOMPARE(r.lookup[1].TableNo, 1);
        QCOMPARE(r.lookup[2].TableNo, 2);
        QVERIFY(!r.atf.DataLink);
    }

    // The contents are a good items line in both file rows, so the name alone causes the refusal.
    // The upper-case extension has to be recognised too.
    void refusedWithoutAMessage_data()
    {
        QTest::addColumn<QString>("fileName"); // empty: the dialog is cancelled
        QTest::newRow("cancelled") << QString();
        QTest::newRow("a template file") << "stock.ULV";
        QTest::newRow("the table of another lookup") << "shelves.csv";
    }
    void refusedWithoutAMessage()
    {
        QFETCH(QString, fileName);
        Records& r = m_program->run().records();
        // Claims the name "shelves" for lookup 2, which is what "shelves.csv" collides with,
        // although its extension differs.
        r.lookup[2].TableName = QStringLiteral("shelves");
        if (!fileName.isEmpty())
            choose(lookupFile(fileName, "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        QVERIFY(!checked(1));
        QVERIFY(m_program->mainWindow().menu(Menu::mnuFileConvertDB1).enabled);
        QCOMPARE(m_program->dialogs().texts(), QStringList());
        QCOMPARE(r.lookup[1].TableName, QString());
        QVERIFY(!r.DatabaseOpen);
    }

    void aConvertedItemDoesNothing()
    {
        choose(lookupFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        // Forgets the first click's dialogs, so that filesAsked shows only what the second click
        // asked for.
        m_program->dialogs().clear();
        mnuFileConvertDB_Click(1);
        QVERIFY(m_program->dialogs().filesAsked.isEmpty());
    }

    void theFirstConversionDiscardsAnOldDatabase()
    {
        m_program->writeFile(QStringLiteral("Dbf.mdb"), "left from earlier work");
        // SQLite looks for a write-ahead log under this name beside the database, so a stale one
        // has to go along with the old file.
        m_program->writeFile(QStringLiteral("Dbf.mdb-wal"), "stale");
        choose(lookupFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        QVERIFY(checked(1));
        // The string keeps its Jet form, although the tests below open the same Dbf.mdb with the
        // QSQLITE driver.
        QCOMPARE(m_program->run().records().atf.ConnectionString,
                 QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_program->path("Dbf.mdb")
                     + QStringLiteral(";Persist Security Info=False"));
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 QStringList{"A1|Bolt|3|1.5"});
    }

    // A failed conversion leaves no rows, so converting the file again does not add to half a table.
    void aRetryDoesNotAppendToAFailedConversion()
    {
        Records& r = m_program->run().records();
        choose(lookupFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        QVERIFY(r.DatabaseOpen);

        QByteArray bytes;
        for (int i = 1; i <= 120; ++i)
            bytes += "S" + QByteArray::number(i) + ",Row\r\n";
        choose(lookupFile(QStringLiteral("shelves.txt"), bytes + "S121,\r\n"));
        mnuFileConvertDB_Click(2);
        QVERIFY(!checked(2));
        QCOMPARE(m_program->dialogs().texts(),
                 QStringList{QStringLiteral("shelves.txt") + ConvertText::lineMark(121) + RT(198)});
        QCOMPARE(tableRows(r.atf.ConnectionString, QStringLiteral("Select * From [shelves]")).size(), 0);

        choose(lookupFile(QStringLiteral("shelves.txt"), bytes));
        mnuFileConvertDB_Click(2);
        QVERIFY(checked(2));
        // 120 rows, not 240: nothing of the first attempt was kept.
        QCOMPARE(tableRows(r.atf.ConnectionString, QStringLiteral("Select * From [shelves]")).size(), 120);
    }

    // A long file converted while the manager window holds the first table: the first table stays
    // as it was, the second holds the whole file or nothing, and the file is back in its log mode.
    void aLongFileBesideTheOpenTable_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<int>("rows");

        // 40000 repeated lines plus this last one give 40001 rows.
        QTest::newRow("stored") << QByteArray("S999,The last place\r\n") << 40001;
        QTest::newRow("refused at its last line") << QByteArray("S999,\r\n") << 0;
    }
    void aLongFileBesideTheOpenTable()
    {
        QFETCH(QByteArray, last);
        QFETCH(int, rows);

        choose(lookupFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        QVERIFY(m_program->run().records().DatabaseOpen);
        // More than a megabyte.
        const QByteArray bytes = QByteArray("S001,Front of the long aisle\r\n").repeated(40000) + last;
        // Each repeated line is 30 bytes, so 40000 of them make 1200000, above the 1048576
        // compared here.
        QVERIFY(bytes.size() > (1 << 20));
        choose(lookupFile(QStringLiteral("shelves.txt"), bytes));
        mnuFileConvertDB_Click(2);
        QCOMPARE(checked(2), rows > 0);
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 QStringList{"A1|Bolt|3|1.5"});
        QString mode;
        // Stays -1 if the query fails, so a missing table is not mistaken for an empty one in the
        // refused row.
        int stored = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("long-check"));
            db.setDatabaseName(m_program->path(QStringLiteral("Dbf.mdb")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM shelves")) && q.next())
                stored = q.value(0).toInt();
            if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next())
                mode = q.value(0).toString();
        }
        // The block above ends first because Qt requires the database and query objects to be gone
        // before their connection is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("long-check"));
        QCOMPARE(stored, rows);
        QCOMPARE(mode, QStringLiteral("wal"));
    }

    void theKeyColumnIsIndexed()
    {
        choose(lookupFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\n"));
        mnuFileConvertDB_Click(1);
        QStringList indexed;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("index-check"));
            db.setDatabaseName(m_program->path(QStringLiteral("Dbf.mdb")));
            QVERIFY(db.open());
            QSqlQuery q(
                QStringLiteral("SELECT il.name FROM pragma_index_list('items') l, pragma_index_info(l.name) il"), db);
            while (q.next())
                indexed << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("index-check"));
        QCOMPARE(indexed, QStringList{"Code"});
    }
};

// Runs without a GUI application, as the window is checked through its state object. The moc
// include is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestConvertMenu)
#include "TestConvertMenu.moc"
