// The record set's cases, run against every engine: an SQLite file, PostgreSQL with and without a
// primary key (the two ways rows are identified there), and an SQLite file through ODBC.

#include "DbTestSupport.h"

#include "database/DatabaseInternal.h"
#include "database/RecordSet.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QtTest>

namespace {

// The backend picks the connection string, the way init() makes the table, and the few
// expectations that differ between engines. A new value needs a name in backendName(), an entry in
// main()'s list and, if it is a server, a place in isPostgres().
enum class Backend { SQLite, PostgresCtid, PostgresKey, OdbcSqlite };

QString backendName(Backend b)
{
    switch (b) {
    case Backend::SQLite:
        return QStringLiteral("SQLite");
    case Backend::PostgresCtid:
        return QStringLiteral("PostgreSQL without a primary key");
    case Backend::PostgresKey:
        return QStringLiteral("PostgreSQL with a primary key");
    case Backend::OdbcSqlite:
        return QStringLiteral("ODBC (SQLite3 driver)");
    }
    // The switch has no default, so a compiler can warn when an enumerator is left out. This line
    // covers a value outside the enumeration.
    return {};
}

// What a row of the test table holds: Code, Name, Qty, Price.
struct Item
{
    // In the test data the code equals the row's 1-based position in Items. Tests rely on that:
    // they compare Code with absolutePosition() to prove that the row read is the row the record
    // set stands on.
    int code;
    const char* name;
    // Qty and Price are QVariant rather than plain numbers so that a row can hold a Null, written
    // as a default-constructed QVariant.
    QVariant qty;
    QVariant price;
};

// The expected strings in the data functions are worked out from these rows. Qty 5 occurs twice
// (codes 2 and 4) for repeated matches and sort ties, code 3 has no Qty and code 4 no Price for
// the Nulls, and two names carry a quote and brackets. Changing a value here means recalculating
// the find, sort and copy expectations.
const Item Items[] = {
    {1, "Bolt", 10, 0.5},         {2, "Nut", 5, 0.25},     {3, "O'Brien", QVariant(), 1.5},
    {4, "Washer", 5, QVariant()}, {5, "Pin [x]", 12, 2.0},
};

// Joins the Code of every row in the record set's present order, for example "4,5,3,2,1" after a
// descending sort by name. It moves the record set: after a non-empty walk it stands at EOF, so a
// caller that reads values next has to move first.
QString codes(RecordSet& rs)
{
    QStringList out;
    if (rs.recordCount() == 0)
        return {};
    rs.moveFirst();
    while (!rs.isEOF()) {
        out << rs.value(QStringLiteral("Code")).toString();
        rs.moveNext();
    }
    return out.join(QLatin1Char(','));
}

// Moves to the row of a code. Positions are not used to find a row again after a write: a
// PostgreSQL table without a key keeps its rows in storage order, where an updated row moves.
void atCode(RecordSet& rs, int code)
{
    // The search begins at the current row, so it has to start from the first one or a match
    // further up would be missed. The skip of 0 lets the first row itself match.
    rs.moveFirst();
    if (!rs.find(QStringLiteral("Code"), QString::number(code), RecordSet::Compare::Number, 0))
        QFAIL(qPrintable(QStringLiteral("no row with the code %1").arg(code)));
}

// Where the record set stands: "BOF", "EOF" or the 1-based position.
QString where(const RecordSet& rs)
{
    // BOF is tested first, so an empty record set, which is at BOF and EOF at once, gives "BOF".
    if (rs.isBOF())
        return QStringLiteral("BOF");
    if (rs.isEOF())
        return QStringLiteral("EOF");
    return QString::number(rs.absolutePosition());
}

}

// One object runs all the cases against one backend. Qt Test calls initTestCase() once, init()
// before each test function and each of its data rows, and cleanupTestCase() at the end. A test
// may therefore change or even drop the table, because the next one starts from the five rows
// again.
class TestRecordSet : public QObject
{
    Q_OBJECT
public:
    explicit TestRecordSet(Backend backend) : m_backend(backend) {}

private:
    Backend m_backend;
    // The directory is removed with this object, and the database files in it go too. That is why
    // no test deletes its files.
    QTemporaryDir m_tmp;
    // Settings for reaching the PostgreSQL server. They are kept after initTestCase() because
    // dropping the database needs them again.
    QHash<QString, QString> m_env;
    // Stays empty until the database has been created, and cleanupTestCase() takes that as the
    // sign that there is nothing to drop.
    QString m_pgDatabase;
    // For PostgreSQL this is set once and names the one database all the tests share. For the file
    // backends init() sets it anew for every test.
    QString m_cs;
    // Path of the current test's SQLite file, empty on PostgreSQL. The log tests add "-wal" to it
    // to get the name of the log.
    QString m_file;
    // Counts up for init() and copyToFile() alike, so no file name is used twice in the directory.
    int m_fileNo = 0;

    bool isPostgres() const { return m_backend == Backend::PostgresCtid || m_backend == Backend::PostgresKey; }

    // Used for PostgreSQL alone; the file backends build their table through DatabaseFile in
    // init(). The column definition gets " PRIMARY KEY" or nothing in place of %1, and that is the
    // whole difference between the two PostgreSQL backends.
    void makeTable(Connection& c)
    {
        const QString key = m_backend == Backend::PostgresKey ? QStringLiteral(" PRIMARY KEY") : QString();
        c.execute(QStringLiteral("CREATE TABLE [items] ([Code] INTEGER%1, [Name] VARCHAR(20), [Qty] INTEGER, "
                                 "[Price] DOUBLE PRECISION)")
                      .arg(key));
    }

    void fill(Connection& c)
    {
        // Rows go in by ascending code, which makes the unsorted order 1,2,3,4,5. The values are
        // bound to placeholders, so the quote in O'Brien and the Null values need no quoting.
        for (const Item& item : Items)
            c.execute(QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty], [Price]) VALUES (?, ?, ?, ?)"),
                      {item.code, QString::fromUtf8(item.name), item.qty, item.price});
    }

    // Opens by connection string instead of by a Connection object. Tests that must share a
    // connection with the record set, for instance to look at its session, call rs.open() with
    // their own Connection instead.
    void open(RecordSet& rs, const QString& statement = QStringLiteral("Select * From [items]"))
    {
        rs.open(statement, m_cs);
    }

    // Turns a thrown DbError into its number so that it can be compared in one line. A call that
    // throws nothing gives 0, so a test expecting an error fails when the error does not come.
    // Other exception types pass through.
    qint64 errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const DbError& e) {
            return e.number();
        }
        return 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Without a usable server the PostgreSQL runs are skipped, unless pgRequired() says that
        // they must run; then the missing server is a failure. Either way the macro returns before
        // a database is created.
        if (isPostgres()) {
            QString why;
            m_env = DbTest::pgEnv(&why);
            if (m_env.isEmpty()) {
                if (DbTest::pgRequired())
                    QFAIL(qPrintable(why));
                QSKIP(qPrintable(why));
            }
            m_pgDatabase = DbTest::createPgDatabase(m_env);
            m_cs = DbTest::pgConnectionString(m_env, m_pgDatabase);
        }
        // A missing ODBC driver fails the run instead of skipping it, so the ODBC cases cannot
        // drop out unnoticed.
        if (m_backend == Backend::OdbcSqlite && !QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            QFAIL("the Qt ODBC driver is missing (libqt6sql6-odbc)");
    }

    void cleanupTestCase()
    {
        // The name is empty for the file backends, and also when initTestCase() stopped before
        // creating the database.
        if (!m_pgDatabase.isEmpty())
            DbTest::dropPgDatabase(m_env, m_pgDatabase);
    }

    void init()
    {
        // The PostgreSQL database outlives a single test, so everything in it is dropped first.
        // That includes what other tests leave behind, such as [keyed] and the table with the odd
        // name, whose creation would fail the second time.
        if (isPostgres()) {
            Connection c;
            c.open(m_cs);
            // A view needs DROP VIEW and a table DROP TABLE, so the type in the schema row
            // decides. The name goes through Sql::bracket() because one test creates a table whose
            // name holds a bracket, quotes and a space.
            for (const SchemaRow& row : c.openSchemaTables())
                c.execute(
                    QStringLiteral("DROP ")
                    + (row.TABLE_TYPE == QLatin1String("VIEW") ? QStringLiteral("VIEW ") : QStringLiteral("TABLE "))
                    + Sql::bracket(row.TABLE_NAME));
            makeTable(c);
            fill(c);
            return;
        }
        // A fresh file per test, the table made as the conversion makes it.
        m_file = m_tmp.filePath(QStringLiteral("db%1.mdb").arg(++m_fileNo));
        DatabaseFile file;
        file.create(m_file);
        // The same four columns as makeTable() gives PostgreSQL. Both have to stay alike, since
        // fields() and refusedValues() check the types and the text size of 20 on the backends.
        file.appendTable(QStringLiteral("items"),
                         {{QStringLiteral("Code"), ColumnDef::Kind::Integer32, 4},
                          {QStringLiteral("Name"), ColumnDef::Kind::Text, 20},
                          {QStringLiteral("Qty"), ColumnDef::Kind::Integer32, 4},
                          {QStringLiteral("Price"), ColumnDef::Kind::Double, 8}});
        file.createIndex(QStringLiteral("items"), QStringLiteral("Code"));
        // The file is closed before anything connects to it through the connection string.
        file.close();
        // Both file backends use the same kind of file; the connection string alone decides
        // whether it is reached through ODBC or directly.
        m_cs = m_backend == Backend::OdbcSqlite
            ? QStringLiteral("Provider=MSDASQL;Driver={SQLite3};Timeout=200;Database=") + m_file
            : defaultConnectionString(m_file);
        Connection c;
        c.open(m_cs);
        fill(c);
    }

    // The moves are a small language, separated by spaces: F, L, N and P go to the first, last,
    // next and previous record, A3 sets the absolute position 3, and M2 moves by 2 from the
    // current record, or from the first or last with F or L at the end. The expected text is the
    // final position, "BOF", "EOF" or the error number.
    void navigation_data()
    {
        QTest::addColumn<QString>("moves");
        QTest::addColumn<QString>("expected");
        // An empty list of moves leaves the record set as open() left it, which is what this row
        // checks.
        QTest::newRow("opening stands on the first record") << ""
                                                            << "1";
        QTest::newRow("next twice") << "N N"
                                    << "3";
        QTest::newRow("last then next is after the last") << "L N"
                                                          << "EOF";
        QTest::newRow("previous from the first is before the first") << "F P"
                                                                     << "BOF";
        // The first N steps from row 5 to EOF and is allowed; the second has nowhere to go and
        // throws.
        QTest::newRow("next after the last fails") << "L N N"
                                                   << "error 3021";
        QTest::newRow("previous before the first fails") << "P P"
                                                         << "error 3021";
        // The count is an offset and not a position: 1 + 3 = 4.
        QTest::newRow("move 3 from the first") << "M3F"
                                               << "4";
        QTest::newRow("move 0 from the first") << "L M0F"
                                               << "1";
        // A relative move that overshoots stops at EOF without an error. Compare the absolute
        // position 9 below, which throws.
        QTest::newRow("move past the end") << "M10F"
                                           << "EOF";
        // N goes to 2, and 2 - 5 lies before the first record, so the move ends at BOF.
        QTest::newRow("move back past the start") << "N M-5"
                                                  << "BOF";
        QTest::newRow("move -1 from the last") << "M-1L"
                                               << "4";
        // N goes to 2, then 2 + 2 = 4.
        QTest::newRow("move from the current record") << "N M2"
                                                      << "4";
        QTest::newRow("move forward after the last fails") << "L N M1"
                                                           << "error 3021";
        QTest::newRow("absolute position") << "A3"
                                           << "3";
        QTest::newRow("absolute position outside fails") << "A9"
                                                         << "error 3001";
    }

    void navigation()
    {
        QFETCH(QString, moves);
        QFETCH(QString, expected);
        RecordSet rs;
        open(rs);
        QCOMPARE(rs.recordCount(), 5);
        QString got;
        try {
            // Empty parts are skipped so that the empty list gives no moves at all rather than one
            // empty, unknown move.
            for (const QString& m : moves.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (m == QLatin1String("F"))
                    rs.moveFirst();
                else if (m == QLatin1String("L"))
                    rs.moveLast();
                else if (m == QLatin1String("N"))
                    rs.moveNext();
                else if (m == QLatin1String("P"))
                    rs.movePrevious();
                else if (m.startsWith(QLatin1Char('A')))
                    rs.setAbsolutePosition(m.mid(1).toLongLong());
                else if (m.startsWith(QLatin1Char('M'))) {
                    // What follows the M is a signed number with an optional letter for the start.
                    // "M-1L" becomes "-1L", the L selects the last record and is cut off, and the
                    // remaining "-1" moves from 5 to 4.
                    QString n = m.mid(1);
                    RecordSet::Start start = RecordSet::Start::Current;
                    if (n.endsWith(QLatin1Char('F'))) {
                        start = RecordSet::Start::First;
                        n.chop(1);
                    } else if (n.endsWith(QLatin1Char('L'))) {
                        start = RecordSet::Start::Last;
                        n.chop(1);
                    }
                    rs.move(n.toLongLong(), start);
                }
            }
            got = where(rs);
            // On a record, the Code read must equal the position reported. This catches a record
            // set that counts its position correctly but reads another row.
            if (got != QLatin1String("BOF") && got != QLatin1String("EOF"))
                QCOMPARE(rs.value(QStringLiteral("Code")).toString(), got);
        } catch (const DbError& e) {
            // An error becomes text as well, so one expected column serves positions and failures.
            got = QStringLiteral("error %1").arg(e.number());
        }
        QCOMPARE(got, expected);
    }

    void emptyTable()
    {
        {
            // The connection lives in a block of its own and is gone before the record set opens.
            Connection c;
            c.open(m_cs);
            c.execute(QStringLiteral("DELETE FROM [items]"));
        }
        RecordSet rs;
        open(rs);
        QVERIFY(rs.isBOF());
        QVERIFY(rs.isEOF());
        QCOMPARE(rs.recordCount(), 0);
        // Moving to the first or last record of an empty set is allowed and changes nothing,
        // whereas reading a value or searching needs a current record and throws.
        rs.moveFirst();
        rs.moveLast();
        QVERIFY(rs.isBOF() && rs.isEOF());
        QCOMPARE(errorOf([&] { rs.value(0); }), DbError::NoCurrentRecord);
        QCOMPARE(errorOf([&] { rs.find(QStringLiteral("Code"), QStringLiteral("1"), RecordSet::Compare::Number, 0); }),
                 DbError::NoCurrentRecord);
    }

    void fields()
    {
        RecordSet rs;
        // The select list leaves out Qty, puts Name before Code and gives Code without brackets.
        // Field indexes follow this list and not the table: Name is 0, Code 1, Price 2.
        open(rs, QStringLiteral("Select [Name], Code, [Price] From items"));
        QCOMPARE(rs.fieldCount(), 3);
        QCOMPARE(rs.field(0).name, QStringLiteral("Name"));
        QCOMPARE(rs.field(0).type, AdoType::adVarWChar);
        // The size is not compared through ODBC; the other backends must report the 20 from the
        // column definition.
        if (m_backend != Backend::OdbcSqlite)
            QCOMPARE(rs.field(0).definedSize, 20);
        QCOMPARE(rs.field(1).type, AdoType::adInteger);
        QCOMPARE(rs.field(2).type, AdoType::adDouble);
        // Field names are found regardless of case, so "price" finds Price at index 2.
        QCOMPARE(rs.fieldIndex(QStringLiteral("price")), 2);
        // A column of the table that was not selected is unknown here. fieldIndex() reports it
        // with -1, while value() throws ItemNotFound for the same name.
        QCOMPARE(rs.fieldIndex(QStringLiteral("Qty")), -1);
        rs.setAbsolutePosition(4);
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("Washer"));
        QCOMPARE(rs.value(1).typeId(), QMetaType::Int);
        QVERIFY(rs.value(2).isNull());
        // With three fields, index 3 is the first one out of range.
        QCOMPARE(errorOf([&] { rs.value(3); }), DbError::ItemNotFound);
        QCOMPARE(errorOf([&] { rs.value(QStringLiteral("Qty")); }), DbError::ItemNotFound);

        RecordSet table;
        // As a Table command the text is the bare table name instead of a statement, and all four
        // columns come back.
        table.open(QStringLiteral("items"), m_cs, RecordSet::CommandType::Table);
        QCOMPARE(table.fieldCount(), 4);
        QCOMPARE(table.recordCount(), 5);
        // rowAt() counts from 0, so 2 is the third row. It reads that row although rs stands on
        // the fourth.
        QCOMPARE(rs.rowAt(2).value(0).toString(), QStringLiteral("O'Brien"));
    }

    void badStatements_data()
    {
        QTest::addColumn<QString>("statement");
        // The column type must be exactly qint64, the type the test fetches; Qt Test does not
        // convert between types.
        QTest::addColumn<qint64>("error");
        // A missing table has an error number of its own. The other refusals below share
        // CommandError.
        QTest::newRow("no such table") << "Select * From [nothing]" << DbError::NoSuchTable;
        QTest::newRow("no such column") << "Select [Code], [Colour] From [items]" << DbError::CommandError;
        // This statement would empty the table if it reached the database. The count at the end of
        // badStatements() shows that it did not.
        QTest::newRow("not a select") << "Delete From [items]" << DbError::CommandError;
        QTest::newRow("more than one table") << "Select * From [items], [items]" << DbError::CommandError;
        QTest::newRow("unclosed bracket") << "Select [Code From [items]" << DbError::CommandError;
    }

    void badStatements()
    {
        QFETCH(QString, statement);
        QFETCH(qint64, error);
        RecordSet rs;
        QCOMPARE(errorOf([&] { open(rs, statement); }), error);
        // A failed open leaves the record set closed, so a later move reports ConnectionClosed
        // rather than using half-opened state.
        QVERIFY(!rs.isOpen());
        QCOMPARE(errorOf([&] { rs.moveFirst(); }), DbError::ConnectionClosed);
        // Nothing was written by the refused statement.
        RecordSet check;
        open(check);
        QCOMPARE(check.recordCount(), 5);
    }

    // "from" is the 1-based starting row and "skip" the number of rows passed over before the
    // comparing begins. A search without a match ends past the side it was heading for: EOF going
    // forward, BOF going backward.
    void find_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("number");
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number from the first, current included") << 1 << "Qty"
                                                                 << "5" << true << 0 << false << "2";
        // Row 2 matches itself, but the skip of 1 starts the comparing at row 3, so the next row
        // with Qty 5 is row 4.
        QTest::newRow("number from the current, skipping it") << 2 << "Qty"
                                                              << "5" << true << 1 << false << "4";
        QTest::newRow("next from the last finds nothing") << 5 << "Qty"
                                                          << "5" << true << 1 << false << "EOF";
        // Rows 2 and 4 both match. Going back from 5 with a skip of 1 begins at row 4, which is
        // the nearer one.
        QTest::newRow("previous finds the nearest earlier match") << 5 << "Qty"
                                                                  << "5" << true << 1 << true << "4";
        QTest::newRow("previous from the first finds nothing") << 1 << "Qty"
                                                               << "5" << true << 1 << true << "BOF";
        // The same start value with no skip includes the current row, so row 4 finds itself and
        // the search does not go on to row 2.
        QTest::newRow("backward without skip finds the current") << 4 << "Qty"
                                                                 << "5" << true << 0 << true << "4";
        QTest::newRow("text with a quote") << 1 << "Name"
                                           << "O'Brien" << false << 0 << false << "3";
        QTest::newRow("text with brackets") << 1 << "Name"
                                            << "Pin [x]" << false << 0 << false << "5";
        // As a number "0004" is 4. The comparison is by value and not by the digits typed.
        QTest::newRow("leading zeros compare as a number") << 1 << "Code"
                                                           << "0004" << true << 0 << false << "4";
        // The field's type counts even when the caller asks for a text comparison: "5" still
        // matches the integer 5.
        QTest::newRow("text 5 in an integer field") << 1 << "Qty"
                                                    << "5" << false << 0 << false << "2";
        QTest::newRow("decimal field") << 1 << "Price"
                                       << "0.25" << true << 0 << false << "2";
        // 5.5 is a valid number that no integer equals, so this is a search without a match and
        // not an error, unlike "12a" below.
        QTest::newRow("a fraction in an integer field finds nothing") << 1 << "Qty"
                                                                      << "5.5" << true << 0 << false << "EOF";
        QTest::newRow("no match") << 1 << "Name"
                                  << "Screw" << false << 0 << false << "EOF";
        QTest::newRow("letters differ in case") << 1 << "Name"
                                                << "bolt" << false << 0 << false << "EOF";
        // 10 is in the table, but as the Qty of row 1. The search must look at the named field
        // alone.
        QTest::newRow("a value of another field") << 1 << "Code"
                                                  << "10" << true << 0 << false << "EOF";
        QTest::newRow("not a number") << 1 << "Qty"
                                      << "12a" << true << 0 << false << "error 3001";
        QTest::newRow("letters for an integer field") << 1 << "Qty"
                                                      << "abc" << false << 0 << false << "error 3001";
        // The text is refused because it does not read as a number. It must not reach the database
        // as part of a condition.
        QTest::newRow("quote and bracket for a number") << 1 << "Code"
                                                        << "1' OR '1'='1" << true << 0 << false << "error 3001";
        QTest::newRow("unknown field") << 1 << "Colour"
                                       << "red" << false << 0 << false << "error 3265";
    }

    void find()
    {
        QFETCH(int, from);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, number);
        QFETCH(int, skip);
        QFETCH(bool, backward);
        QFETCH(QString, expected);
        RecordSet rs;
        open(rs);
        // Positioned outside the try block, so that a failure here cannot pass for the error a
        // data row expects.
        rs.setAbsolutePosition(from);
        QString got;
        try {
            const bool found =
                rs.find(field, value, number ? RecordSet::Compare::Number : RecordSet::Compare::Text, skip,
                        backward ? RecordSet::SearchDirection::Backward : RecordSet::SearchDirection::Forward);
            got = where(rs);
            // The return value and the position must tell the same story: true means standing on a
            // record, false means past one end.
            QCOMPARE(found, got != QLatin1String("BOF") && got != QLatin1String("EOF"));
            // The row read is the one found, also where several rows match (Code is the position).
            if (found)
                QCOMPARE(rs.value(QStringLiteral("Code")).toString(), got);
        } catch (const DbError& e) {
            got = QStringLiteral("error %1").arg(e.number());
        }
        QCOMPARE(got, expected);
    }

    void findAfterSort()
    {
        RecordSet rs;
        open(rs);
        rs.setSort(QStringLiteral("[Name] DESC"));
        // setSort() leaves the record set on the first record, so the search covers all rows
        // without a moveFirst(). By descending name the codes run 4,5,3,2,1, which puts code 1 at
        // position 5.
        QVERIFY(rs.find(QStringLiteral("Code"), QStringLiteral("1"), RecordSet::Compare::Number, 0));
        QCOMPARE(rs.absolutePosition(), 5);
        rs.moveFirst();
        // The search follows the sorted order. Washer (code 4) comes before Nut (code 2) here,
        // although Nut comes first in the table; the skip of 1 below then goes on to Nut.
        QVERIFY(rs.find(QStringLiteral("Qty"), QStringLiteral("5"), RecordSet::Compare::Number, 0));
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("Washer"));
        QVERIFY(rs.find(QStringLiteral("Qty"), QStringLiteral("5"), RecordSet::Compare::Number, 1));
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("Nut"));
    }

    void sort_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no sort keeps the table's order") << ""
                                                         << "1,2,3,4,5";
        QTest::newRow("name ascending") << "[Name] ASC"
                                        << "1,2,3,5,4";
        QTest::newRow("name descending") << "[Name] DESC"
                                         << "4,5,3,2,1";
        // Ascending order puts the missing Qty of code 3 first. Codes 2 and 4 tie on 5 and keep
        // the table's order, followed by 10 (code 1) and 12 (code 5).
        QTest::newRow("bare name, nulls first") << "Qty"
                                                << "3,2,4,1,5";
        // The second key settles the tie on Qty 5: Nut (2) comes before Washer (4). The Null of
        // code 3 moves to the end because the first key is descending.
        QTest::newRow("two keys, nulls last descending") << "Qty DESC, [Name]"
                                                         << "5,1,2,4,3";
        QTest::newRow("decimal descending") << "[Price] DESC"
                                            << "5,3,1,2,4";
        QTest::newRow("a field not in the record set") << "[Colour]"
                                                       << "error 3001";
        // A sort must consist of known fields and directions. Anything else is refused with an
        // error, and the fresh record set opened in sort() shows that the table is still there.
        QTest::newRow("statement text in a sort") << "Name; DROP TABLE items"
                                                  << "error 3001";
    }

    void sort()
    {
        QFETCH(QString, sort);
        QFETCH(QString, expected);
        RecordSet rs;
        open(rs);
        // Moves away from the first record, so that the position 1 checked below can come from
        // setSort() alone.
        rs.moveLast();
        QString got;
        try {
            rs.setSort(sort);
            QCOMPARE(rs.absolutePosition(), 1);
            QCOMPARE(rs.sort(), sort);
            got = codes(rs);
        } catch (const DbError& e) {
            got = QStringLiteral("error %1").arg(e.number());
            // A refused sort leaves the record set usable, with all its rows.
            QCOMPARE(rs.recordCount(), 5);
        }
        QCOMPARE(got, expected);
        // Sorting concerns the record set and not the table: a fresh one still reads the rows in
        // their stored order.
        RecordSet check;
        open(check);
        QCOMPARE(codes(check), QStringLiteral("1,2,3,4,5"));
    }

    void addNew()
    {
        RecordSet rs;
        open(rs);
        // Sorted by name, Screw belongs between Pin [x] and Washer. The sort is set beforehand to
        // show that a new record is added at the end regardless.
        rs.setSort(QStringLiteral("[Name]"));
        rs.addNew();
        QVERIFY(!rs.isBOF() && !rs.isEOF());
        rs.setValue(QStringLiteral("Code"), 6);
        rs.setValue(QStringLiteral("Name"), QStringLiteral("Screw"));
        // The text "7" is given to an integer field. After the update it reads back as the integer
        // 7, so the value is converted to the field's type.
        rs.setValue(QStringLiteral("Qty"), QStringLiteral("7"));
        rs.update();
        // The new record is the last one and stays current.
        QCOMPARE(rs.recordCount(), 6);
        QCOMPARE(rs.absolutePosition(), 6);
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("Screw"));
        QCOMPARE(rs.value(QStringLiteral("Qty")), QVariant(7));
        // Price was never set on the new record, so it is stored as Null.
        QVERIFY(rs.value(QStringLiteral("Price")).isNull());
        // The search starts at the current record, which is the new one, and finds it because
        // nothing is skipped.
        QVERIFY(rs.find(QStringLiteral("Code"), QStringLiteral("6"), RecordSet::Compare::Number, 0));
        // Setting the sort again puts the new record in its place: code 6 now stands between 5
        // (Pin [x]) and 4 (Washer).
        rs.setSort(QStringLiteral("[Name]"));
        QCOMPARE(codes(rs), QStringLiteral("1,2,3,5,6,4"));

        RecordSet other;
        open(other);
        QCOMPARE(other.recordCount(), 6);
        other.moveLast();
        QCOMPARE(other.value(QStringLiteral("Code")).toInt(), 6);
    }

    void edit()
    {
        RecordSet rs;
        open(rs);
        QVERIFY(rs.find(QStringLiteral("Code"), QStringLiteral("2"), RecordSet::Compare::Number, 0));
        // Setting a value starts the edit, and value() returns the pending value before anything
        // is written. update() writes it and ends the edit.
        rs.setValue(QStringLiteral("Qty"), 99);
        QVERIFY(rs.editing());
        QCOMPARE(rs.value(QStringLiteral("Qty")).toInt(), 99);
        rs.update();
        QVERIFY(!rs.editing());
        QCOMPARE(rs.absolutePosition(), 2);
        QCOMPARE(rs.value(QStringLiteral("Qty")).toInt(), 99);
        // A second edit of the same row (a PostgreSQL row moves at every update).
        rs.setValue(QStringLiteral("Name"), QStringLiteral("Hex nut"));
        rs.update();
        rs.moveFirst();
        QVERIFY(rs.find(QStringLiteral("Name"), QStringLiteral("Hex nut"), RecordSet::Compare::Text, 0));
        // The record set keeps the row at position 2 even where the engine has stored it
        // elsewhere, because its order was fixed when it was read.
        QCOMPARE(rs.absolutePosition(), 2);

        RecordSet other;
        open(other);
        atCode(other, 2);
        QCOMPARE(other.value(QStringLiteral("Qty")).toInt(), 99);
        QCOMPARE(other.value(QStringLiteral("Name")).toString(), QStringLiteral("Hex nut"));

        // Moving with a pending change saves it.
        other.setValue(QStringLiteral("Qty"), 1);
        // On PostgreSQL without a key the edited row may now be stored last, so this move can end
        // at EOF. movePrevious() returns to the edited row either way.
        other.moveNext();
        QVERIFY(!other.editing());
        other.movePrevious();
        QCOMPARE(other.value(QStringLiteral("Qty")).toInt(), 1);
        // cancelUpdate drops it.
        other.setValue(QStringLiteral("Qty"), 2);
        other.cancelUpdate();
        QCOMPARE(other.value(QStringLiteral("Qty")).toInt(), 1);
    }

    // "stored" is the text the field must hold afterwards, or the word "refused" when the value
    // must be rejected and the old one kept.
    void refusedValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("letters for an integer") << "Qty"
                                                << "abc"
                                                << "refused";
        // 3000000000 is above 2147483647, the largest signed 32-bit integer. The next row checks
        // that this limit itself is accepted.
        QTest::newRow("beyond 32 bits") << "Qty"
                                        << "3000000000"
                                        << "refused";
        QTest::newRow("the largest 32-bit integer") << "Qty"
                                                    << "2147483647"
                                                    << "2147483647";
        // 21 characters for a field of 20. The text is refused and not cut short; the next row has
        // exactly 20 and is stored whole.
        QTest::newRow("text longer than its size") << "Name"
                                                   << "123456789012345678901"
                                                   << "refused";
        QTest::newRow("text of its size") << "Name"
                                          << "12345678901234567890"
                                          << "12345678901234567890";
        QTest::newRow("two points in a decimal") << "Price"
                                                 << "1.5.2"
                                                 << "refused";
        // A half goes to the even neighbour: 2.5 becomes 2, and 3.5 below becomes 4. Rounding
        // halves up would give 3 in this row.
        QTest::newRow("a half rounds to even, down") << "Qty"
                                                     << "2.5"
                                                     << "2";
        QTest::newRow("a half rounds to even, up") << "Qty"
                                                   << "3.5"
                                                   << "4";
        QTest::newRow("a quote and a bracket in a text") << "Name"
                                                         << "a'b]\"c"
                                                         << "a'b]\"c";
    }

    void refusedValues()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, stored);
        RecordSet rs;
        open(rs);
        const QString before = rs.value(field).toString();
        QString got;
        try {
            // Both calls are inside the try block, so it does not matter whether the value is
            // refused when it is set or when it is written.
            rs.setValue(field, value);
            rs.update();
            got = rs.value(field).toString();
        } catch (const DbError& e) {
            QCOMPARE(e.number(), DbError::CannotConvert);
            got = QStringLiteral("refused");
            // Drops whatever is still pending, so that nothing is saved later by a move.
            rs.cancelUpdate();
        }
        QCOMPARE(got, stored);
        RecordSet check;
        open(check);
        atCode(check, 1);
        // Read back by a fresh record set: a refused value must leave the old content in the
        // table, not just in the record set.
        QCOMPARE(check.value(field).toString(), stored == QLatin1String("refused") ? before : stored);
    }

    void changedMeanwhile_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("deleting");
        QTest::newRow("update of a row changed meanwhile") << "UPDATE [items] SET [Qty] = 77 WHERE [Code] = 2" << false;
        QTest::newRow("update of a row removed meanwhile") << "DELETE FROM [items] WHERE [Code] = 2" << false;
        QTest::newRow("delete of a row removed meanwhile") << "DELETE FROM [items] WHERE [Code] = 2" << true;
    }

    // Between reading a row and writing it, a second connection changes or removes that row. The
    // write must then fail instead of overwriting the other's work.
    void changedMeanwhile()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, deleting);
        RecordSet rs;
        open(rs);
        rs.setAbsolutePosition(2);
        QCOMPARE(rs.value(QStringLiteral("Qty")).toInt(), 5);
        rs.setValue(QStringLiteral("Qty"), 6); // the values as read are what the write checks
        Connection other;
        other.open(m_cs);
        other.execute(meanwhile);
        const qint64 error = errorOf([&] {
            // The pending edit is dropped first, so that the error comes from the delete and not
            // from an attempt to save the edit.
            if (deleting) {
                rs.cancelUpdate();
                rs.deleteCurrent();
            } else {
                rs.update();
            }
        });
        QCOMPARE(error, DbError::RowNotLocated);
        // Callers decide by isRecoverable() whether they can carry on after an error, so it is
        // checked for this number.
        QVERIFY(DbError(error, {}).isRecoverable());
        // The failed write also ends the edit. Otherwise the next move would try to save it again.
        QVERIFY(!rs.editing());
        // What the other connection wrote stays.
        rs.requery();
        QCOMPARE(rs.recordCount(), meanwhile.startsWith(QLatin1String("DELETE")) ? 4 : 5);
        // This leaves the case of the foreign UPDATE: its 77 must be in the table and not the 6
        // that was refused.
        if (!deleting && rs.recordCount() == 5) {
            atCode(rs, 2);
            QCOMPARE(rs.value(QStringLiteral("Qty")).toInt(), 77);
        }
    }

    void editTheKey()
    {
        // Writing the column that identifies the row (a primary key, SQLite's rowid alias) keeps
        // the record set on it.
        Connection c;
        c.open(m_cs);
        c.execute(QStringLiteral("CREATE TABLE [keyed] ([Id] INTEGER PRIMARY KEY, [Name] VARCHAR(10))"));
        // The rows get the keys 10, 20 and 30, which leaves room to give the second one a key
        // below the first.
        for (int i = 1; i <= 3; ++i)
            c.execute(QStringLiteral("INSERT INTO [keyed] VALUES (?, ?)"), {i * 10, QStringLiteral("k%1").arg(i)});
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [keyed]"), c);
        rs.setAbsolutePosition(2);
        // The key changes from 20 to 5. The record set must take over the new key at the update,
        // or the second update below would look for a row 20 that no longer exists.
        rs.setValue(QStringLiteral("Id"), 5);
        rs.update();
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("k2"));
        rs.setValue(QStringLiteral("Name"), QStringLiteral("moved"));
        rs.update();
        rs.moveFirst();
        QVERIFY(rs.find(QStringLiteral("Id"), QStringLiteral("5"), RecordSet::Compare::Number, 0));
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("moved"));
        // Ordered by key the row would now be first (5, 10, 30), but the position stays 2 until a
        // requery.
        QCOMPARE(rs.absolutePosition(), 2);
    }

    void lockedDatabase()
    {
        RecordSet rs;
        open(rs);
        rs.setAbsolutePosition(1);
        Connection other;
        other.open(m_cs);
        // On PostgreSQL it is enough to lock the one row to be written. SQLite has a single write
        // lock for the whole database, so writing row 3 in an open transaction blocks a write to
        // row 1 as well.
        if (isPostgres()) {
            other.execute(QStringLiteral("BEGIN"));
            other.execute(QStringLiteral("SELECT * FROM [items] WHERE [Code] = 1 FOR UPDATE"));
        } else {
            other.execute(QStringLiteral("BEGIN IMMEDIATE"));
            other.execute(QStringLiteral("UPDATE [items] SET [Qty] = 1 WHERE [Code] = 3"));
        }
        rs.setValue(QStringLiteral("Qty"), 11);
        // The lock is held by this same thread, so update() has to give up waiting by itself;
        // nobody would release the lock meanwhile. The error is kept and compared after the
        // ROLLBACK, so that a failed comparison does not leave the transaction open.
        const qint64 error = errorOf([&] { rs.update(); });
        other.execute(QStringLiteral("ROLLBACK"));
        QCOMPARE(error, DbError::Unspecified);
        QVERIFY(DbError(error, {}).isRecoverable());
    }

    void deleteCurrent()
    {
        RecordSet rs;
        open(rs);
        rs.setAbsolutePosition(2);
        rs.deleteCurrent();
        QCOMPARE(rs.recordCount(), 4);
        // After a delete there is no current record, and the position is not handed to a neighbour
        // until the next move.
        QCOMPARE(errorOf([&] { rs.value(0); }), DbError::NoCurrentRecord);
        // Row 3 has moved up into the gap at position 2, and moveNext() goes there rather than
        // passing over it to row 4.
        rs.moveNext();
        QCOMPARE(rs.value(QStringLiteral("Code")).toInt(), 3);
        QCOMPARE(rs.absolutePosition(), 2);
        rs.moveLast();
        rs.deleteCurrent();
        // With the last record deleted nothing follows, so the next move ends at EOF.
        rs.moveNext();
        QVERIFY(rs.isEOF());
        rs.moveFirst();
        QCOMPARE(codes(rs), QStringLiteral("1,3,4"));
        RecordSet check;
        open(check);
        QCOMPARE(codes(check), QStringLiteral("1,3,4"));
    }

    void requery()
    {
        RecordSet rs;
        open(rs);
        rs.setSort(QStringLiteral("[Name] DESC"));
        rs.setAbsolutePosition(3);
        // The generation serves as a mark of when rows were read: it must change when a requery
        // reads them again.
        const quint64 generation = rs.generation();
        rs.requery();
        // A requery returns to the first record but keeps the sort.
        QCOMPARE(rs.absolutePosition(), 1);
        QCOMPARE(rs.sort(), QStringLiteral("[Name] DESC"));
        // Checked where the SQLite file is opened directly; there an unchanged database lets
        // requery() keep the rows it has.
        if (!isPostgres() && m_backend != Backend::OdbcSqlite)
            QCOMPARE(rs.generation(), generation); // nothing changed: nothing re-read

        Connection other;
        other.open(m_cs);
        other.execute(QStringLiteral("INSERT INTO [items] ([Code], [Name]) VALUES (?, ?)"),
                      {7, QStringLiteral("Axle")});
        QCOMPARE(rs.recordCount(), 5); // a static record set
        rs.requery();
        QVERIFY(rs.generation() != generation);
        QCOMPARE(rs.recordCount(), 6);
        // The new row takes part in the sort: Axle is before Bolt in the alphabet and so comes
        // last in descending order.
        QCOMPARE(codes(rs), QStringLiteral("4,5,3,2,1,7"));

        other.execute(QStringLiteral("DROP TABLE [items]"));
        // The statement is run again at a requery, so a table that has gone in the meantime is
        // reported there.
        QCOMPARE(errorOf([&] { rs.requery(); }), DbError::NoSuchTable);
    }

    void rowsChangedByOthers()
    {
        RecordSet rs;
        open(rs);
        rs.setAbsolutePosition(3);
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("O'Brien"));
        Connection other;
        other.open(m_cs);
        // The row after the current one is removed behind the record set's back, so that the next
        // move lands on a row that is gone.
        other.execute(QStringLiteral("DELETE FROM [items] WHERE [Code] = 4"));
        rs.moveNext();
        // A row removed by others reads as Nulls until the next requery.
        QVERIFY(rs.value(QStringLiteral("Code")).isNull());
        // The count stays at 5 because the record set keeps its list of rows, yet the search below
        // does not match the removed row.
        QCOMPARE(rs.recordCount(), 5);
        QVERIFY(!rs.find(QStringLiteral("Code"), QStringLiteral("4"), RecordSet::Compare::Number, 0));
    }

    // Others write the table between two finds: the find answers from the table as it is now and
    // a write goes to the row it found. On ODBC also a table without a rowid or whole-number key,
    // whose rows the record set holds in memory.
    void rowsWrittenByOthers_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("meanwhile"); // %1 stands for the table
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("qty");
        QStringList tables{QStringLiteral("items")};
        // Further down the table "loose" is made WITHOUT ROWID and with a text as its key, which
        // is SQLite syntax. It is tested through ODBC alone.
        if (m_backend == Backend::OdbcSqlite)
            tables << QStringLiteral("loose");
        for (const QString& table : tables) {
            const QByteArray t = table.toUtf8();
            QTest::addRow("%s: a row updated", t.data())
                << table << "UPDATE %1 SET [Name] = 'Hex nut', [Qty] = 8 WHERE [Code] = 2" << 2 << "Hex nut" << 8;
            // Two statements separated by "; ", which the test splits and runs one after the
            // other. The find must see the result of the second, 9, and not the 8 in between.
            QTest::addRow("%s: a row updated twice", t.data())
                << table << "UPDATE %1 SET [Qty] = 8 WHERE [Code] = 2; UPDATE %1 SET [Qty] = 9 WHERE [Code] = 2" << 2
                << "Nut" << 9;
            QTest::addRow("%s: the key of a row changed", t.data())
                << table << "UPDATE %1 SET [Code] = 9 WHERE [Code] = 2" << 9 << "Nut" << 5;
            QTest::addRow("%s: a row added", t.data())
                << table << "INSERT INTO %1 ([Code], [Name], [Qty]) VALUES (7, 'Axle', 3)" << 7 << "Axle" << 3;
            // The new row has the code of the removed one but another name and quantity, so a
            // record set that still held the old row would show Washer here.
            QTest::addRow("%s: a row removed and one added with its key", t.data())
                << table
                << "DELETE FROM %1 WHERE [Code] = 4; INSERT INTO %1 ([Code], [Name], [Qty]) VALUES (4, 'Shim', 1)" << 4
                << "Shim" << 1;
            // Four of the five rows change at once and the last of them is looked up.
            QTest::addRow("%s: every row updated", t.data())
                << table << "UPDATE %1 SET [Qty] = 6 WHERE [Code] <> 2" << 5 << "Pin [x]" << 6;
        }
    }
    void rowsWrittenByOthers()
    {
        QFETCH(QString, table);
        QFETCH(QString, meanwhile);
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(int, qty);
        Connection other;
        other.open(m_cs);
        if (table != QLatin1String("items")) {
            DB_EXEC(other,
                    QStringLiteral("CREATE TABLE [loose] ([Code] INTEGER, [Name] VARCHAR(20), [Qty] INTEGER, "
                                   "[Price] DOUBLE PRECISION, PRIMARY KEY ([Name])) WITHOUT ROWID"));
            DB_EXEC(other, QStringLiteral("INSERT INTO [loose] SELECT * FROM [items]"));
        }
        RecordSet rs;
        open(rs, QStringLiteral("Select * From ") + Sql::bracket(table));
        // Asking for the count before the others write makes sure that the record set has its rows
        // from the old state.
        QCOMPARE(rs.recordCount(), 5);
        for (const QString& statement : meanwhile.split(QStringLiteral("; ")))
            DB_EXEC(other, statement.arg(Sql::bracket(table)));

        // There is no requery() before this search; seeing the foreign changes is up to find()
        // itself.
        rs.moveFirst();
        QVERIFY(rs.find(QStringLiteral("Code"), QString::number(code), RecordSet::Compare::Number, 0));
        QCOMPARE(rs.value(QStringLiteral("Name")).toString(), name);
        QCOMPARE(rs.value(QStringLiteral("Qty")).toInt(), qty);
        // Writing qty + 100 and reading it back through a fresh record set shows that the update
        // reached the row that was found, and not the one formerly at its place.
        rs.setValue(QStringLiteral("Qty"), qty + 100);
        rs.update();

        RecordSet check;
        open(check, QStringLiteral("Select * From ") + Sql::bracket(table));
        atCode(check, code);
        QCOMPARE(check.value(QStringLiteral("Name")).toString(), name);
        QCOMPARE(check.value(QStringLiteral("Qty")).toInt(), qty + 100);
        // A key that is gone is not found, whatever the record set held.
        if (code == 9) {
            rs.moveFirst();
            QVERIFY(!rs.find(QStringLiteral("Code"), QStringLiteral("2"), RecordSet::Compare::Number, 0));
        }
    }

    // Two record sets on their own connections, as two servers on one table, take turns adding to
    // the same row: each finds it however often the other moved it.
    void twoRecordSetsOnOneTable()
    {
        RecordSet first;
        RecordSet second;
        open(first);
        open(second);
        for (int turn = 0; turn < 20; ++turn) {
            // Even turns use the first record set and odd ones the second, so each finds the row
            // changed by the other since its own last write.
            RecordSet& rs = turn % 2 == 0 ? first : second;
            rs.moveFirst();
            QVERIFY2(rs.find(QStringLiteral("Code"), QStringLiteral("2"), RecordSet::Compare::Number, 0),
                     qPrintable(QStringLiteral("turn %1").arg(turn)));
            // Each turn adds 1 to the starting 5. Turn 1, for instance, must read 6, although the
            // second record set was opened when the value was 5. After 20 turns the sum is 25.
            QCOMPARE(rs.value(QStringLiteral("Qty")).toInt(), 5 + turn);
            rs.setValue(QStringLiteral("Qty"), rs.value(QStringLiteral("Qty")).toInt() + 1);
            rs.update();
        }
        RecordSet check;
        open(check);
        atCode(check, 2);
        QCOMPARE(check.value(QStringLiteral("Qty")).toInt(), 25);
    }

    void oddNames()
    {
        // The name holds a closing bracket, a space, a double quote and a single quote, that is,
        // the characters that end or delimit names and texts in SQL.
        const QString table = QStringLiteral("od]d \"t'x");
        Connection c;
        c.open(m_cs);
        c.execute(QStringLiteral("CREATE TABLE ") + Sql::bracket(table)
                  + QStringLiteral(" ([a]]b] INTEGER, [c d] VARCHAR(10), [e\"f] VARCHAR(10))"));
        c.execute(QStringLiteral("INSERT INTO ") + Sql::bracket(table) + QStringLiteral(" VALUES (?, ?, ?)"),
                  {1, QStringLiteral("x]y"), QStringLiteral("q'")});
        c.execute(QStringLiteral("INSERT INTO ") + Sql::bracket(table) + QStringLiteral(" VALUES (?, ?, ?)"),
                  {2, QStringLiteral("z"), QStringLiteral("\"")});
        RecordSet rs;
        // Within brackets a closing bracket is written twice, so [a]]b] names the column a]b. The
        // record set reports and accepts names in their plain form, as the lines below check.
        rs.open(QStringLiteral("Select [a]]b], [c d], [e\"f] From ") + Sql::bracket(table), c);
        QCOMPARE(rs.field(0).name, QStringLiteral("a]b"));
        QCOMPARE(rs.field(2).name, QStringLiteral("e\"f"));
        QVERIFY(rs.find(QStringLiteral("c d"), QStringLiteral("x]y"), RecordSet::Compare::Text, 0));
        QCOMPARE(rs.value(QStringLiteral("e\"f")).toString(), QStringLiteral("q'"));
        // In descending order "z" comes before "x]y", so the first record is the one with the
        // number 2.
        rs.setSort(QStringLiteral("[c d] DESC"));
        QCOMPARE(rs.value(QStringLiteral("a]b")).toInt(), 2);
        rs.setValue(QStringLiteral("c d"), QStringLiteral("w'"));
        rs.update();
        rs.addNew();
        // Just the first column is set, here by its index; the two text columns of the new row are
        // left alone.
        rs.setValue(0, 3);
        rs.update();
        QCOMPARE(rs.recordCount(), 3);
        // The schema list must give the name as it was created, without the doubled bracket that
        // Sql::bracket() writes.
        bool listed = false;
        for (const SchemaRow& row : c.openSchemaTables())
            listed = listed || (row.TABLE_NAME == table && row.TABLE_TYPE == QLatin1String("TABLE"));
        QVERIFY(listed);
    }

    void transactions()
    {
        RecordSet rs;
        open(rs);
        rs.beginTransaction();
        QVERIFY(rs.inTransaction());
        // Writes 52 to code 2 and 54 to code 4. Both must be visible after the commit.
        for (int code : {2, 4}) {
            rs.moveFirst();
            QVERIFY(rs.find(QStringLiteral("Code"), QString::number(code), RecordSet::Compare::Number, 0));
            rs.setValue(QStringLiteral("Qty"), 50 + code);
            rs.update();
        }
        rs.commitTransaction();
        // A second transaction on the same record set shows that the commit ended the first one
        // properly. Its write of 1000 is taken back, so code 1 must still have 10.
        rs.beginTransaction();
        rs.setAbsolutePosition(1);
        rs.setValue(QStringLiteral("Qty"), 1000);
        rs.update();
        rs.rollbackTransaction();
        RecordSet check;
        open(check);
        atCode(check, 1);
        QCOMPARE(check.value(QStringLiteral("Qty")).toInt(), 10);
        atCode(check, 2);
        QCOMPARE(check.value(QStringLiteral("Qty")).toInt(), 52);
        atCode(check, 4);
        QCOMPARE(check.value(QStringLiteral("Qty")).toInt(), 54);
    }

    // A transaction whose commit the caller puts on the disk: on an SQLite file it is written to
    // the log file, which the caller flushes; afterwards the connection flushes every commit
    // itself again, whichever way the transaction ended.
    void commitFlushedByTheCaller_data()
    {
        // 77 is the value written by the test and 5 the one from the test data, which has to
        // remain after the rollback.
        QTest::addColumn<bool>("byCaller");
        QTest::addColumn<bool>("rollBack");
        QTest::addColumn<int>("qty");
        QTest::newRow("flushed at the commit") << false << false << 77;
        QTest::newRow("flushed by the caller") << true << false << 77;
        QTest::newRow("flushed by the caller, rolled back") << true << true << 5;
    }
    void commitFlushedByTheCaller()
    {
        QFETCH(bool, byCaller);
        QFETCH(bool, rollBack);
        QFETCH(int, qty);
        Connection c;
        c.open(m_cs);
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [items]"), c);
        rs.beginTransaction(byCaller ? RecordSet::Flush::ByCaller : RecordSet::Flush::AtCommit);
        atCode(rs, 2);
        rs.setValue(QStringLiteral("Qty"), 77);
        rs.update();
        if (rollBack) {
            rs.rollbackTransaction();
        } else {
            // The commit returns the path of the log the caller has to flush. The path is empty
            // when there is nothing for the caller to do: when the flush was left to the commit,
            // or on the other backends.
            const QString log = rs.commitTransactionUnsynced();
            const bool ownLog = byCaller && m_backend == Backend::SQLite;
            QCOMPARE(log, ownLog ? m_file + QStringLiteral("-wal") : QString());
            if (ownLog)
                QVERIFY(RecordSet::syncLogFile(log));
        }
        QVERIFY(!rs.inTransaction());
        if (m_backend == Backend::SQLite) {
            // The setting belongs to the connection, so it would stay relaxed for later commits if
            // the end of the transaction did not put it back.
            QSqlQuery level(c.session()->db());
            QVERIFY(level.exec(QStringLiteral("PRAGMA synchronous")) && level.next());
            QCOMPARE(level.value(0).toInt(), 2); // FULL
        }
        RecordSet check;
        open(check);
        atCode(check, 2);
        QCOMPARE(check.value(QStringLiteral("Qty")).toInt(), qty);
    }

    // Commits the caller syncs leave the log to checkpointLog(): it is copied into the database
    // once long, so the log starts again rather than grow with every commit, and no commit is lost.
    void logOfCallerSyncedCommitsStartsAgain()
    {
        if (m_backend != Backend::SQLite)
            QSKIP("the log file is SQLite's");
        Connection c;
        c.open(m_cs);
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [items]"), c);
        const QString log = m_file + QStringLiteral("-wal");
        qint64 longest = 0;
        const int commits = 3000;
        for (int n = 1; n <= commits; ++n) {
            rs.beginTransaction(RecordSet::Flush::ByCaller);
            // Spreads the writes over codes 1 to 4: n = 1 gives code 2, n = 3 code 4 and n = 4
            // code 1. The value written is n, so the last commit can be recognised.
            atCode(rs, 1 + n % 4);
            rs.setValue(QStringLiteral("Qty"), n);
            rs.update();
            QCOMPARE(rs.commitTransactionUnsynced(), log);
            // Every 50 commits the log is flushed first and then offered for copying, so the
            // commits are on the disk before the log may start again.
            if (n % 50 == 0) {
                QVERIFY(RecordSet::syncLogFile(log));
                RecordSet::checkpointLog(log);
            }
            // Measured after every commit, because the size at the end would not show how long the
            // log had been in between.
            longest = qMax(longest, QFileInfo(log).size());
        }
        // Each commit adds a frame or two of 4 KB: left to grow, the log would pass 12 MB.
        QVERIFY2(longest < 1300 * 4120, qPrintable(QString::number(longest)));
        RecordSet check;
        open(check);
        // 3000 % 4 is 0, so the last commit went to code 1 and must have left 3000 there.
        atCode(check, 1 + commits % 4);
        QCOMPARE(check.value(QStringLiteral("Qty")).toInt(), commits);
    }

    void copyToFile()
    {
        // What a select list shows, in the order of a sort, into a new file's table of that name.
        const QString target = m_tmp.filePath(QStringLiteral("copy%1.mdb").arg(++m_fileNo));
        DatabaseFile file;
        // The target has to be an existing database, so it is created empty and closed before the
        // copy opens it.
        file.create(target);
        file.close();
        Connection source;
        source.open(m_cs);
        // The statement is passed in parts: select list, table and sort. Qty is not selected,
        // hence the three fields expected below.
        copyTableToFile(source, QStringLiteral("Select [Code], [Name], [Price]"), QStringLiteral("items"),
                        QStringLiteral("[Name] DESC"), target);
        RecordSet copy;
        copy.open(QStringLiteral("Select * From [items]"), defaultConnectionString(target));
        QCOMPARE(copy.fieldCount(), 3);
        QCOMPARE(copy.field(0).type, AdoType::adInteger);
        QCOMPARE(copy.field(1).type, AdoType::adVarWChar);
        QCOMPARE(copy.field(2).type, AdoType::adDouble);
        QCOMPARE(codes(copy), QStringLiteral("4,5,3,2,1"));
        // codes() has left the record set at EOF. By descending name the last record is Bolt with
        // the price 0.5 and the first is Washer, whose Null must come through the copy as a Null.
        copy.moveLast();
        QCOMPARE(copy.value(QStringLiteral("Price")).toDouble(), 0.5);
        copy.setAbsolutePosition(1);
        QVERIFY(copy.value(QStringLiteral("Price")).isNull());
        // The table exists now: a second copy is refused and changes nothing.
        try {
            copyTableToFile(source, QStringLiteral("Select *"), QStringLiteral("items"), QString(), target);
            QFAIL("a second copy into the same table was accepted");
        } catch (const DbError&) {}
        // The requery makes the check read the file again instead of the rows held from before the
        // second attempt.
        copy.requery();
        QCOMPARE(copy.recordCount(), 5);
    }

    void pagedReading()
    {
        // Enough rows for several pages, walked both ways and read at random.
        Connection c;
        c.open(m_cs);
        c.execute(QStringLiteral("DELETE FROM [items]"));
        // One transaction around the 300 inserts; otherwise each would be committed by itself,
        // which is slow on a file.
        c.execute(QStringLiteral("BEGIN"));
        for (int i = 1; i <= 300; ++i)
            c.execute(QStringLiteral("INSERT INTO [items] ([Code], [Name]) VALUES (?, ?)"),
                      {i, QStringLiteral("n%1").arg(i)});
        c.execute(QStringLiteral("COMMIT"));
        RecordSet rs;
        open(rs);
        int expected = 1;
        // The counter ends at 301, one past the last code, and proves that no row was left out or
        // read twice. The walk back starts from there: --expected gives 300 for the last record.
        for (rs.moveFirst(); !rs.isEOF(); rs.moveNext())
            QCOMPARE(rs.value(QStringLiteral("Code")).toInt(), expected++);
        QCOMPARE(expected, 301);
        for (rs.moveLast(); !rs.isBOF(); rs.movePrevious())
            QCOMPARE(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("n%1").arg(--expected));
        // Index 199 is the 200th row, read directly while the record set stands at BOF.
        QCOMPARE(rs.rowAt(199).value(0).toInt(), 200);
        // The bound allows 32 bytes for each of the 300 rows plus 64 * 4 = 256 QVariants. All the
        // values together would be 300 * 4 = 1200, so a record set that keeps every row in memory
        // fails here.
        QVERIFY(rs.memoryUsed() < 300 * 32 + 64 * 4 * qint64(sizeof(QVariant)));
    }
};

// Runs the whole set of cases once per backend and returns non-zero if a run had failures.
int main(int argc, char** argv)
{
    // Qt needs the application object before the SQL drivers are loaded, since they are plugins.
    QCoreApplication app(argc, argv);
    int status = 0;
    for (Backend backend : {Backend::SQLite, Backend::PostgresCtid, Backend::PostgresKey, Backend::OdbcSqlite}) {
        qInfo("=== %s ===", qPrintable(backendName(backend)));
        // A new object for each backend, so the temporary directory, the connection string and the
        // file counter start afresh.
        TestRecordSet test(backend);
        // The results are combined with OR, so a later run that passes cannot hide an earlier
        // failure, and a failure does not keep the remaining backends from running.
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "TestRecordSet.moc"
