// InDatabasetoFindData: the three modes on the manager's kind of record set, over an SQLite file.

#include "DbTestSupport.h"
#include "support/TestSupport.h"

#include "database/RecordSearch.h"
#include "database/RecordSet.h"

#include <QtTest>

#include <memory>

class TestRecordSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // Set by init before each test, as the path belongs to the program directory of that test.
    QString m_cs;

    QString where(const RecordSet& rs)
    {
        // An empty record set is at BOF and EOF at once, so the order of these two checks makes it
        // read as BOF; outsideTheRecords relies on that.
        if (rs.isBOF())
            return QStringLiteral("BOF");
        if (rs.isEOF())
            return QStringLiteral("EOF");
        return QString::number(rs.absolutePosition());
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        const QString path = m_program->path(QStringLiteral("Dbf.mdb"));
        DatabaseFile file;
        file.create(path);
        file.appendTable(QStringLiteral("items"),
                         {{QStringLiteral("Code"), ColumnDef::Kind::Integer32, 4},
                          {QStringLiteral("Name"), ColumnDef::Kind::Text, 10},
                          {QStringLiteral("Qty"), ColumnDef::Kind::Integer32, 3},
                          {QStringLiteral("Price"), ColumnDef::Kind::Double, 6}});
        file.createIndex(QStringLiteral("items"), QStringLiteral("Code"));
        file.close();
        m_cs = defaultConnectionString(path);
        Connection c;
        c.open(m_cs);
        const QList<QVariantList> rows = {{1, "Bolt", 10, 1.5}, {2, "Nut", 5, 0.5}, {3, "O'Brien", 7, 2},
                                          {4, "Washer", 5, 3},  {5, "5", 3, 0.25},  {6, "Pin", 5, 1}};
        for (const QVariantList& row : rows)
            c.execute(QStringLiteral("INSERT INTO [items] VALUES (?, ?, ?, ?)"), row);
    }

    void cleanup() { m_program.reset(); }

    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("position");
        QTest::newRow("exists finds the first match from the top") << 1 << 6 << "Qty" << 1 << "5" << true << "2";
        QTest::newRow("exists without a match stands on the last record")
            << 1 << 2 << "Name" << 0 << "Screw" << false << "6";
        QTest::newRow("exists: an integer key with leading zeros") << 1 << 1 << "Code" << 1 << "0003" << true << "3";
        QTest::newRow("exists: a decimal") << 1 << 1 << "Price" << 2 << "0.25" << true << "5";
        QTest::newRow("exists: the text 5 in a text field") << 1 << 1 << "Name" << 0 << "5" << true << "5";
        QTest::newRow("exists: a single quote in a text") << 1 << 1 << "Name" << 0 << "O'Brien" << true << "3";
        QTest::newRow("exists: a value of another column finds nothing")
            << 1 << 1 << "Code" << 1 << "10" << false << "6";
        QTest::newRow("exists: a key that is not a number finds nothing")
            << 1 << 3 << "Qty" << 1 << "12a" << false << "1";
        QTest::newRow("exists: letters for a text kind on a number field")
            << 1 << 3 << "Qty" << 3 << "abc" << false << "1";
        QTest::newRow("next finds the following match") << 2 << 2 << "Qty" << 1 << "5" << true << "4";
        QTest::newRow("next from the last record stays on it") << 2 << 6 << "Qty" << 1 << "5" << false << "6";
        QTest::newRow("next without a later match goes back to the start")
            << 2 << 4 << "Name" << 0 << "Bolt" << false << "4";
        QTest::newRow("previous finds the nearest earlier match") << 3 << 6 << "Qty" << 1 << "5" << true << "4";
        QTest::newRow("previous skips the current record") << 3 << 3 << "Qty" << 1 << "7" << false << "3";
        QTest::newRow("previous from the first record stays on it") << 3 << 1 << "Qty" << 1 << "10" << false << "1";
        QTest::newRow("an unknown mode answers true and moves nothing") << 4 << 3 << "Qty" << 1 << "99" << true << "3";
    }

    void modes()
    {
        QFETCH(int, mode);
        QFETCH(int, start);
        QFETCH(QString, field);
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(bool, found);
        QFETCH(QString, position);
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [items]"), m_cs);
        rs.setAbsolutePosition(start);
        QCOMPARE(InDatabasetoFindData(mode, rs, field, kind, value, rs.absolutePosition()).found, found);
        QCOMPARE(where(rs), position);
    }

    void outsideTheRecords_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("mode");
        QTest::newRow("empty table, exists") << "empty" << 1;
        QTest::newRow("empty table, next") << "empty" << 2;
        QTest::newRow("after the last record, exists") << "EOF" << 1;
        QTest::newRow("before the first record, previous") << "BOF" << 3;
    }

    void outsideTheRecords()
    {
        QFETCH(QString, state);
        QFETCH(int, mode);
        if (state == QLatin1String("empty")) {
            Connection c;
            c.open(m_cs);
            c.execute(QStringLiteral("DELETE FROM [items]"));
        }
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [items]"), m_cs);
        if (state == QLatin1String("EOF")) {
            rs.moveLast();
            rs.moveNext();
        } else if (state == QLatin1String("BOF")) {
            rs.movePrevious();
        }
        const SearchResult result =
            InDatabasetoFindData(mode, rs, QStringLiteral("Qty"), 1, QStringLiteral("5"), rs.absolutePosition());
        QVERIFY(!result.found);
        QVERIFY(!result.failure);
        QCOMPARE(where(rs), state == QLatin1String("empty") ? QStringLiteral("BOF") : state);
    }

    // The search names itself for the error log, and ends nothing: the caller does.
    void otherErrorsComeBackNamed()
    {
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [items]"), m_cs);
        const SearchResult result = InDatabasetoFindData(2, rs, QStringLiteral("Colour"), 0, QStringLiteral("red"), 1);
        QVERIFY(!result.found);
        QVERIFY(result.failure);
        QCOMPARE(result.failure->module(), QStringLiteral("FileIO"));
        QCOMPARE(result.failure->procedure(), QStringLiteral("InDatabasetoFindData (2)"));
        QVERIFY(!result.failure->description().isEmpty());
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("Error.lst"))));
    }
};

QTEST_GUILESS_MAIN(TestRecordSearch)
#include "TestRecordSearch.moc"
