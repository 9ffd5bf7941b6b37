#include "RequestFixture.h"

#include "database/Database.h"
#include "database/DbTestSupport.h"
#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "reading/DateTimeStamps.h"
#include "template/Records.h"

#include <QTest>

#include <memory>

// Tables that other programs write while terminals ask: the company system the table belongs to,
// or a second server on the same database. Every lookup, update and insert of a terminal sees the
// table as it is when the request arrives. On the program's own SQLite file and on a linked
// PostgreSQL table without a primary key, whose rows move with every update.
class TestSharedTables : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;
    std::unique_ptr<TerminalClient> m_terminal;
    QHash<QString, QString> m_pg;
    QString m_pgDatabase;
    QString m_linked; // the connection string of the table's database

    // One request, its reply, and the turn's transaction closed, as between two real turns.
    QByteArray ask(const QByteArray& request)
    {
        const QByteArray reply = m_fixture->ask(*m_terminal, request);
        const RecordSet& rs = m_fixture->program().manager().recordset();
        (void)QTest::qWaitFor([&rs] { return !rs.isOpen() || !rs.inTransaction(); });
        return reply;
    }

    // Another program's statement, on a connection of its own.
    void write(const QString& statement, const QVariantList& params = {})
    {
        Connection other;
        other.open(m_linked);
        other.execute(statement, params);
    }

    QVariant stored(const QString& code, const QString& column)
    {
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [items]"), m_linked);
        if (rs.recordCount() == 0 || !rs.find(QStringLiteral("Code"), code, RecordSet::Compare::Text, 0))
            return QStringLiteral("<no such row>");
        return rs.value(column);
    }

    // The fixture's working state on a linked PostgreSQL database: the same two tables, without keys.
    QString linkPostgres()
    {
        QString why;
        m_pg = DbTest::pgEnv(&why);
        if (m_pg.isEmpty())
            return why;
        m_pgDatabase = DbTest::createPgDatabase(m_pg);
        m_linked = DbTest::pgConnectionString(m_pg, m_pgDatabase);
        Connection c;
        c.open(m_linked);
        c.execute(QStringLiteral("CREATE TABLE [items] ([Code] VARCHAR(6), [Name] VARCHAR(10), [Qty] INTEGER, "
                                 "[Price] DOUBLE PRECISION, [Big] INTEGER, [Flag] INTEGER, [Tag] VARCHAR(4), "
                                 "[Date] VARCHAR(10), [Time] VARCHAR(8))"));
        c.execute(QStringLiteral("CREATE TABLE [bins] ([BinNo] INTEGER, [Place] VARCHAR(8))"));
        for (const char* code : {"1001", "1002", "2001", "A'1"})
            c.execute(QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty], [Price], [Big], [Flag], [Tag]) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      itemRow(QString::fromLatin1(code)));
        c.execute(QStringLiteral("INSERT INTO [bins] ([BinNo], [Place]) VALUES (?, ?)"), {12, QStringLiteral("North")});
        AtfProperty& a = m_fixture->records().atf;
        a.ConnectionString = m_linked;
        a.DatabaseType = 2;
        a.DataLink = true;
        return {};
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<RequestFixture>();
        setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); });
    }

    void cleanup()
    {
        m_terminal.reset();
        m_fixture.reset();
        if (!m_pgDatabase.isEmpty())
            DbTest::dropPgDatabase(m_pg, m_pgDatabase);
        m_pgDatabase.clear();
    }

    void writtenBetweenRequests_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("the program's own database file") << false;
        QTest::newRow("a linked PostgreSQL table without a primary key") << true;
    }
    void writtenBetweenRequests()
    {
        QFETCH(bool, postgres);
        m_fixture->prepareRecords();
        if (postgres) {
            const QString why = linkPostgres();
            if (!why.isEmpty()) {
                if (DbTest::pgRequired())
                    QFAIL(qPrintable(why));
                QSKIP(qPrintable(why));
            }
        } else {
            m_fixture->createDatabase();
            m_linked = defaultConnectionString(m_fixture->databasePath());
        }
        m_fixture->openManager();
        QVERIFY(m_fixture->linkOn() != 0);
        m_terminal = m_fixture->terminal();
        QVERIFY(m_terminal);

        // A second server on the same table: its own record set, its own writes.
        RecordSet second;
        second.open(QStringLiteral("Select * From [items]"), m_linked);

        QCOMPARE(ask("Q111001"), QByteArray("D111001,BOLT,\r"));
        for (int round = 1; round <= 8; ++round) {
            const QByteArray r = QByteArray::number(round);
            const QString context = QStringLiteral("round %1").arg(round);

            // A row another program updated: found with its new values, and an addition goes on
            // top of what it wrote.
            write(QStringLiteral("UPDATE [items] SET [Name] = ?, [Qty] = ? WHERE [Code] = '1001'"),
                  {QStringLiteral("N%1").arg(round), round * 10});
            QVERIFY2(ask("Q111001") == "D111001,N" + r + ",\r", qPrintable(context));
            QVERIFY2(ask("U121001,5") == "U12OK\r", qPrintable(context));
            QCOMPARE(stored(QStringLiteral("1001"), QStringLiteral("Qty")).toInt(), round * 10 + 5);

            // A row another program added: found, updated, and no second row with its key.
            const QByteArray key = "K" + r;
            write(QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty]) VALUES (?, ?, 20)"),
                  {QString::fromLatin1(key), QStringLiteral("NEW%1").arg(round)});
            QVERIFY2(ask("Q11" + key) == "D11" + key + ",NEW" + r + ",\r", qPrintable(context));
            QVERIFY2(ask("U13" + key + ",3") == "U13OK\r", qPrintable(context));
            QCOMPARE(stored(QString::fromLatin1(key), QStringLiteral("Qty")).toInt(), 17);
            QVERIFY2(ask("I14" + key + ",DUP,1,1,1,0,X") == "I14NG\r", qPrintable(context));

            // The second server and the terminal take turns on one row.
            second.moveFirst();
            QVERIFY(second.find(QStringLiteral("Code"), QStringLiteral("1002"), RecordSet::Compare::Text, 0));
            second.setValue(QStringLiteral("Qty"), second.value(QStringLiteral("Qty")).toInt() + 1);
            second.update();
            QVERIFY2(ask("U121002,1") == "U12OK\r", qPrintable(context));
            QCOMPARE(stored(QStringLiteral("1002"), QStringLiteral("Qty")).toInt(), 5 + 2 * round);
            const QByteArray shown = "D141002,NUT," + QByteArray::number(5 + 2 * round) + ",";
            QVERIFY2(ask("Q141002").startsWith(shown), qPrintable(context));
        }
        // The terminal's own insert is found by the second server as well.
        QCOMPARE(ask("I14Z1,ZED,1,1,1,0,Z"), QByteArray("I14OK\r"));
        second.moveFirst();
        QVERIFY(second.find(QStringLiteral("Code"), QStringLiteral("Z1"), RecordSet::Compare::Text, 0));
        QCOMPARE(second.value(QStringLiteral("Name")).toString(), QStringLiteral("ZED"));
    }
};

QTEST_GUILESS_MAIN(TestSharedTables)
#include "TestSharedTables.moc"
