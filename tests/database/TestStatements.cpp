// The texts the layer reads: connection strings and the system's bracketed statements.

#include "database/Database.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Checks functions that turn text into text or a verdict: connection strings into an engine and a
// file, bracketed SQL into quoted SQL, values into display text, and typed text into accepted or
// refused. Each slot ending in _data fills a table, and Qt Test runs the slot of the same name
// once per row, which fetches the columns by name and compares; defaultForm alone has no table.
// The last two pairs take their expectation from QString::number rather than from fixed text. The
// slots share no state, so they can run in any order.
class TestStatements : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectionStrings_data()
    {
        // The engine travels as an int, so both the rows and the comparison cast the enum. Plain
        // string literals in the rows become QString values, matching the text columns.
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("file");
        QTest::newRow("the program's own file")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/p/Dbf.mdb;Persist Security Info=False"
            << int(DbEngine::SQLite) << "/p/Dbf.mdb";
        // Keys match whatever their case, and blanks around keys and values are dropped, but the
        // blank within "/p/a b.db" belongs to the path and stays.
        QTest::newRow("keys in any case, blanks around")
            << " provider = sqlite ; data source = /p/a b.db " << int(DbEngine::SQLite) << "/p/a b.db";
        // Quotes make the semicolon part of the value, and they are not part of the result.
        // Cutting at each semicolon first would leave only "/p/a for the file.
        QTest::newRow("a quoted value with a semicolon")
            << "Provider=SQLite;Data Source=\"/p/a;b.db\";Mode=Read" << int(DbEngine::SQLite) << "/p/a;b.db";
        // The file is empty for an engine that is not file based: the database name d must not
        // come back as a path.
        QTest::newRow("PostgreSQL") << "Provider=PostgreSQL;Host=h;Port=5432;Database=d;User ID=u"
                                    << int(DbEngine::PostgreSQL) << "";
        QTest::newRow("ODBC with a version") << "Provider=MSDASQL.1;DSN=stock;" << int(DbEngine::Odbc) << "";
        // Without a known provider the Data Source is not reported either, so a caller never gets
        // a file together with DbEngine::None.
        QTest::newRow("no provider") << "Data Source=/p/Dbf.mdb" << int(DbEngine::None) << "";
        QTest::newRow("a provider this build does not have")
            << "Provider=SQLOLEDB;Data Source=s" << int(DbEngine::None) << "";
    }

    void connectionStrings()
    {
        QFETCH(QString, connectionString);
        QFETCH(int, engine);
        QFETCH(QString, file);
        QCOMPARE(int(engineOf(connectionString)), engine);
        QCOMPARE(databaseFileOf(connectionString), file);
    }

    void defaultForm()
    {
        QCOMPARE(defaultConnectionString(QStringLiteral("C:\\App\\Dbf.mdb")),
                 QStringLiteral(
                     "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\App\\Dbf.mdb;Persist Security Info=False"));
    }

    void translate_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("sql");
        QTest::newRow("bracketed names") << "Select [Code], [Name] From [items]"
                                         << "Select \"Code\", \"Name\" From \"items\"";
        // Each name is unescaped by the bracket rules and then escaped by the quote rules: [c]]d]
        // names c]d and needs no doubling between quotes, while [e"f] names e"f and becomes
        // "e""f".
        QTest::newRow("a blank, a doubled bracket and a quote in names") << "Select [a b], [c]]d] From [e\"f]"
                                                                         << "Select \"a b\", \"c]d\" From \"e\"\"f\"";
        // The doubled quote stands for one quote within the literal, so [y] is still inside it and
        // keeps its brackets, while [t] and [n] before it are converted.
        QTest::newRow("brackets inside a text literal stay") << "Select * From [t] Where [n] = '[x]'' [y]'"
                                                             << "Select * From \"t\" Where \"n\" = '[x]'' [y]'";
        QTest::newRow("bare names stay bare") << "Select * From items"
                                              << "Select * From items";
    }

    void translate()
    {
        QFETCH(QString, statement);
        QFETCH(QString, sql);
        QCOMPARE(Sql::translate(statement, DbEngine::PostgreSQL), sql);
    }

    void bracket_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bracketed");
        QTest::newRow("plain") << "items"
                               << "[items]";
        // Only the closing bracket could end the name early, so a]b becomes [a]]b], while the
        // opening one in the next row needs no escape.
        QTest::newRow("a closing bracket is doubled") << "a]b"
                                                      << "[a]]b]";
        QTest::newRow("an opening bracket stays") << "a[b"
                                                  << "[a[b]";
    }

    void bracket()
    {
        QFETCH(QString, name);
        QFETCH(QString, bracketed);
        QCOMPARE(Sql::bracket(name), bracketed);
        // The translation gives the name back whole.
        QCOMPARE(Sql::translate(bracketed, DbEngine::SQLite), Sql::quoteName(name, DbEngine::SQLite));
    }

    void valueTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        // Null gives an empty text, not a word for null.
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("integer") << QVariant(12) << "12";
        QTest::newRow("whole double") << QVariant(3.0) << "3";
        QTest::newRow("fraction") << QVariant(1.5) << "1.5";
        // The nearest double to 0.1 is slightly above it; 15 significant digits hide the
        // difference, where 17 would show 0.10000000000000001.
        QTest::newRow("tenth") << QVariant(0.1) << "0.1";
        QTest::newRow("yes") << QVariant(true) << "True";
        // The quote is not doubled: this is the plain text of the value, not an SQL literal.
        QTest::newRow("text") << QVariant(QStringLiteral("a'b")) << "a'b";
    }

    void valueTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(valueText(value), text);
    }

    // What a column takes of a typed text, as the record dialogs ask before they write.
    void columnsTakeTypedTexts_data()
    {
        QTest::addColumn<int>("type");
        // The size matters to the sized text type alone in these rows; the others pass 0.
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("takes");
        using namespace AdoType;
        QTest::newRow("a decimal") << adDouble << 0 << "12.75" << true;
        QTest::newRow("a decimal ending in its point") << adDouble << 0 << "12." << true;
        QTest::newRow("two decimal points") << adDouble << 0 << "1.2.3" << false;
        QTest::newRow("a point alone") << adDouble << 0 << "." << false;
        // 400 nines come to about 1e400, beyond the largest double of about 1.8e308, so a
        // well-formed number is still refused for its range.
        QTest::newRow("more digits than a double holds") << adDouble << 0 << QString(400, QLatin1Char('9')) << false;
        QTest::newRow("the largest 32-bit integer") << adInteger << 0 << "2147483647" << true;
        QTest::newRow("one past it") << adInteger << 0 << "2147483648" << false;
        // A signed 16-bit column ends at 32767, so this is the first value above it.
        QTest::newRow("past a small integer") << adSmallInt << 0 << "32768" << false;
        QTest::newRow("a number for a byte") << adUnsignedTinyInt << 0 << "255" << true;
        QTest::newRow("past a byte") << adUnsignedTinyInt << 0 << "256" << false;
        QTest::newRow("a letter for a number") << adInteger << 0 << "Y" << false;
        // The yes/no kind's letters, either case, for a yes/no column.
        QTest::newRow("Y for yes/no") << adBoolean << 0 << "Y" << true;
        QTest::newRow("f for yes/no") << adBoolean << 0 << "f" << true;
        QTest::newRow("0 for yes/no") << adBoolean << 0 << "0" << true;
        QTest::newRow("a word for yes/no") << adBoolean << 0 << "maybe" << false;
        // The size counts characters and the limit is inclusive: four letters fit a size of 4, the
        // fifth in the next row does not.
        QTest::newRow("a text that fits") << adVarWChar << 4 << "ABCD" << true;
        QTest::newRow("a text one longer") << adVarWChar << 4 << "ABCDE" << false;
        // Size 0 means no limit for this type, not a column that holds nothing.
        QTest::newRow("a text without a size") << adLongVarWChar << 0 << QString(300, QLatin1Char('A')) << true;
    }
    void columnsTakeTypedTexts()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(bool, takes);
        QCOMPARE(AdoType::takes(type, size, text), takes);
    }

    // Fractions print as with 15 significant digits ("%.15g"), whichever way the text is made.
    void fractionsPrintWithFifteenDigits_data()
    {
        QTest::addColumn<double>("number");
        // Many of these sit where the form changes. 1e-4 still prints as 0.0001 while 9.99e-5
        // takes an exponent, and 999999999999999.9 rounds up at 15 digits to 1e+15, so the form
        // depends on the rounded value. Row names use 17 digits, which tell 0.1 + 0.2 from 0.3.
        for (const double d : {0.25,
                               -0.25,
                               0.1,
                               0.3,
                               1.0 / 3,
                               -2.0 / 3,
                               0.1 + 0.2,
                               1e-4,
                               9.99e-5,
                               1.5e-5,
                               0.00012,
                               123456789012345.6,
                               12345678901234.5,
                               99999999999999.9,
                               999999999999999.9,
                               1e15 + 0.5,
                               1e14 + 0.5,
                               4.35,
                               2.675,
                               1.005,
                               5e-324,
                               1.7976931348623157e308,
                               1e20,
                               -1e-7})
            QTest::addRow("%.17g", d) << d;
        // Numbers of every length of digits from 1e-6 to 1e16, the same ones each run.
        QRandomGenerator random(7);
        for (int i = 0; i < 200; ++i) {
            const int digits = 1 + i % 17;
            const double mantissa = double(random.bounded(qint64(1), qint64(std::pow(10.0, digits))));
            // The highest power drawn is 15 - digits, because the upper bound is exclusive, so
            // sizes stay at about 1e15 or less: 3 digits give at most 999e12. Odd rows are
            // negative.
            const double d = mantissa * std::pow(10.0, random.bounded(-22, 16 - digits)) * (i % 2 ? -1 : 1);
            QTest::addRow("%.17g", d) << d;
        }
    }

    void fractionsPrintWithFifteenDigits()
    {
        QFETCH(double, number);
        QString expected;
        // Whole numbers below 1e15 have at most 15 digits and print as integers; the limit also
        // keeps the cast within the range of qlonglong. Anything else takes the general form with
        // a capital E, so 1e20 is expected as 1E+20.
        if (number == std::floor(number) && std::fabs(number) < 1e15)
            expected = QString::number(qlonglong(number));
        else
            expected = QString::number(number, 'g', 15).replace(QLatin1Char('e'), QLatin1Char('E'));
        QCOMPARE(valueText(QVariant(number)), expected);
    }

    // The quick text of a number is the one of 15 significant digits, byte for byte.
    void fifteenDigitTextIsTheGeneralOne_data()
    {
        QTest::addColumn<double>("number");
        const double big = 1e15;
        // Whole numbers on both sides of 1e15 are here because 15 digits stop sufficing there:
        // 999999999999999 prints in full, while big + 2 rounds to 1e+15. Zero of both signs, the
        // infinities and NaN are compared as texts, which also lets NaN match itself.
        for (const double d : {0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               7.0,
                               1000.0,
                               -32768.0,
                               2147483647.0,
                               2147483648.0,
                               0.5,
                               -0.5,
                               2.5,
                               1234.5,
                               999999999999999.0,
                               -999999999999999.0,
                               big,
                               -big,
                               big + 2,
                               1e16,
                               1e17,
                               9007199254740993.0,
                               123456789012345.0,
                               12345678901234.5,
                               1.23456789012345,
                               0.123456789012345,
                               1234567890123456.0,
                               0.1,
                               0.3,
                               1.0 / 3,
                               0.1 + 0.2,
                               1e-4,
                               9.99e-5,
                               -1e-4,
                               5e-324,
                               -5e-324,
                               1.7976931348623157e308,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()})
            QTest::addRow("%.17g%s", d, std::signbit(d) && d == 0 ? " (minus)" : "") << d;
        QRandomGenerator random(11);
        for (int i = 0; i < 300; ++i) {
            const int digits = 1 + i % 17;
            const double mantissa = double(random.bounded(qint64(1), qint64(std::pow(10.0, digits))));
            // Powers run from -8 to 17 - digits, so sizes reach about 1e17 and the rows cross the
            // change to exponent form at 1e15.
            const double d = mantissa * std::pow(10.0, random.bounded(-8, 18 - digits)) * (i % 2 ? -1 : 1);
            // The index in the name keeps rows apart even when two draws give the same number.
            QTest::addRow("%d: %.17g", i, d) << d;
        }
    }

    void fifteenDigitTextIsTheGeneralOne()
    {
        QFETCH(double, number);
        // The exponent letter stays lower case here, as Qt writes it, unlike the capital E
        // expected of valueText.
        QCOMPARE(fifteenDigitText(number), QString::number(number, 'g', 15));
    }
};

// The guiless main runs without a display. The .moc include after it is needed because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestStatements)
#include "TestStatements.moc"
