#include "RequestFixture.h"

#include "app/ManagerWindowState.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "link/LinkLimits.h"
#include "reading/DateTimeStamps.h"
#include "requests/RequestGate.h"
#include "requests/RequestLimits.h"
#include "template/Records.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>
#include <utility>

// Another program holding the write lock of the database file.
class WriteLock
{
public:
    explicit WriteLock(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(path);
        m_held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteLock()
    {
        release();
        QSqlDatabase::database(name(), false).close();
        QSqlDatabase::removeDatabase(name());
    }
    bool held() const { return m_held; }
    void release()
    {
        if (std::exchange(m_held, false))
            QSqlQuery(QSqlDatabase::database(name(), false)).exec(QStringLiteral("ROLLBACK"));
    }

private:
    static QString name() { return QStringLiteral("locker"); }
    bool m_held = false;
};

// Lookups, updates and inserts from real terminal sockets through the link, the gate and the
// parser to the program's own database file, and the bytes that come back.
class TestRecordRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;
    std::unique_ptr<TerminalClient> m_terminal;

    QByteArray ask(const QByteArray& request) { return m_fixture->ask(*m_terminal, request); }
    QByteArray ask(TerminalClient& terminal, const QByteArray& request) { return m_fixture->ask(terminal, request); }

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

    void lookup_data()
    {
        QTest::addColumn<bool>("dataLink");
        QTest::addColumn<QString>("fieldName"); // field 2's name in the template
        QTest::addColumn<QString>("mappedName"); // field 2's column in a linked database
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("afterLast");
        const QString name = QStringLiteral("Name");
        QTest::newRow("key, name, and the delimiter of the line before a prompt line")
            << false << name << name << QByteArray("Q111001") << QByteArray("D111001,BOLT,\r") << false;
        QTest::newRow("a Null value is empty")
            << false << name << name << QByteArray("Q112001") << QByteArray("D112001,,\r") << false;
        QTest::newRow("no such key") << false << name << name << QByteArray("Q119999") << QByteArray("D11\r") << true;
        QTest::newRow("key longer than its field is not looked for")
            << false << name << name << QByteArray("Q111001001") << QByteArray("D11\r") << false;
        QTest::newRow("a value of another column is no key")
            << false << name << name << QByteArray("Q11BOLT") << QByteArray("D11\r") << true;
        QTest::newRow("key with a quote")
            << false << name << name << QByteArray("Q11A'1") << QByteArray("D11A'1,QUOTE,\r") << false;
        QTest::newRow("quote that would end a text early")
            << false << name << name << QByteArray("Q11'OR'1") << QByteArray("D11\r") << true;
        QTest::newRow("numeric key 0012 finds 12")
            << false << name << name << QByteArray("Q210012") << QByteArray("D2112,North,\r") << false;
        QTest::newRow("letters for a numeric key")
            << false << name << name << QByteArray("Q21abc") << QByteArray("D21\r") << true;
        QTest::newRow("form 4 shows every field") << false << name << name << QByteArray("Q141002")
                                                  << QByteArray("D141002,NUT,5,0.25,2147483646,1,CD\r") << false;
        QTest::newRow("a name the table lacks drops its line and delimiter")
            << false << "Nom" << name << QByteArray("Q111001") << QByteArray("D111001,\r") << false;
        QTest::newRow("a data link uses the mapped names")
            << true << "Nom" << name << QByteArray("Q111001") << QByteArray("D111001,BOLT,\r") << false;
        QTest::newRow("a mapped name the table lacks")
            << true << name << "Nom" << QByteArray("Q111001") << QByteArray("D111001,\r") << false;
    }
    void lookup()
    {
        QFETCH(bool, dataLink);
        QFETCH(QString, fieldName);
        QFETCH(QString, mappedName);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(bool, afterLast);
        Records& records = m_fixture->records();
        records.atf.DataLink = dataLink;
        records.lookup[1].FieldName[Items::Name] = fieldName;
        records.lookup[1].MappingField[Items::Name] = mappedName;
        QCOMPARE(ask(request), reply);
        // The manager window shows the lookup's table; after a search that found nothing it stands
        // after the last record.
        QCOMPARE(m_fixture->program().managerWindow().tab, 0);
        const int lookup = request.at(1) - '0';
        QCOMPARE(m_fixture->program().manager().listIndex, records.lookup[lookup].TableNo - 1);
        QCOMPARE(m_fixture->program().manager().recordset().isEOF(), afterLast);
    }

    void update_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariantList>("row"); // Code, Name, Qty, Price, Big, Flag, Tag afterwards
        const auto row = [](const char* code) { return itemRow(QString::fromLatin1(code)); };
        QVariantList added = row("1001");
        added[2] = 999;
        QTest::newRow("add stops at the nines of a three-character field")
            << QByteArray("U121001,25") << QByteArray("U12OK\r") << "1001" << added;
        QVariantList plain = row("1002");
        plain[2] = 8;
        QTest::newRow("add") << QByteArray("U121002,3") << QByteArray("U12OK\r") << "1002" << plain;
        QVariantList floored = row("1001");
        floored[2] = 0;
        QTest::newRow("subtract stops at 0") << QByteArray("U131001,995") << QByteArray("U13OK\r") << "1001" << floored;
        QVariantList negativeAdd = row("1002");
        negativeAdd[2] = 0;
        QTest::newRow("add of a negative number stops at 0")
            << QByteArray("U121002,-99") << QByteArray("U12OK\r") << "1002" << negativeAdd;
        QVariantList negativeSubtract = row("1001");
        negativeSubtract[2] = 999;
        QTest::newRow("subtract of a negative number stops at the nines")
            << QByteArray("U131001,-99") << QByteArray("U13OK\r") << "1001" << negativeSubtract;
        QVariantList lowered = row("1001");
        lowered[2] = 900;
        QTest::newRow("add of a negative number takes away")
            << QByteArray("U121001,-90") << QByteArray("U12OK\r") << "1001" << lowered;
        QVariantList raised = row("1002");
        raised[2] = 8;
        QTest::newRow("subtract of a negative number adds")
            << QByteArray("U131002,-3") << QByteArray("U13OK\r") << "1002" << raised;
        QVariantList replaced = {"1001", "PIN", 12, 2.25, 2147483646, 1, "XY"};
        QTest::newRow("replace every field, a number past the integer limit capped")
            << QByteArray("U141001,PIN,12,2.25,9999999999,1,XY") << QByteArray("U14OK\r") << "1001" << replaced;
        QVariantList repeated = {"1002", "ZZ", 7, 7.0, 7, 7, "7"};
        QTest::newRow("the last value goes to every remaining line")
            << QByteArray("U141002,ZZ,7") << QByteArray("U14OK\r") << "1002" << repeated;
        QVariantList quoted = row("A'1");
        quoted[2] = 6;
        QTest::newRow("key with a quote") << QByteArray("U12A'1,5") << QByteArray("U12OK\r") << "A'1" << quoted;
        QVariantList halves = row("1001");
        halves[2] = 2;
        halves[4] = 4;
        QTest::newRow("halves round to the even neighbour")
            << QByteArray("U141001,BOLT,2.5,1.5,3.5,0,AB") << QByteArray("U14OK\r") << "1001" << halves;
    }
    void update()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, code);
        QFETCH(QVariantList, row);
        QCOMPARE(ask(request), reply);
        QCOMPARE(m_fixture->storedRow(code), row);
        // The date and time columns carry the moment of the change.
        QCOMPARE(m_fixture->stored("items", "Code", code, "Date").toString(), QStringLiteral("2024/03/05"));
        QCOMPARE(m_fixture->stored("items", "Code", code, "Time").toString(), QStringLiteral("09:07:03"));
    }

    void insert_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QVariantList>("row");
        QTest::newRow("every field") << QByteArray("I143001,NEW,5,2.5,7,1,XY")
                                     << QVariantList{"3001", "NEW", 5, 2.5, 7, 1, "XY"};
        QTest::newRow("empty numbers and yes/no are 0, empty texts unset")
            << QByteArray("I143002,,,,,,") << QVariantList{"3002", QVariant(), 0, 0.0, 0, 0, QVariant()};
        QTest::newRow("halves to the even neighbour, the integer limit")
            << QByteArray("I143003,R,2.5,1,9999999999,0,T") << QVariantList{"3003", "R", 2, 1.0, 2147483646, 0, "T"};
        QTest::newRow("a subtracting line inserts 0, lines not on the form stay unset")
            << QByteArray("I133004,9")
            << QVariantList{"3004", QVariant(), 0, QVariant(), QVariant(), QVariant(), QVariant()};
    }
    void insert()
    {
        QFETCH(QByteArray, request);
        QFETCH(QVariantList, row);
        const QByteArray reply = request.left(3) + "OK\r";
        QCOMPARE(ask(request), reply);
        const QString code = row.first().toString();
        QCOMPARE(m_fixture->storedRow(code), row);
        QCOMPARE(m_fixture->stored("items", "Code", code, "Date").toString(), QStringLiteral("2024/03/05"));
        QCOMPARE(m_fixture->stored("items", "Code", code, "Time").toString(), QStringLiteral("09:07:03"));
        // A lookup finds the new record.
        QCOMPARE(ask("Q11" + code.toLatin1()).left(3 + code.size()), "D11" + code.toLatin1());
    }

    void refusal_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("tagLength"); // what the template allows; the column holds 4
        QTest::newRow("update of a key that does not exist") << QByteArray("U129999,5") << QByteArray("U12NG\r") << 4;
        QTest::newRow("update with an empty key") << QByteArray("U12,5") << QByteArray("U12NG\r") << 4;
        QTest::newRow("update value longer than its field") << QByteArray("U121001,1234") << QByteArray("U12NG\r") << 4;
        QTest::newRow("update with the delimiter missing") << QByteArray("U121001") << QByteArray("U12NG\r") << 4;
        QTest::newRow("update letters into an integer field")
            << QByteArray("U141001,PIN,abc,1,1,1,Z") << QByteArray("U14NG\r") << 4;
        QTest::newRow("update letters into a decimal field")
            << QByteArray("U141001,PIN,1,abc,1,1,Z") << QByteArray("U14NG\r") << 4;
        QTest::newRow("update key with a quote that is no key")
            << QByteArray("U12'OR'1,5") << QByteArray("U12NG\r") << 4;
        QTest::newRow("insert of a key that exists")
            << QByteArray("I141001,NEW,1,1,1,1,Z") << QByteArray("I14NG\r") << 4;
        QTest::newRow("insert with an empty key") << QByteArray("I14,NEW,1,1,1,1,Z") << QByteArray("I14NG\r") << 4;
        QTest::newRow("insert value longer than its field")
            << QByteArray("I141001,NEW,1234,1,1,1,Z") << QByteArray("I14NG\r") << 4;
        QTest::newRow("insert letters into an integer field")
            << QByteArray("I143001,NEW,abc,1,1,1,Z") << QByteArray("I14NG\r") << 4;
        QTest::newRow("insert text too long for its column")
            << QByteArray("I143001,NEW,1,1,1,1,LONGTAG") << QByteArray("I14NG\r") << 8;
    }
    void refusal()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, tagLength);
        m_fixture->records().lookup[1].Length[Items::Tag] = tagLength;
        QCOMPARE(ask(request), reply);
        // Nothing changed: the lookups show the rows as they were, and no row was added.
        QCOMPARE(ask("Q141001"), QByteArray("D141001,BOLT,990,1.5,100,0,AB\r"));
        QCOMPARE(ask("Q143001"), QByteArray("D14\r"));
        QCOMPARE(m_fixture->rowCount("items"), 4);
        QVERIFY(m_fixture->stored("items", "Code", "1001", "Date").isNull());
    }

    // A form with no line on the key changes the record the manager window stands on; standing on
    // no record it is refused.
    void updateWithoutKeyLine_data()
    {
        QTest::addColumn<QByteArray>("lookupFirst");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("qty"); // of 1002 afterwards
        QTest::newRow("current record") << QByteArray("Q111002") << QByteArray("U12OK\r") << 8;
        QTest::newRow("after the last record") << QByteArray("Q119999") << QByteArray("U12NG\r") << 5;
    }
    void updateWithoutKeyLine()
    {
        QFETCH(QByteArray, lookupFirst);
        QFETCH(QByteArray, reply);
        QFETCH(int, qty);
        setForm(m_fixture->records(), 2, 1, {{2, Items::Qty, 2}});
        ask(lookupFirst);
        QCOMPARE(ask("U123"), reply);
        QCOMPARE(m_fixture->stored("items", "Code", "1002", "Qty").toInt(), qty);
    }

    // A terminal that sends its next request before the reply comes gets the replies in order,
    // and the lookup sees the update committed before it.
    void requestsSentAheadKeepTheirOrder()
    {
        m_terminal->send("U121001,3\rQ141001\rU131001,1\rQ141001\r");
        QCOMPARE(m_terminal->reply(), QByteArray("U12OK\r"));
        QCOMPARE(m_terminal->reply(), QByteArray("D141001,BOLT,993,1.5,100,0,AB\r"));
        QCOMPARE(m_terminal->reply(), QByteArray("U13OK\r"));
        QCOMPARE(m_terminal->reply(), QByteArray("D141001,BOLT,992,1.5,100,0,AB\r"));
    }

    // Many terminals updating the same counter in the same turns: every "OK" is one addition.
    void concurrentAdditionsAllCount()
    {
        std::vector<std::unique_ptr<TerminalClient>> terminals;
        for (int n = 2; n <= 9; ++n) {
            terminals.push_back(m_fixture->terminal(n));
            QVERIFY(terminals.back());
        }
        m_fixture->execute(QStringLiteral("UPDATE [items] SET [Qty] = 0 WHERE [Code] = '1001'"));
        ask("Q111001"); // the manager reads the row again
        for (int round = 0; round < 5; ++round) {
            for (auto& t : terminals)
                t->send("U121001,1\r");
            for (auto& t : terminals)
                QCOMPARE(t->reply(), QByteArray("U12OK\r"));
        }
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 40);
    }

    // Going from one lookup's table to another's commits what waits first.
    void switchingTablesKeepsWaitingWrites()
    {
        auto other = m_fixture->terminal(2);
        QVERIFY(other);
        m_terminal->send("U121001,5\r");
        other->send("Q210012\r");
        QCOMPARE(m_terminal->reply(), QByteArray("U12OK\r"));
        QCOMPARE(other->reply(), QByteArray("D2112,North,\r"));
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 995);
    }

    // Whatever reopens the manager's table while a write waits for its commit (the desktop showing
    // another table in the same turn) commits and answers the write first.
    void reopeningTheTableCommitsWaitingWrites()
    {
        const int slot = waitForSlot(m_fixture->link(), m_terminal->address());
        QVERIFY(slot != 0);
        m_fixture->gate().handle(slot, QStringLiteral("U121001,5"));
        QVERIFY(m_fixture->gate().batchOpen());
        m_fixture->program().manager().selectRow(m_fixture->records().lookup[2].TableNo - 1);
        QCOMPARE(m_terminal->reply(), QByteArray("U12OK\r"));
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 995);
    }

    // An insert into a table with a sort order: the order is applied again afterwards.
    void insertKeepsTheSortOrder()
    {
        m_fixture->records().lookup[1].SortOrder = QStringLiteral("[Name] DESC");
        QCOMPARE(ask("I143001,AAA,1,1,1,1,Z"), QByteArray("I14OK\r"));
        QCOMPARE(m_fixture->program().manager().recordset().sort(), QStringLiteral("[Name] DESC"));
        // The new record stood fifth and last; after sorting the set stands four records past its first.
        QCOMPARE(m_fixture->program().manager().recordset().absolutePosition(), 5);
    }

    // A busy database: the update waits half a second without stopping the others, reads the table
    // again, and answers "OK" only when its second try is stored.
    void recovery_data()
    {
        QTest::addColumn<bool>("lockReleased");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("qty");
        QTest::newRow("lock gone by the second try") << true << QByteArray("U12OK\r") << 995;
        QTest::newRow("still locked at the second try") << false << QByteArray("U12NG\r") << 990;
    }
    void recovery()
    {
        QFETCH(bool, lockReleased);
        QFETCH(QByteArray, reply);
        QFETCH(int, qty);
        auto other = m_fixture->terminal(2);
        QVERIFY(other);
        WriteLock lock(m_fixture->databasePath());
        QVERIFY(lock.held());
        QSignalSpy started(&m_fixture->gate(), &RequestGate::recoveryStarted);
        QObject context; // the reaction ends with the test
        connect(&m_fixture->gate(), &RequestGate::recoveryStarted, &context, [&] {
            // Meanwhile another terminal is served at once.
            other->send("Q211\r");
            if (lockReleased)
                lock.release();
        });
        m_terminal->send("U121001,5\r");
        QCOMPARE(other->reply(), QByteArray("D21\r"));
        QCOMPARE(m_terminal->reply(), reply);
        QCOMPARE(started.size(), 1);
        lock.release();
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), qty);
    }

    // The retry of an update on one lookup's table comes due while another terminal works on the
    // other lookup's table with requests sent ahead: the retry goes back to its table without
    // running them, they run after it, and each of their "OK"s is stored.
    void retrySwitchingTablesRunsNoOtherRequest()
    {
        setForm(m_fixture->records(), 3, 2, {{1, 1, 1}, {2, 2, 1}}); // a bin's place replaced
        auto other = m_fixture->terminal(2);
        QVERIFY(other);
        WriteLock lock(m_fixture->databasePath());
        QVERIFY(lock.held());
        QSignalSpy started(&m_fixture->gate(), &RequestGate::recoveryStarted);
        m_terminal->send("U121001,5\r");
        QVERIFY(started.wait(NetworkPatienceMs));
        lock.release();
        // The server is busy past the end of the wait: the three requests and the retry come in
        // the same turn.
        other->send("U2312,East\rU237,West\rU2312,Dock\r");
        QThread::msleep(RequestLimits::RecoveryWaitMs + 100);
        QCOMPARE(other->reply(), QByteArray("U23OK\r"));
        QCOMPARE(other->reply(), QByteArray("U23OK\r"));
        QCOMPARE(other->reply(), QByteArray("U23OK\r"));
        QCOMPARE(m_terminal->reply(), QByteArray("U12OK\r"));
        QCOMPARE(m_fixture->stored("bins", "BinNo", 12, "Place").toString(), QStringLiteral("Dock"));
        QCOMPARE(m_fixture->stored("bins", "BinNo", 7, "Place").toString(), QStringLiteral("West"));
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 995);
    }

    // A terminal that sends more requests ahead of a waiting reply than the cap is disconnected;
    // the others go on.
    void requestsAheadPastTheCapCloseTheTerminal()
    {
        auto other = m_fixture->terminal(2);
        QVERIFY(other);
        WriteLock lock(m_fixture->databasePath());
        QVERIFY(lock.held());
        QSignalSpy started(&m_fixture->gate(), &RequestGate::recoveryStarted);
        m_terminal->send("U121001,5\r");
        QVERIFY(started.wait(NetworkPatienceMs));
        QByteArray ahead;
        for (int i = 0; i <= RequestLimits::HeldRequestCap; ++i)
            ahead += "Q111001\r";
        m_terminal->send(ahead);
        QVERIFY(m_terminal->waitClosedByServer());
        lock.release();
        QCOMPARE(ask(*other, "Q111001"), QByteArray("D111001,BOLT,\r"));
    }

    // Requests sent ahead are capped by what they take as well as by their number: the longest
    // requests the link lets through fill the cap after a few.
    void requestsAheadPastTheByteCapCloseTheTerminal_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("closed");
        const int fitting = int(RequestLimits::HeldBytesCap / (LinkLimits::RequestCap * qint64(sizeof(QChar))));
        QTest::newRow("as many as the cap holds") << fitting << false;
        QTest::newRow("one more closes the terminal") << fitting + 1 << true;
    }
    void requestsAheadPastTheByteCapCloseTheTerminal()
    {
        QFETCH(int, count);
        QFETCH(bool, closed);
        auto other = m_fixture->terminal(2);
        QVERIFY(other);
        WriteLock lock(m_fixture->databasePath());
        QVERIFY(lock.held());
        QSignalSpy started(&m_fixture->gate(), &RequestGate::recoveryStarted);
        m_terminal->send("U121001,5\r");
        QVERIFY(started.wait(NetworkPatienceMs));
        // A key longer than its field: answered at once without a search.
        const QByteArray longest = "Q11" + QByteArray(LinkLimits::RequestCap - 3, 'K') + '\r';
        QByteArray ahead;
        for (int i = 0; i < count; ++i)
            ahead += longest;
        m_terminal->send(ahead);
        if (closed) {
            QVERIFY(m_terminal->waitClosedByServer());
        } else {
            // Still locked at the retry.
            QCOMPARE(m_terminal->reply(), QByteArray("U12NG\r"));
            for (int i = 0; i < count; ++i)
                QCOMPARE(m_terminal->reply(), QByteArray("D11\r"));
            QCOMPARE(m_terminal->socket.state(), QAbstractSocket::ConnectedState);
        }
        lock.release();
        QCOMPARE(ask(*other, "Q111001"), QByteArray("D111001,BOLT,\r"));
    }

    // A full disk makes SQLite roll back the whole transaction of a turn by itself. The writes
    // that were in it are answered "NG" like the one that failed, a lookup that read in it gets no
    // reply (its terminal asks again and is answered), and a write after it in the same turn goes
    // into a transaction of its own and is answered "OK" once stored.
    void transactionEndedByTheDatabase()
    {
        auto second = m_fixture->terminal(2);
        auto third = m_fixture->terminal(3);
        auto fourth = m_fixture->terminal(4);
        QVERIFY(second && third && fourth);
        // Both rows carry their stamps now, so that writing them again takes no new space.
        QCOMPARE(ask("U121001,1"), QByteArray("U12OK\r"));
        QCOMPARE(ask("U121002,1"), QByteArray("U12OK\r"));
        // The manager's connection may not make the file any larger.
        QSqlDatabase manager;
        for (const QString& name : QSqlDatabase::connectionNames()) {
            const QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen() && db.databaseName() == m_fixture->databasePath())
                manager = db;
        }
        QVERIFY(manager.isOpen());
        QSqlQuery pragma(manager);
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA page_count")) && pragma.next());
        const int pages = pragma.value(0).toInt();
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
        pragma.finish();
        // Inserts fill the pages there are until one does not fit.
        for (int n = 0;; ++n) {
            QVERIFY(n < 10000);
            const QByteArray reply = ask("I14" + QByteArray::number(300000 + n) + ",,,,,,");
            if (reply == "I14NG\r")
                break;
            QCOMPARE(reply, QByteArray("I14OK\r"));
        }
        const qint64 rows = m_fixture->rowCount("items");

        // One turn, in the order the terminals connected: an update, a lookup of what it wrote, an
        // insert that does not fit, another update.
        m_terminal->send("U121001,1\r");
        second->send("Q141001\r");
        third->send("I14Z00001,,,,,,\r");
        fourth->send("U121002,1\r");
        QCOMPARE(m_terminal->reply(), QByteArray("U12NG\r"));
        QCOMPARE(third->reply(), QByteArray("I14NG\r"));
        QCOMPARE(fourth->reply(), QByteArray("U12OK\r"));
        QCOMPARE(ask(*second, "Q111001"), QByteArray("D111001,BOLT,\r"));
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 991);
        QCOMPARE(m_fixture->stored("items", "Code", "1002", "Qty").toInt(), 7);
        QCOMPARE(m_fixture->rowCount("items"), rows);
        // The manager goes on from what is stored.
        QCOMPARE(ask("Q141001"), QByteArray("D141001,BOLT,991,1.5,100,0,AB\r"));
    }

    // A row changed by another program after the manager read it: the addition is made to the
    // value stored now.
    void additionUsesTheStoredValue()
    {
        QCOMPARE(ask("Q141001"), QByteArray("D141001,BOLT,990,1.5,100,0,AB\r"));
        m_fixture->execute(QStringLiteral("UPDATE [items] SET [Qty] = 100 WHERE [Code] = '1001'"));
        QCOMPARE(ask("U121001,5"), QByteArray("U12OK\r"));
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Qty").toInt(), 105);
    }
};

QTEST_GUILESS_MAIN(TestRecordRequests)
#include "TestRecordRequests.moc"
