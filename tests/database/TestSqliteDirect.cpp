// Values bound on SQLite's own interface: the engine reads a bound text in place, so what it reads
// must be what was bound last, whatever the statement went through since.

#include "database/SqliteDirect.h"

#include <QDate>
#include <QtTest>

using SqliteDirect::Statement;

class TestSqliteDirect : public QObject
{
    Q_OBJECT
private:
    sqlite3* m_db = nullptr;

    // The first row's columns of a step, as texts; "DONE" when there is none.
    static QStringList step(const Statement& st)
    {
        if (sqlite3_step(st.get()) != SQLITE_ROW)
            return {QStringLiteral("DONE")};
        QStringList columns;
        for (int c = 0; c < sqlite3_column_count(st.get()); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), c));
            columns << QString::fromUtf8(text, sqlite3_column_bytes(st.get(), c));
        }
        return columns;
    }

private Q_SLOTS:
    void init() { QCOMPARE(sqlite3_open(":memory:", &m_db), SQLITE_OK); }
    void cleanup() { sqlite3_close(m_db); }

    void values_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("an ASCII key") << QVariant(QStringLiteral("K0000042")) << "text"
                                      << "K0000042";
        QTest::newRow("an empty text is a text") << QVariant(QString()) << "text"
                                                 << "";
        QTest::newRow("accented letters")
            << QVariant(QStringLiteral("Gr\u00f6\u00dfe \u00c5")) << "text" << QStringLiteral("Gr\u00f6\u00dfe \u00c5");
        QTest::newRow("ASCII, then Japanese")
            << QVariant(QStringLiteral("AB\u54c1\u756a")) << "text" << QStringLiteral("AB\u54c1\u756a");
        QTest::newRow("a character outside the basic plane")
            << QVariant(QStringLiteral("x\U0001F600")) << "text" << QStringLiteral("x\U0001F600");
        QTest::newRow("a long text") << QVariant(QString(5000, QLatin1Char('z'))) << "text"
                                     << QString(5000, QLatin1Char('z'));
        QTest::newRow("an int") << QVariant(-7) << "integer"
                                << "-7";
        QTest::newRow("a long long") << QVariant(Q_INT64_C(5000000000)) << "integer"
                                     << "5000000000";
        QTest::newRow("true") << QVariant(true) << "integer"
                              << "1";
        QTest::newRow("a double") << QVariant(0.25) << "real"
                                  << "0.25";
    }

    void values()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        QFETCH(QString, text);
        Statement st(m_db, QStringLiteral("SELECT typeof(?1), ?1, length(CAST(?1 AS BLOB))"));
        QVERIFY(st.isValid());
        QVERIFY(st.bind(1, value));
        const QStringList row = step(st);
        QCOMPARE(row.value(0), type);
        QCOMPARE(row.value(1), text);
        if (type == QLatin1String("text"))
            QCOMPARE(row.value(2).toInt(), int(text.toUtf8().size()));
    }

    // Rebound between runs, or run again without a bind: each run reads the text bound last,
    // shorter or longer than the one before, and one parameter's text does not disturb another's.
    void rebinding()
    {
        Statement st(m_db, QStringLiteral("SELECT ?1 || '|' || ?2"));
        QVERIFY(st.bind(1, QStringLiteral("first, a longer text")));
        QVERIFY(st.bind(2, QStringLiteral("two")));
        QCOMPARE(step(st), QStringList{QStringLiteral("first, a longer text|two")});
        sqlite3_reset(st.get());
        QCOMPARE(step(st), QStringList{QStringLiteral("first, a longer text|two")});
        sqlite3_reset(st.get());
        QVERIFY(st.bind(1, QStringLiteral("short")));
        QCOMPARE(step(st), QStringList{QStringLiteral("short|two")});
        sqlite3_reset(st.get());
        QVERIFY(st.bind(1, QStringLiteral("\u00e9t\u00e9")));
        QVERIFY(st.bind(2, QStringLiteral("and now a much longer second text")));
        QCOMPARE(step(st), QStringList{QStringLiteral("\u00e9t\u00e9|and now a much longer second text")});
    }

    // A bind the engine refuses (the statement ran and was not reset) leaves it the text it holds:
    // the refused text must not be made where the engine still reads the held one.
    void refusedBindKeepsTheBoundText_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::newRow("as long as the text held") << "lost";
        QTest::newRow("shorter") << "no";
        QTest::newRow("longer") << "refused, and longer than the text held";
    }

    void refusedBindKeepsTheBoundText()
    {
        QFETCH(QString, refused);
        Statement st(m_db, QStringLiteral("SELECT ?1"));
        QVERIFY(st.bind(1, QStringLiteral("kept")));
        QCOMPARE(step(st), QStringList{QStringLiteral("kept")});
        QCOMPARE(step(st), QStringList{QStringLiteral("DONE")});
        QVERIFY(!st.bind(1, refused));
        sqlite3_reset(st.get());
        QCOMPARE(step(st), QStringList{QStringLiteral("kept")});
    }

    void refused_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("parameter 0") << 0 << QVariant(QStringLiteral("a"));
        QTest::newRow("past the last parameter") << 2 << QVariant(QStringLiteral("a"));
        QTest::newRow("a number past the last parameter") << 2 << QVariant(1);
        QTest::newRow("a date") << 1 << QVariant(QDate(2027, 1, 4));
        QTest::newRow("no value") << 1 << QVariant();
    }

    void refused()
    {
        QFETCH(int, index);
        QFETCH(QVariant, value);
        Statement st(m_db, QStringLiteral("SELECT ?1"));
        QVERIFY(!st.bind(index, value));
    }
};

QTEST_GUILESS_MAIN(TestSqliteDirect)
#include "TestSqliteDirect.moc"
