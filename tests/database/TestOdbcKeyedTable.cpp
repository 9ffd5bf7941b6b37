// The keyed road over an ODBC source: the PostgreSQL test server reached through the PostgreSQL
// ODBC driver, one row by its key, answered later on the test's thread.

#include "DbTestSupport.h"
#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/OdbcKeyedTable.h"
#include "database/RecordSet.h"
#include "requests/PrivatePgServer.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using Outcome = KeyedTable::Outcome;
using Change = KeyedTable::Change;
using Stamps = QVector<QPair<QString, QVariant>>;

// Outcome travels as a QVariant in the data tables, through addColumn, the row stream and QFETCH.
// The macro specializes a Qt template, so it has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(KeyedTable::Outcome)

namespace {

// The string carries no password. The four values go in with one arg() call, so a percent sign
// inside a value is not taken for a place marker by a later replacement.
QString odbcConnectionString(const QHash<QString, QString>& env, const QString& database)
{
    return QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3;UID=%4")
        .arg(env.value(QStringLiteral("FERRO_PG_HOST")), env.value(QStringLiteral("FERRO_PG_PORT")), database,
             env.value(QStringLiteral("FERRO_PG_USER")));
}

// Waits for the answer of one request.
KeyedTable::Result await(const std::function<void(KeyedTable::Done)>& send)
{
    // The optional tells "not answered yet" apart from an answer of whatever outcome.
    std::optional<KeyedTable::Result> got;
    send([&got](const KeyedTable::Result& r) { got = r; });
    // qWaitFor runs the event loop while it waits. Answers are delivered on this thread, so a
    // plain blocking wait would keep them from arriving.
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 20000)) {
        // A missing answer becomes a Result too, so the caller has something to compare and the
        // empty optional is not dereferenced; the error text tells it from a real loss of the
        // server.
        KeyedTable::Result timedOut;
        timedOut.outcome = Outcome::ServerGone;
        timedOut.error = QStringLiteral("no answer within 20 s");
        return timedOut;
    }
    return *got;
}

// Joins the values in the order given, with a bar between them: Widget, 12 and 2.5 become
// "Widget|12|2.5". A null shows as an empty text, so two nulls give "|".
QString texts(const QVector<QVariant>& values)
{
    QStringList out;
    for (const QVariant& v : values)
        out << valueText(v);
    return out.join(QLatin1Char('|'));
}

// The order matches the SELECT in lookupTextsMatchRecordSet, which compares the two results index
// by index.
const QStringList AllColumns{QStringLiteral("code"),  QStringLiteral("name"), QStringLiteral("qty"),
                             QStringLiteral("price"), QStringLiteral("big"),  QStringLiteral("note")};

}

// The tests share one engine, m_table, which initTestCase opens over ODBC and init surrounds with
// fresh rows. A test sends requests, then either waits for one answer with await or collects many
// in containers until pending() falls to 0. What was really stored is read back with rowText over
// a separate connection, so the engine is not asked to vouch for itself. Tests that need another
// password, isolation level or server open an engine of their own and leave m_table alone.
class TestOdbcKeyedTable : public QObject
{
    Q_OBJECT

    QHash<QString, QString> m_env;
    // Stays empty when set-up ends before the database is made; cleanupTestCase relies on that to
    // know whether there is something to drop.
    QString m_database;
    // The ODBC way to m_database. Set-up and read-back mostly use DbTest::pgConnectionString for
    // the same database instead.
    QString m_odbc;
    // Null until initTestCase has opened it, and released in cleanupTestCase before the database
    // is dropped.
    std::unique_ptr<KeyedTable> m_table;

    // Touches the items table and no other: rows put into plain or padded last for the whole run.
    void resetRows()
    {
        Connection c;
        c.open(DbTest::pgConnectionString(m_env, m_database));
        c.execute(QStringLiteral("DELETE FROM items"));
        // Each row serves a purpose: A1 is the ordinary one, A'1 has a quote in its key, N1 holds
        // nulls, C9 lies just under the limit of 999 and has negative numbers, T1 has a name that
        // starts with a number, F1 has fractions. The 5000000000 in A1 does not fit in 32 bits.
        c.execute(QStringLiteral("INSERT INTO items (code, name, qty, price, big, note) VALUES "
                                 "('A1', 'Widget', 12, 2.5, 5000000000, 'first'), "
                                 "('A''1', 'Quoted', 3, 0.1, 1, 'quote'), "
                                 "('N1', NULL, NULL, NULL, NULL, NULL), "
                                 "('C9', 'Counter', 990, -3, -7, ''), "
                                 "('T1', '12 boxes', 0, 1e20, 0, 'text sum'), "
                                 "('F1', 'Fractions', 7, 1234.5678, 42, 'x')"));
    }

    // The row's columns as the record set shows them, read apart from the engine.
    QString rowText(const QString& code, const QString& columns = QStringLiteral("name, qty"))
    {
        // A database error is turned into text, so the comparison in the test fails showing the
        // reason instead of an exception leaving the test function.
        try {
            Connection c;
            c.open(DbTest::pgConnectionString(m_env, m_database));
            RecordSet rs;
            // The code comes first because the row is searched by it. The whole table is read and
            // the key sought here, so a key such as A'1 needs no quoting in the statement.
            rs.open(QStringLiteral("SELECT code, ") + columns + QStringLiteral(" FROM items"), c);
            if (rs.recordCount() == 0 || !rs.find(QStringLiteral("code"), code, RecordSet::Compare::Text, 0))
                return QStringLiteral("(no row)");
            QStringList out;
            // Starts at 1 to leave out the code, which was selected for the search alone: the
            // default columns give "Widget|12" for A1.
            for (int i = 1; i < rs.fieldCount(); ++i)
                out << valueText(rs.value(i));
            return out.join(QLatin1Char('|'));
        } catch (const DbError& e) {
            return QStringLiteral("(failed: %1)").arg(e.description());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        m_env = DbTest::pgEnv(&why);
        // Both macros return from the function. Whether a missing server is a failure or a reason
        // to skip is decided by pgRequired(); either way the test functions do not run.
        if (m_env.isEmpty()) {
            if (DbTest::pgRequired())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        m_database = DbTest::createPgDatabase(m_env);
        Connection c;
        c.open(DbTest::pgConnectionString(m_env, m_database));
        // The widths and types are what the refusal tests lean on: a key of 7 characters, a name
        // of 31 or a qty beyond 32 bits does not fit.
        c.execute(QStringLiteral("CREATE TABLE items (code varchar(6) PRIMARY KEY, name varchar(30), qty integer, "
                                 "price double precision, big bigint, note text)"));
        // There is no primary key here, so the database itself would accept the same code twice;
        // insertWithoutKeyRule needs that.
        c.execute(QStringLiteral("CREATE TABLE plain (code varchar(6), qty integer)"));
        // A key of fixed width comes back padded with blanks.
        c.execute(QStringLiteral("CREATE TABLE padded (code char(6) PRIMARY KEY, qty integer)"));
        // With char(6) the key P1 comes back as P1 and four blanks; lookupsTogether asks for it as
        // plain "P1" and must still get its row.
        c.execute(QStringLiteral("INSERT INTO padded VALUES ('P1', 1), ('P2', 2)"));
        m_odbc = odbcConnectionString(m_env, m_database);
        QString error;
        // A failed open gives a null pointer and fills the error, which becomes the failure
        // message.
        m_table = openOdbcKeyedTable(m_odbc, &error);
        QVERIFY2(m_table, qPrintable(error));
    }

    void cleanupTestCase()
    {
        // The engine's connections have to close first, since PostgreSQL does not normally drop a
        // database that still has sessions.
        m_table.reset();
        if (!m_database.isEmpty())
            DbTest::dropPgDatabase(m_env, m_database);
    }

    // Qt Test calls this before each data row as well as before each test function, so what one
    // row of update_data or insert_data stores is gone when the next one starts.
    void init()
    {
        if (m_table)
            resetRows();
    }

    // Three stages at which opening can fail: the provider is not the ODBC one, the data source
    // name is unknown, and the driver gets an address where no server is expected to answer.
    void opening_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::newRow("not an ODBC source") << QStringLiteral("Provider=SQLite;Data Source=nothing.db");
        QTest::newRow("a data source nobody registered") << QStringLiteral("Provider=MSDASQL;DSN=ferro_nothing");
        QTest::newRow("a server that does not listen") << QStringLiteral(
            "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=x;UID=ferro");
    }

    // A failed open must show in both ways a caller can notice it: a null result and a text saying
    // why.
    void opening()
    {
        QFETCH(QString, connectionString);
        QString error;
        QVERIFY(!openOdbcKeyedTable(connectionString, &error));
        QVERIFY(!error.isEmpty());
    }

    // A role that must give a password: refused without one; the password the run was given for
    // that source is used by every connection of the engine.
    void openingWithAPasswordTheRunKnows()
    {
        // The run's passwords, as the program being run installs them.
        struct RunPasswords
        {
            RememberedPasswords passwords;
            // Installing the store hands back the one in force before, which the destructor puts
            // back. That also happens when a check returns early, and it happens before passwords
            // is destroyed, so the installed pointer does not outlive its object. As run is
            // declared before table, the engine goes first and has the store for its whole life.
            RememberedPasswords* outer = setRememberedPasswords(&passwords);
            ~RunPasswords() { setRememberedPasswords(outer); }
        } run;
        const QString user = m_env.value(QStringLiteral("FERRO_PG_PASSWORD_USER"));
        {
            // The role does not own items, so without this grant its lookups would fail for lack
            // of rights rather than for a password.
            Connection admin;
            admin.open(DbTest::pgConnectionString(m_env, m_database));
            admin.execute(QStringLiteral("GRANT ALL ON items TO ") + Sql::bracket(user));
        }
        // No password is in the string. The same string is used for both attempts and for
        // remembering the password, so the second attempt differs from the first in the store
        // alone.
        const QString connectionString =
            QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3;UID=%4")
                .arg(m_env.value(QStringLiteral("FERRO_PG_HOST")), m_env.value(QStringLiteral("FERRO_PG_PORT")),
                     m_database, user);
        QString error;
        // This refusal proves that the role does need a password; without it, the later success
        // would not show that the remembered one was used.
        QVERIFY(!openOdbcKeyedTable(connectionString, &error));
        QVERIFY(!error.isEmpty());
        DbInternal::rememberPassword(connectionString, m_env.value(QStringLiteral("FERRO_PG_PASSWORD")));
        auto table = openOdbcKeyedTable(connectionString, &error);
        QVERIFY2(table, qPrintable(error));
        QVector<Outcome> outcomes;
        // Different keys are asked at once because the engine may serve them over different
        // connections, and each of those has to log in. The six rows exist, so anything but Done
        // counts as a failure.
        for (const QString key : {"A1", "C9", "N1", "F1", "T1", "A'1"}) {
            table->lookup(QStringLiteral("items"), QStringLiteral("code"), key, {QStringLiteral("qty")},
                          [&](const KeyedTable::Result& r) { outcomes << r.outcome; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 6, 20000);
        QCOMPARE(outcomes.count(Outcome::Done), 6);
    }

    // The values column is compared for Done alone; the other rows leave it empty.
    void lookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("values");
        QTest::newRow("found") << "A1" << QStringList{"name", "qty", "price"} << Outcome::Done << "Widget|12|2.5";
        // Values come in the order asked for, not in the order of the table's columns: price
        // before code gives "2.5|A1".
        QTest::newRow("columns in any order") << "A1" << QStringList{"price", "code"} << Outcome::Done << "2.5|A1";
        // Three nulls are three empty texts, hence two bars.
        QTest::newRow("null columns") << "N1" << QStringList{"name", "qty", "price"} << Outcome::Done << "||";
        QTest::newRow("not found") << "ZZ" << QStringList{"name"} << Outcome::NotFound << "";
        // The row A1 exists, so a comparison that ignored case would wrongly find it.
        QTest::newRow("letter case counts") << "a1" << QStringList{"name"} << Outcome::NotFound << "";
        QTest::newRow("a quote is part of the key") << "A'1" << QStringList{"name"} << Outcome::Done << "Quoted";
        // The whole text has to be taken as one key. Pasted into a statement between quotes, it
        // would make the condition true for every row and the answer would be Done.
        QTest::newRow("a statement in the key finds nothing")
            << "A1' OR '1'='1" << QStringList{"name"} << Outcome::NotFound << "";
        // One unknown column refuses the whole lookup, although name exists and could have been
        // read. An update treats an unknown column differently, see update_data.
        QTest::newRow("a column the table lacks") << "A1" << QStringList{"name", "colour"} << Outcome::Refused << "";
        // The column is called name; asking for Name is refused rather than matched without regard
        // to case.
        QTest::newRow("column names are exact") << "A1" << QStringList{"Name"} << Outcome::Refused << "";
    }

    void lookup()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, columns);
        QFETCH(Outcome, outcome);
        QFETCH(QString, values);
        // Of the signal's arguments, the one at index 1 is the key and the one at index 2 tells a
        // write (true) from a read (false).
        QSignalSpy touched(m_table.get(), &KeyedTable::rowTouched);
        const auto r = await([&](KeyedTable::Done done) {
            m_table->lookup(QStringLiteral("items"), QStringLiteral("code"), key, columns, done);
            // Still pending when the call returns: the answer must come later from the event loop,
            // not from inside lookup.
            QCOMPARE(m_table->pending(), 1);
        });
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(m_table->pending(), 0);
        if (outcome == Outcome::Done) {
            QCOMPARE(texts(r.values), values);
            QCOMPARE(touched.count(), 1);
            QCOMPARE(touched.first().at(1).toString(), key);
            QCOMPARE(touched.first().at(2).toBool(), false);
        } else {
            // A key that was not found and a refused request touch no row, so no signal may be
            // sent.
            QCOMPARE(touched.count(), 0);
        }
    }

    // Every column read by key gives, as text, what the record set's road gives for the same row.
    void lookupTextsMatchRecordSet()
    {
        // The record set reads through the same ODBC source, so a difference points to the way the
        // row is read and not to another driver.
        Connection c;
        c.open(m_odbc);
        RecordSet rs;
        rs.open(QStringLiteral("SELECT code, name, qty, price, big, note FROM items"), c);
        for (const QString key : {"A1", "A'1", "N1", "C9", "T1", "F1"}) {
            QVERIFY(rs.find(QStringLiteral("code"), key, RecordSet::Compare::Text, 0));
            QVector<QVariant> old;
            for (int i = 0; i < rs.fieldCount(); ++i)
                old << rs.value(i);
            const auto r = await([&](KeyedTable::Done done) {
                m_table->lookup(QStringLiteral("items"), QStringLiteral("code"), key, AllColumns, done);
            });
            QCOMPARE(r.outcome, Outcome::Done);
            QCOMPARE(texts(r.values), texts(old));
            // Equal texts could hide different types, such as 12 as a number and "12" as a string,
            // so the types are compared as well, nulls included.
            for (int i = 0; i < old.size(); ++i)
                QCOMPARE(r.values[i].typeId(), old[i].typeId());
            // Back to the first row, so that the next search does not depend on where the last one
            // stopped.
            rs.moveFirst();
        }
    }

    // Lookups handed in together (asked of the source many keys at a time) answer as each alone.
    void lookupsTogether()
    {
        // One lookup together with the answer it would get if it were asked alone.
        struct Ask
        {
            QString table;
            QString key;
            QStringList columns;
            Outcome outcome;
            QString values;
        };
        const QStringList nameQty{QStringLiteral("name"), QStringLiteral("qty")};
        const QStringList qty{QStringLiteral("qty")};
        // The mix is chosen so that requests gathered together can disturb one another: A1 is
        // asked twice with the same columns, missing keys stand among present ones, the column
        // lists differ, and some requests name a column or a table that does not exist. A refusal
        // must stay with the requests that earned it.
        const QVector<Ask> asks{
            {"items", "A1", nameQty, Outcome::Done, "Widget|12"},
            {"items", "ZZ", nameQty, Outcome::NotFound, ""},
            {"items", "a1", nameQty, Outcome::NotFound, ""},
            {"items", "A'1", nameQty, Outcome::Done, "Quoted|3"},
            {"items", "N1", nameQty, Outcome::Done, "|"},
            {"items", "A1", nameQty, Outcome::Done, "Widget|12"},
            {"items", "C9", {"price", "big"}, Outcome::Done, "-3|-7"},
            {"items", "F1", {"price", "big"}, Outcome::Done, "1234.5678|42"},
            {"items", "A1", {"name", "colour"}, Outcome::Refused, ""},
            {"items", "T1", {"name", "colour"}, Outcome::Refused, ""},
            {"padded", "P1", qty, Outcome::Done, "1"},
            {"padded", "P2", qty, Outcome::Done, "2"},
            {"padded", "P3", qty, Outcome::NotFound, ""},
            {"nowhere", "A1", qty, Outcome::Refused, ""},
            {"nowhere", "A2", qty, Outcome::Refused, ""},
        };
        // One slot for each request of each round, at round * n + i. With 15 asks, round 2 and ask
        // 3 use slot 33, and 33 % 15 leads back to ask 3 in the check below.
        QVector<std::optional<KeyedTable::Result>> got(asks.size() * 3);
        // The event loop does not run inside these loops, so the three rounds are queued before
        // the first answer can be delivered.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < asks.size(); ++i) {
                m_table->lookup(
                    asks[i].table, QStringLiteral("code"), asks[i].key, asks[i].columns,
                    [&got, i, round, n = asks.size()](const KeyedTable::Result& r) { got[round * n + i] = r; });
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_table->pending(), 0, 20000);
        for (int j = 0; j < got.size(); ++j) {
            const Ask& ask = asks[j % asks.size()];
            // pending() at 0 does not yet show that each request was answered; an empty slot would
            // mean that one was dropped without its callback being called.
            QVERIFY(got[j].has_value());
            QCOMPARE(got[j]->outcome, ask.outcome);
            if (ask.outcome == Outcome::Done)
                QCOMPARE(texts(got[j]->values), ask.values);
        }
    }

    // Each row gives one change to one column and the row's name and qty afterwards. Limits are
    // given as doubles, and a refused change must leave the row as resetRows made it.
    void update_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("op");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("limit");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("after"); // name|qty
        // The operation travels as an int, so its enum need not be declared to the meta type
        // system; update() casts it back.
        const int set = int(Change::Op::Set), add = int(Change::Op::Add), sub = int(Change::Op::Subtract);
        QTest::newRow("add") << "A1"
                             << "qty" << add << QVariant(5) << 999.0 << Outcome::Done << "Widget|17";
        QTest::newRow("add a text number") << "A1"
                                           << "qty" << add << QVariant("5") << 999.0 << Outcome::Done << "Widget|17";
        // 990 + 25 is 1015, which is cut to the limit of 999; the request still counts as Done.
        QTest::newRow("add up to the limit") << "C9"
                                             << "qty" << add << QVariant(25) << 999.0 << Outcome::Done << "Counter|999";
        // 990 - 995 would be -5; a subtraction stops at 0.
        QTest::newRow("subtract below 0") << "C9"
                                          << "qty" << sub << QVariant(995) << 999.0 << Outcome::Done << "Counter|0";
        QTest::newRow("subtract") << "C9"
                                  << "qty" << sub << QVariant(90) << 999.0 << Outcome::Done << "Counter|900";
        // A null counts as 0, so 0 + 7 gives 7. The name in N1 is null as well, hence the empty
        // text before the bar.
        QTest::newRow("add to null") << "N1"
                                     << "qty" << add << QVariant(7) << 999.0 << Outcome::Done << "|7";
        // From null the result is a stored 0, not a null left as it was.
        QTest::newRow("subtract from null") << "N1"
                                            << "qty" << sub << QVariant(7) << 999.0 << Outcome::Done << "|0";
        // The number at the start of "12 boxes" is used, 12 + 3 = 15, and the sum replaces the
        // whole text, so "boxes" is gone.
        QTest::newRow("add to a number in a text") << "T1"
                                                   << "name" << add << QVariant(3) << 999.0 << Outcome::Done << "15|0";
        // "Widget" has no number at its start and counts as 0; 0 - 3 is then held at 0 and
        // overwrites the name.
        QTest::newRow("subtract from a text") << "A1"
                                              << "name" << sub << QVariant(3) << 999.0 << Outcome::Done << "0|12";
        // Text that is not a number is tolerated in the stored column but not in the amount: here
        // the request is refused.
        QTest::newRow("add not a number") << "A1"
                                          << "qty" << add << QVariant("x") << 999.0 << Outcome::Refused << "Widget|12";
        QTest::newRow("set") << "A1"
                             << "qty" << set << QVariant("44") << 2147483646.0 << Outcome::Done << "Widget|44";
        // On a numeric column the limit caps a Set too: 3000000000 becomes 2147483646 instead of
        // overflowing the 32-bit column.
        QTest::newRow("set beyond the cap")
            << "A1"
            << "qty" << set << QVariant("3000000000") << 2147483646.0 << Outcome::Done << "Widget|2147483646";
        // 2.5 lies midway between 2 and 3 and goes to the even one, 2; rounding halves upwards
        // would store 3.
        QTest::newRow("set rounds to the even neighbour")
            << "A1"
            << "qty" << set << QVariant("2.5") << 2147483646.0 << Outcome::Done << "Widget|2";
        QTest::newRow("set letters on a number")
            << "A1"
            << "qty" << set << QVariant("abc") << 2147483646.0 << Outcome::Refused << "Widget|12";
        // 31 characters for a varchar(30): the text is refused, not shortened to fit.
        QTest::newRow("set a text too long")
            << "A1"
            << "name" << set << QVariant(QString(31, QLatin1Char('x'))) << 0.0 << Outcome::Refused << "Widget|12";
        // A limit of 0 does not restrict a Set; updateWithStamps relies on the same when it sets a
        // price of 9.75.
        QTest::newRow("set a text") << "A1"
                                    << "name" << set << QVariant("Gadget") << 0.0 << Outcome::Done << "Gadget|12";
        // An update does not create the row it fails to find.
        QTest::newRow("a key nobody has") << "ZZ"
                                          << "qty" << add << QVariant(1) << 999.0 << Outcome::NotFound << "(no row)";
        // The unknown column is passed over and the request is Done with nothing changed, whereas
        // a lookup naming such a column is refused.
        QTest::newRow("a column the table lacks")
            << "A1"
            << "colour" << set << QVariant("red") << 0.0 << Outcome::Done << "Widget|12";
    }

    void update()
    {
        QFETCH(QString, key);
        QFETCH(QString, column);
        QFETCH(int, op);
        QFETCH(QVariant, value);
        QFETCH(double, limit);
        QFETCH(Outcome, outcome);
        QFETCH(QString, after);
        Change change;
        change.column = column;
        change.op = Change::Op(op);
        change.value = value;
        change.limit = limit;
        QSignalSpy touched(m_table.get(), &KeyedTable::rowTouched);
        const auto r = await([&](KeyedTable::Done done) {
            m_table->update(QStringLiteral("items"), QStringLiteral("code"), key, {change}, {}, done);
        });
        QCOMPARE(r.outcome, outcome);
        // An absent key is an ordinary answer and carries no error text; a refusal must explain
        // itself.
        QCOMPARE(r.error.isEmpty(), outcome == Outcome::Done || outcome == Outcome::NotFound);
        // Read over another connection, so the change must already be committed by the time the
        // answer arrives.
        QCOMPARE(rowText(key), after);
        QCOMPARE(touched.count(), outcome == Outcome::Done ? 1 : 0);
        if (!touched.isEmpty())
            QCOMPARE(touched.first().at(2).toBool(), true);
    }

    // Several columns and the stamps in one statement; one value that does not fit stores nothing.
    void updateWithStamps()
    {
        // The fields are column, operation, value and limit, in that order. A1 has a qty of 12, so
        // this gives 15.
        Change add{QStringLiteral("qty"), Change::Op::Add, 3, 999};
        Change price{QStringLiteral("price"), Change::Op::Set, QStringLiteral("9.75"), 0};
        // The items table has no column named nowhere. That stamp is left out, and the note beside
        // it must still be written.
        const Stamps stamps{{QStringLiteral("note"), QStringLiteral("18/12/2026 10:00")},
                            {QStringLiteral("nowhere"), 1}};
        auto r = await([&](KeyedTable::Done done) {
            m_table->update(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("A1"), {add, price}, stamps,
                            done);
        });
        QCOMPARE(r.outcome, Outcome::Done);
        QCOMPARE(rowText(QStringLiteral("A1"), QStringLiteral("qty, price, note")),
                 QStringLiteral("15|9.75|18/12/2026 10:00"));

        // "lots" does not fit a bigint. The add sent along with it would have made qty 18; finding
        // 15 afterwards shows that no part of the request was stored.
        Change bad{QStringLiteral("big"), Change::Op::Set, QStringLiteral("lots"), 0};
        r = await([&](KeyedTable::Done done) {
            m_table->update(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("A1"), {add, bad}, stamps,
                            done);
        });
        QCOMPARE(r.outcome, Outcome::Refused);
        QCOMPARE(rowText(QStringLiteral("A1"), QStringLiteral("qty, big")), QStringLiteral("15|5000000000"));
    }

    // A new row is Done, a key already present is NotFound, and a value that does not fit is
    // Refused.
    void insert_data()
    {
        QTest::addColumn<Stamps>("values");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("after"); // name|qty of the key's row
        QTest::newRow("a new key") << Stamps{{"code", "B7"}, {"name", "Bolt"}, {"qty", "4"}, {"price", "0.25"}}
                                   << Outcome::Done << "Bolt|4";
        // Columns not given stay null, so name and qty read back as "|".
        QTest::newRow("only the key") << Stamps{{"code", "B7"}} << Outcome::Done << "|";
        // NotFound here means that no free key was found. The existing row must keep its own name
        // and qty.
        QTest::newRow("a key that is taken")
            << Stamps{{"code", "A1"}, {"name", "Other"}, {"qty", "1"}} << Outcome::NotFound << "Widget|12";
        QTest::newRow("letters for a number")
            << Stamps{{"code", "B7"}, {"name", "Bolt"}, {"qty", "many"}} << Outcome::Refused << "(no row)";
        // An insert has no limit to cut the number to, so a value beyond 32 bits is refused,
        // unlike the capped Set in update_data.
        QTest::newRow("a number too large for its column")
            << Stamps{{"code", "B7"}, {"qty", "99999999999"}} << Outcome::Refused << "(no row)";
        QTest::newRow("a text too long") << Stamps{{"code", "B7"}, {"name", QString(31, QLatin1Char('y'))}}
                                         << Outcome::Refused << "(no row)";
        // Seven characters for a varchar(6). The test then looks for the first six, B77777, so a
        // key stored in shortened form would be noticed.
        QTest::newRow("a key too long for its column") << Stamps{{"code", "B777777"}} << Outcome::Refused << "(no row)";
        // Without a code there is no key to read back by, so insert() checks the outcome and skips
        // the comparison of the row.
        QTest::newRow("no key") << Stamps{{"name", "Bolt"}} << Outcome::Refused << "(no row)";
    }

    void insert()
    {
        QFETCH(Stamps, values);
        QFETCH(Outcome, outcome);
        QFETCH(QString, after);
        QString key;
        // The key is taken from the values themselves, wherever it stands among them, and stays
        // empty if it is missing.
        for (const auto& v : values) {
            if (v.first == QLatin1String("code"))
                key = v.second.toString();
        }
        const auto r = await([&](KeyedTable::Done done) {
            m_table->insert(QStringLiteral("items"), QStringLiteral("code"), values, done);
        });
        QCOMPARE(r.outcome, outcome);
        if (!key.isEmpty())
            QCOMPARE(rowText(key.left(6)), after);
    }

    // A table without a rule on its key: the insert itself checks that the key is free.
    void insertWithoutKeyRule()
    {
        // The first insert depends on plain holding no P1: the table is created empty in
        // initTestCase, init does not clear it, and no other test writes to it.
        const Stamps row{{QStringLiteral("code"), QStringLiteral("P1")}, {QStringLiteral("qty"), 1}};
        auto r = await([&](KeyedTable::Done done) {
            m_table->insert(QStringLiteral("plain"), QStringLiteral("code"), row, done);
        });
        QCOMPARE(r.outcome, Outcome::Done);
        r = await([&](KeyedTable::Done done) {
            m_table->insert(QStringLiteral("plain"), QStringLiteral("code"), row, done);
        });
        // The same answer as for a taken key in a table with a primary key, so callers need not
        // know which kind of table they write to.
        QCOMPARE(r.outcome, Outcome::NotFound);
    }

    // Requests for one key keep their order, and many in flight are all answered.
    void manyInFlight()
    {
        QVector<Outcome> outcomes;
        QStringList seen;
        // The limit is far above what 150 additions can reach, so no sum is cut.
        Change add{QStringLiteral("qty"), Change::Op::Add, 1, 1000000};
        // Each turn adds 1 to A1, reads A1 back and asks for a key that does not exist. The A1
        // lookups go to their own list, so the Done answers counted below come from the updates
        // alone.
        for (int i = 0; i < 150; ++i) {
            m_table->update(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("A1"), {add}, {},
                            [&](const KeyedTable::Result& r) { outcomes << r.outcome; });
            m_table->lookup(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("A1"),
                            {QStringLiteral("qty")}, [&](const KeyedTable::Result& r) { seen << texts(r.values); });
            m_table->lookup(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("ZZ%1").arg(i),
                            {QStringLiteral("qty")}, [&](const KeyedTable::Result& r) { outcomes << r.outcome; });
        }
        // 150 turns of three requests, none answered yet because the event loop has not run since
        // the first.
        QCOMPARE(m_table->pending(), 450);
        QTRY_COMPARE_WITH_TIMEOUT(m_table->pending(), 0, 30000);
        QCOMPARE(outcomes.count(Outcome::Done), 150);
        QCOMPARE(outcomes.count(Outcome::NotFound), 150);
        // The lookup of turn i must see the i + 1 additions sent before it and none sent after: 12
        // + 1 = 13 for the first and 12 + 150 = 162 for the last. A lookup that overtook or fell
        // behind an update would show as a wrong number in the list.
        QStringList expected;
        for (int i = 0; i < 150; ++i)
            expected << QString::number(13 + i);
        QCOMPARE(seen, expected);
        QCOMPARE(rowText(QStringLiteral("A1")), QStringLiteral("Widget|162"));
    }

    // Updates handed in together (many keys to one statement where they write alike) end as each alone.
    void updatesTogether()
    {
        struct Ask
        {
            QString key;
            Change change;
            Outcome outcome;
        };
        // The default limit lies out of reach of these sums; the two additions to C9 pass 999 to
        // test the cut.
        const auto add = [](QVariant amount, double limit = 999999) {
            return Change{QStringLiteral("qty"), Change::Op::Add, amount, limit};
        };
        // Repeated keys, a cut sum, a null, a refused value and different operations are mixed so
        // that they cannot all be written alike. For A1 the sum is 12 + 5 * 1 + 3 * 2 = 23. C9
        // goes from 990 to 999 and stays there, N1 goes from null to 0, and F1 keeps its 7.
        QVector<Ask> asks;
        for (int i = 0; i < 5; ++i)
            asks.append({QStringLiteral("A1"), add(1), Outcome::Done});
        asks.append({QStringLiteral("C9"), add(25, 999), Outcome::Done});
        asks.append({QStringLiteral("ZZ"), add(1), Outcome::NotFound});
        asks.append({QStringLiteral("C9"), add(25, 999), Outcome::Done});
        asks.append(
            {QStringLiteral("N1"), Change{QStringLiteral("qty"), Change::Op::Subtract, 3, 999999}, Outcome::Done});
        asks.append({QStringLiteral("F1"),
                     Change{QStringLiteral("qty"), Change::Op::Set, QStringLiteral("abc"), 2147483646},
                     Outcome::Refused});
        for (int i = 0; i < 3; ++i)
            asks.append({QStringLiteral("A1"), add(2), Outcome::Done});
        asks.append({QStringLiteral("T1"), add(1), Outcome::Done});
        // The batch is run without and with a key that does not exist; the rows must end the same,
        // so a missing key may not spoil the updates sent along with it.
        for (const bool withMissing : {false, true}) {
            // init ran once for the whole function, so the second pass needs fresh rows or its
            // additions would start from 23.
            resetRows();
            QVector<std::optional<Outcome>> got(asks.size());
            for (int i = 0; i < asks.size(); ++i) {
                // The skipped request leaves its slot empty, which the check below passes over.
                if (!withMissing && asks[i].key == QLatin1String("ZZ"))
                    continue;
                m_table->update(QStringLiteral("items"), QStringLiteral("code"), asks[i].key, {asks[i].change}, {},
                                [&got, i](const KeyedTable::Result& r) { got[i] = r.outcome; });
            }
            QTRY_COMPARE_WITH_TIMEOUT(m_table->pending(), 0, 20000);
            for (int i = 0; i < asks.size(); ++i) {
                if (got[i])
                    QCOMPARE(*got[i], asks[i].outcome);
            }
            QCOMPARE(rowText(QStringLiteral("A1")), QStringLiteral("Widget|23"));
            QCOMPARE(rowText(QStringLiteral("C9")), QStringLiteral("Counter|999"));
            QCOMPARE(rowText(QStringLiteral("N1")), QStringLiteral("|0"));
            QCOMPARE(rowText(QStringLiteral("F1")), QStringLiteral("Fractions|7"));
            QCOMPARE(rowText(QStringLiteral("T1")), QStringLiteral("12 boxes|1"));
        }
    }

    // Two writers adding to one row at once: every addition lands, on a number and on a text.
    void twoWritersAdding_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("after");
        // 12 plus two writers times 200 additions makes 412; a single lost addition would show.
        QTest::newRow("number column") << "qty"
                                       << "A1"
                                       << "Widget|412";
        QTest::newRow("text column") << "name"
                                     << "T1"
                                     << "412|0";
    }

    void twoWritersAdding()
    {
        QFETCH(QString, column);
        QFETCH(QString, key);
        QFETCH(QString, after);
        // Gives the text column the same plain starting number as qty in A1, so both data rows end
        // at 412.
        if (column == QLatin1String("name")) {
            Connection c;
            c.open(DbTest::pgConnectionString(m_env, m_database));
            c.execute(QStringLiteral("UPDATE items SET name = '12' WHERE code = 'T1'"));
        }
        QString error;
        // A second engine has its own connections and its own queue. The order one engine keeps
        // for a key therefore cannot protect the row; each addition has to be made against the
        // value in the database at that moment.
        auto other = openOdbcKeyedTable(m_odbc, &error);
        QVERIFY2(other, qPrintable(error));
        int done = 0;
        const Change add{column, Change::Op::Add, 1, 1000000};
        for (int i = 0; i < 200; ++i) {
            for (KeyedTable* writer : {m_table.get(), other.get()}) {
                // Other outcomes leave the counter alone, so a refused or failed addition makes
                // the total fall short of 400.
                writer->update(QStringLiteral("items"), QStringLiteral("code"), key, {add}, {},
                               [&done](const KeyedTable::Result& r) { done += r.outcome == Outcome::Done ? 1 : 0; });
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_table->pending() == 0 && other->pending() == 0, 60000);
        QCOMPARE(done, 400);
        QCOMPARE(rowText(key), after);
    }

    // An update waiting on a row that another session holds: the caller goes on at once, other keys
    // are answered meanwhile, and once the lock goes the update adds to what the other session wrote.
    void updateWaitingOnALock()
    {
        // A named connection of its own, because its transaction has to stay open across several
        // steps while the engine works on other connections.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("holder"));
        holder.setHostName(m_env.value(QStringLiteral("FERRO_PG_HOST")));
        holder.setPort(m_env.value(QStringLiteral("FERRO_PG_PORT")).toInt());
        holder.setDatabaseName(m_database);
        holder.setUserName(m_env.value(QStringLiteral("FERRO_PG_USER")));
        QVERIFY(holder.open());
        {
            // The block ends the query's life before the connection is removed below; Qt warns
            // when a connection is removed while something still uses it.
            QSqlQuery q(holder);
            QVERIFY(holder.transaction());
            // Holds the lock on row C9 until the commit. Its qty is then 1090, though other
            // sessions still see 990.
            QVERIFY(q.exec(QStringLiteral("UPDATE items SET qty = qty + 100 WHERE code = 'C9'")));

            std::optional<KeyedTable::Result> waiting;
            const Change add{QStringLiteral("qty"), Change::Op::Add, 5, 999999};
            m_table->update(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("C9"), {add}, {},
                            [&](const KeyedTable::Result& r) { waiting = r; });
            // Keys of every connection are answered while that one waits.
            int answered = 0;
            // Seven of the keys do not exist; any answer counts here, whatever its outcome.
            for (const QString key : {"A1", "A'1", "N1", "T1", "F1", "Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7"}) {
                m_table->lookup(QStringLiteral("items"), QStringLiteral("code"), key, {QStringLiteral("qty")},
                                [&](const KeyedTable::Result&) { ++answered; });
            }
            // One answer is enough while the lock is held, since keys that share a connection with
            // C9 may have to wait behind it. The full count of 12 is asked for after the commit.
            QTRY_VERIFY_WITH_TIMEOUT(answered > 0, 10000);
            // The update must still be waiting at this point, otherwise the test would not have
            // met the lock at all.
            QVERIFY(!waiting.has_value());
            QVERIFY(holder.commit());
            QTRY_VERIFY_WITH_TIMEOUT(waiting.has_value(), 10000);
            QCOMPARE(waiting->outcome, Outcome::Done);
            QTRY_COMPARE(answered, 12);
        }
        holder.close();
        // The handle is emptied before removeDatabase, for it too counts as a use of the
        // connection.
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        // 990 + 100 from the holder + 5 from the engine. An update computed from the value seen
        // before the lock would have given 995.
        QCOMPARE(rowText(QStringLiteral("C9")), QStringLiteral("Counter|1095"));
    }

    // Under snapshot isolation an update that waited on another session's row meets a serialization
    // failure once that session commits; it is tried again and adds to what the other wrote.
    void updateRetriedAfterSerializationFailure()
    {
        Connection admin;
        admin.open(DbTest::pgConnectionString(m_env, m_database));
        // A database default applies to sessions that start afterwards, so the engine opened next
        // works under repeatable read while the existing connections of m_table keep their level.
        admin.execute(QStringLiteral("ALTER DATABASE ") + Sql::bracket(m_database)
                      + QStringLiteral(" SET default_transaction_isolation TO 'repeatable read'"));
        QString error;
        auto table = openOdbcKeyedTable(m_odbc, &error);
        // Put back before the result of opening is checked, so a failed check cannot leave the
        // setting behind for later tests.
        admin.execute(QStringLiteral("ALTER DATABASE ") + Sql::bracket(m_database)
                      + QStringLiteral(" RESET default_transaction_isolation"));
        QVERIFY2(table, qPrintable(error));

        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("holder"));
        holder.setHostName(m_env.value(QStringLiteral("FERRO_PG_HOST")));
        holder.setPort(m_env.value(QStringLiteral("FERRO_PG_PORT")).toInt());
        holder.setDatabaseName(m_database);
        holder.setUserName(m_env.value(QStringLiteral("FERRO_PG_USER")));
        QVERIFY(holder.open());
        std::optional<KeyedTable::Result> result;
        {
            QSqlQuery q(holder);
            QVERIFY(holder.transaction());
            QVERIFY(q.exec(QStringLiteral("UPDATE items SET qty = qty + 100 WHERE code = 'C9'")));
            const Change add{QStringLiteral("qty"), Change::Op::Add, 5, 999999};
            table->update(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("C9"), {add}, {},
                          [&](const KeyedTable::Result& r) { result = r; });
            // The update has begun and waits for the row.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    // Asks the server whether some lock is being waited for. Committing sooner
                    // could let the update begin after the holder's change, and then there would
                    // be no serialization failure to recover from.
                    QSqlQuery w(admin.session()->db());
                    return w.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")) && w.next()
                        && w.value(0).toInt() > 0;
                }(),
                10000);
            QVERIFY(holder.commit());
        }
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(result->outcome, Outcome::Done);
        // 990 + 100 + 5: the repeated attempt starts from the committed 1090, and the 5 is added
        // once, not once per attempt.
        QCOMPARE(rowText(QStringLiteral("C9")), QStringLiteral("Counter|1095"));
    }

    // The server goes away: requests are answered ServerGone and nothing of a write stays; once it
    // is back the engine finds it again by itself.
    void serverGone()
    {
        // Declared before the server, so the directory is removed after the server object is gone.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // A server of its own, because stopping the shared one would break the other tests.
        PrivatePgServer server;
        QString why;
        QVERIFY2(server.start(scratch.filePath(QStringLiteral("pg")), &why), qPrintable(why));
        const QString database = DbTest::createPgDatabase(server.env());
        {
            Connection c;
            c.open(server.connectionString(database, false));
            c.execute(QStringLiteral("CREATE TABLE items (code varchar(6) PRIMARY KEY, qty integer)"));
            c.execute(QStringLiteral("INSERT INTO items VALUES ('K1', 10)"));
        }
        QString error;
        auto table = openOdbcKeyedTable(server.connectionString(database, true), &error);
        QVERIFY2(table, qPrintable(error));
        // Both spies are set before the server stops, so they count the signals of the whole loss
        // and return.
        QSignalSpy lost(table.get(), &KeyedTable::serverLost);
        QSignalSpy back(table.get(), &KeyedTable::serverBack);
        auto lookup = [&] {
            return await([&](KeyedTable::Done done) {
                table->lookup(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("K1"),
                              {QStringLiteral("qty")}, done);
            });
        };
        QCOMPARE(lookup().outcome, Outcome::Done);

        QVERIFY(server.stop());
        auto r = lookup();
        QCOMPARE(r.outcome, Outcome::ServerGone);
        QVERIFY(!r.error.isEmpty());
        const Change add{QStringLiteral("qty"), Change::Op::Add, 1, 999};
        r = await([&](KeyedTable::Done done) {
            table->update(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("K1"), {add}, {}, done);
        });
        // The failed addition is not kept for later: after the restart K1 must still read 10, not
        // 11.
        QCOMPARE(r.outcome, Outcome::ServerGone);
        // Every connection finds it gone; the loss is told once.
        QVector<Outcome> outcomes;
        // Asks for K0 to K15, of which K1 alone exists. With the server up that makes one Done and
        // 15 NotFound; with it down, 16 times ServerGone.
        const auto lookupMany = [&] {
            outcomes.clear();
            for (int i = 0; i < 16; ++i) {
                table->lookup(QStringLiteral("items"), QStringLiteral("code"), QStringLiteral("K%1").arg(i),
                              {QStringLiteral("qty")}, [&](const KeyedTable::Result& r) { outcomes << r.outcome; });
            }
            QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 16, 20000);
        };
        lookupMany();
        QCOMPARE(outcomes.count(Outcome::ServerGone), 16);
        // Eighteen requests have failed by now, yet the loss was signalled once.
        QCOMPARE(lost.count(), 1);
        QCOMPARE(back.count(), 0);

        QVERIFY(server.startAgain());
        // No request is sent between the restart and this wait, so the engine has to notice the
        // server's return on its own.
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 15000);
        QCOMPARE(lost.count(), 1);
        r = lookup();
        QCOMPARE(r.outcome, Outcome::Done);
        QCOMPARE(texts(r.values), QStringLiteral("10"));
        lookupMany();
        // The many keys are asked again to show that no connection of the engine was left broken
        // after the return.
        QCOMPARE(outcomes.count(Outcome::ServerGone), 0);
        QCOMPARE(outcomes.count(Outcome::Done), 1);
        QCOMPARE(lost.count(), 1);
        // The engine closes its connections before the server is shut down, so the shutdown is not
        // met as another loss.
        table.reset();
        server.shutDown();
    }
};

// Runs the tests under a QCoreApplication: the answers and timers need an event loop, but nothing
// here needs a display.
QTEST_GUILESS_MAIN(TestOdbcKeyedTable)
#include "TestOdbcKeyedTable.moc"
