#include "RequestFixture.h"

#include "app/ManagerWindowState.h"
#include "database/Database.h"
#include "database/DbTestSupport.h"
#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "database/RFManager.h"
#include "reading/DateTimeStamps.h"
#include "records/RecordDialogs.h"
#include "requests/RequestGate.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Updates from real terminal sockets to a linked PostgreSQL database (the server ./test starts),
// while another program holds a lock on one of the rows.
class TestLinkedRequests : public QObject
{
    Q_OBJECT

    QHash<QString, QString> m_pg;
    QString m_database;
    QString m_connectionString;
    std::unique_ptr<RequestFixture> m_fixture;
    std::vector<std::unique_ptr<TerminalClient>> m_terminals;

    // The Qty of an item as the database holds it.
    int storedQty(const QString& code)
    {
        Connection connection;
        connection.open(m_connectionString);
        RecordSet rs;
        rs.open(QStringLiteral("Select [Code], [Qty] From [items]"), connection);
        if (!rs.find(QStringLiteral("Code"), code, RecordSet::Compare::Text, 0))
            return -1;
        return rs.value(1).toInt();
    }

private Q_SLOTS:
    void init()
    {
        QString why;
        m_pg = DbTest::pgEnv(&why);
        if (m_pg.isEmpty()) {
            if (DbTest::pgRequired())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        m_database = DbTest::createPgDatabase(m_pg);
        m_connectionString = DbTest::pgConnectionString(m_pg, m_database);
        try {
            createLinkedItems(m_connectionString, QStringLiteral("integer"));
        } catch (const DbError& e) {
            QFAIL(qPrintable(QStringLiteral("statement refused: ") + e.description()));
        }

        m_fixture = std::make_unique<RequestFixture>();
        m_fixture->prepareRecords();
        Records& records = m_fixture->records();
        records.atf.ConnectionString = m_connectionString;
        records.atf.DatabaseType = 2;
        records.atf.DataLink = true;
        m_fixture->openManager();
        QVERIFY(m_fixture->linkOn() != 0);
        setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); });
        for (int n = 1; n <= 3; ++n) {
            m_terminals.push_back(m_fixture->terminal(n));
            QVERIFY(m_terminals.back());
        }
    }

    void cleanup()
    {
        m_terminals.clear();
        m_fixture.reset();
        if (!m_database.isEmpty())
            DbTest::dropPgDatabase(m_pg, m_database);
        m_database.clear();
    }

    // Another program holds a row lock. The update of that row waits, reads again and tries once
    // more; the updates of the other rows in the same turn are stored and confirmed, and the
    // server goes on serving.
    void lockedRowKeepsTheOthersServed_data()
    {
        QTest::addColumn<bool>("lockReleased");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("qty");
        QTest::newRow("lock gone by the second try") << true << QByteArray("U12OK\r") << 995;
        QTest::newRow("still locked at the second try") << false << QByteArray("U12NG\r") << 990;
    }
    void lockedRowKeepsTheOthersServed()
    {
        QFETCH(bool, lockReleased);
        QFETCH(QByteArray, reply);
        QFETCH(int, qty);
        // The manager reads the table before the lock is taken.
        QCOMPARE(m_fixture->ask(*m_terminals[0], "Q111001"), QByteArray("D111001,BOLT,\r"));

        Connection locker;
        locker.open(m_connectionString);
        DB_EXEC(locker, QStringLiteral("BEGIN"));
        DB_EXEC(locker, QStringLiteral("SELECT [Qty] FROM [items] WHERE [Code] = '1001' FOR UPDATE"));
        QSignalSpy started(&m_fixture->gate(), &RequestGate::recoveryStarted);
        QObject context; // the reaction ends with the test
        connect(&m_fixture->gate(), &RequestGate::recoveryStarted, &context, [&] {
            if (lockReleased)
                locker.execute(QStringLiteral("ROLLBACK"));
        });

        // One turn: the locked row between two others.
        m_terminals[0]->send("U121002,1\r");
        m_terminals[1]->send("U121001,5\r");
        m_terminals[2]->send("U122001,1\r");
        QCOMPARE(m_terminals[0]->reply(), QByteArray("U12OK\r"));
        QCOMPARE(m_terminals[2]->reply(), QByteArray("U12OK\r"));
        QCOMPARE(m_terminals[1]->reply(), reply);
        QCOMPARE(started.size(), 1);
        if (!lockReleased)
            locker.execute(QStringLiteral("ROLLBACK"));
        locker.close();

        QCOMPARE(storedQty(QStringLiteral("1002")), 6);
        QCOMPARE(storedQty(QStringLiteral("2001")), 8);
        QCOMPARE(storedQty(QStringLiteral("1001")), qty);
        QCOMPARE(m_fixture->ask(*m_terminals[2], "Q141002"), QByteArray("D141002,NUT,6,0.25,2147483646,1,CD\r"));
    }

    // A value whose limit only the database knows (a number past a numeric column's precision)
    // refused when the record dialog writes it: told in the dialog's manner with the database's
    // words, the dialog open with what was typed, nothing stored, the program running; corrected,
    // the same dialog stores it.
    void recordDialogValueTheDatabaseRefuses_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("edit") << "edit";
        QTest::newRow("add") << "add";
    }
    void recordDialogValueTheDatabaseRefuses()
    {
        QFETCH(QString, dialog);
        {
            Connection connection;
            connection.open(m_connectionString);
            DB_EXEC(connection,
                    QStringLiteral(
                        "UPDATE [items] SET [Big] = 1, [Date] = '2026/01/01', [Time] = '08:00:00', [Tag] = 'ZZ'"));
            DB_EXEC(connection, QStringLiteral("ALTER TABLE [items] ALTER COLUMN [Big] TYPE numeric(4,0)"));
        }
        // The dialogs show the mapped columns, without the table's own id.
        m_fixture->records().lookup[1].SelectList =
            QStringLiteral("Select [Code], [Name], [Qty], [Price], [Big], [Flag], [Tag], [Date], [Time]");
        m_fixture->program().managerWindow().unload();
        m_fixture->openManager();
        ShowLookupTableAgain(m_fixture->records(), m_fixture->program().manager(), 1);
        RecordSet& rs = m_fixture->program().manager().recordset();
        rs.moveFirst();
        while (!rs.isEOF() && rs.value(QStringLiteral("Code")).toString() != QLatin1String("1002"))
            rs.moveNext();
        QVERIFY(!rs.isEOF());
        ScriptedDialogs& seam = m_fixture->program().dialogs();
        seam.clear();

        frmAddAdoDB add(m_fixture->program().manager(), m_fixture->records(), seam);
        frmEditAdoDB edit(m_fixture->program().manager(), m_fixture->records(), seam);
        RecordDialog& shown = dialog == QLatin1String("add") ? static_cast<RecordDialog&>(add) : edit;
        const auto update = [&] {
            return dialog == QLatin1String("add") ? add.cmdUpdate_Click() : edit.cmdUpdate_Click();
        };
        QVERIFY(shown.Form_Load());
        QCOMPARE(shown.lblField[Items::Big], QStringLiteral("Big"));
        if (dialog == QLatin1String("add")) {
            const QStringList item = {"3001", "SCREW", "12", "0.5", "7", "1", "EF", "2026/12/16", "17:20:00"};
            for (int n = 1; n <= item.size(); ++n)
                add.txtField_Change(n, item[n - 1]);
        }
        shown.txtField_Change(Items::Big, QStringLiteral("99999"));
        QVERIFY(!update());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown.first().icon, Dialogs::Icon::Warning);
        QCOMPARE(seam.shown.first().caption, RT(dialog == QLatin1String("add") ? 350 : 351));
        QVERIFY2(seam.shown.first().text.startsWith(RT(469)), qPrintable(seam.shown.first().text));
        QVERIFY(shown.focus.startsWith(QLatin1String("txtField(")));
        QCOMPARE(shown.txtField[Items::Big], QStringLiteral("99999"));
        QCOMPARE(storedBig(m_connectionString, QStringLiteral("1002")), qint64(1));
        QCOMPARE(storedBig(m_connectionString, QStringLiteral("3001")), qint64(-1));

        seam.clear();
        shown.txtField_Change(Items::Big, QStringLiteral("9999"));
        QVERIFY(update());
        QVERIFY(seam.shown.isEmpty());
        QCOMPARE(storedBig(m_connectionString,
                           dialog == QLatin1String("add") ? QStringLiteral("3001") : QStringLiteral("1002")),
                 qint64(9999));
    }

    // The update of a row another program keeps locked waits on the database server, not in the
    // event loop: another terminal's lookup is answered while that update still waits, before it
    // has met the lock's timeout even once; the update is answered once the lock is gone.
    void lookupAnsweredWhileAnUpdateWaitsOnALock()
    {
        QCOMPARE(m_fixture->ask(*m_terminals[0], "Q111001"), QByteArray("D111001,BOLT,\r"));
        Connection locker;
        locker.open(m_connectionString);
        DB_EXEC(locker, QStringLiteral("BEGIN"));
        DB_EXEC(locker, QStringLiteral("SELECT [Qty] FROM [items] WHERE [Code] = '1001' FOR UPDATE"));

        m_terminals[1]->send("U121001,5\r");
        QTest::qWait(50); // the update is handled first
        m_terminals[2]->send("Q111002\r");
        QCOMPARE(m_terminals[2]->reply(), QByteArray("D111002,NUT,\r"));
        QCOMPARE(m_fixture->gate().recoveries(), quint64(0));
        locker.execute(QStringLiteral("ROLLBACK"));
        locker.close();

        QCOMPARE(m_terminals[1]->reply(), QByteArray("U12OK\r"));
        QCOMPARE(storedQty(QStringLiteral("1001")), 995);
    }

    // Terminals' lookups read the server by key; the manager window's record set follows them at
    // its own pace: onto the record found, or after the last record when nothing was found.
    // The road is read from the connection text the request finds, whichever text came before:
    // the database file of the program gets no keyed road, the server gets one again when its
    // text comes back, also spelled another way.
    void roadFollowsTheConnectionText()
    {
        RFManager& manager = m_fixture->program().manager();
        AtfProperty& atf = m_fixture->records().atf;
        QVERIFY(manager.keyedTable());
        QCOMPARE(m_fixture->ask(*m_terminals[0], "Q111002"), QByteArray("D111002,NUT,\r"));
        atf.ConnectionString = defaultConnectionString(QStringLiteral("Dbf.mdb"));
        QVERIFY(!manager.keyedTable());
        atf.ConnectionString = m_connectionString;
        QVERIFY(manager.keyedTable());
        QString otherSpelling = m_connectionString;
        otherSpelling.replace(QStringLiteral("Provider=PostgreSQL"), QStringLiteral("Provider=postgresql"));
        QVERIFY(otherSpelling != m_connectionString);
        atf.ConnectionString = otherSpelling;
        QVERIFY(manager.keyedTable());
        QCOMPARE(m_fixture->ask(*m_terminals[1], "Q111002"), QByteArray("D111002,NUT,\r"));
        atf.ConnectionString = QString();
        QVERIFY(!manager.keyedTable());
    }

    void managerFollowsTheLookups()
    {
        QObject shownGrid; // the window that shows the grid
        connect(&m_fixture->program().manager(), &RFManager::positionChanged, &shownGrid, [] {});
        RecordSet& rs = m_fixture->program().manager().recordset();
        QCOMPARE(m_fixture->ask(*m_terminals[0], "Q111002"), QByteArray("D111002,NUT,\r"));
        QTRY_VERIFY(!rs.isBOF() && !rs.isEOF() && rs.value(QStringLiteral("Code")).toString() == QLatin1String("1002"));
        QCOMPARE(m_fixture->ask(*m_terminals[1], "Q119999"), QByteArray("D11\r"));
        QTRY_VERIFY(rs.isEOF());
        QCOMPARE(m_fixture->ask(*m_terminals[2], "Q112001"), QByteArray("D112001,,\r"));
        QTRY_VERIFY(!rs.isEOF() && rs.value(QStringLiteral("Code")).toString() == QLatin1String("2001"));
    }
};

QTEST_GUILESS_MAIN(TestLinkedRequests)
#include "TestLinkedRequests.moc"
