// The texts the layer reads: connection strings and the system's bracketed statements.

#include "database/Database.h"

#include <QtTest>

class TestStatements : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectionStrings_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("file");
        QTest::newRow("the program's own file")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/p/Dbf.mdb;Persist Security Info=False"
            << int(DbEngine::SQLite) << "/p/Dbf.mdb";
        QTest::newRow("keys in any case, blanks around")
            << " provider = sqlite ; data source = /p/a b.db " << int(DbEngine::SQLite) << "/p/a b.db";
        QTest::newRow("a quoted value with a semicolon")
            << "Provider=SQLite;Data Source=\"/p/a;b.db\";Mode=Read" << int(DbEngine::SQLite) << "/p/a;b.db";
        QTest::newRow("PostgreSQL") << "Provider=PostgreSQL;Host=h;Port=5432;Database=d;User ID=u"
                                    << int(DbEngine::PostgreSQL) << "";
        QTest::newRow("ODBC with a version") << "Provider=MSDASQL.1;DSN=stock;" << int(DbEngine::Odbc) << "";
        QTest::newRow("no provider") << "Data Source=/p/Dbf.mdb" << int(DbEngine::None) << "";
        QTest::newRow("a provider this build does not have") << "Provider=SQLOLEDB;Data Source=s"
                                                             << int(DbEngine::None) << "";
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
                 QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\App\\Dbf.mdb;Persist Security Info=False"));
    }

    void translate_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("sql");
        QTest::newRow("bracketed names") << "Select [Code], [Name] From [items]"
                                         << "Select \"Code\", \"Name\" From \"items\"";
        QTest::newRow("a blank, a doubled bracket and a quote in names")
            << "Select [a b], [c]]d] From [e\"f]" << "Select \"a b\", \"c]d\" From \"e\"\"f\"";
        QTest::newRow("brackets inside a text literal stay")
            << "Select * From [t] Where [n] = '[x]'' [y]'" << "Select * From \"t\" Where \"n\" = '[x]'' [y]'";
        QTest::newRow("bare names stay bare") << "Select * From items" << "Select * From items";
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
        QTest::newRow("plain") << "items" << "[items]";
        QTest::newRow("a closing bracket is doubled") << "a]b" << "[a]]b]";
        QTest::newRow("an opening bracket stays") << "a[b" << "[a[b]";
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
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("integer") << QVariant(12) << "12";
        QTest::newRow("whole double") << QVariant(3.0) << "3";
        QTest::newRow("fraction") << QVariant(1.5) << "1.5";
        QTest::newRow("tenth") << QVariant(0.1) << "0.1";
        QTest::newRow("yes") << QVariant(true) << "True";
        QTest::newRow("text") << QVariant(QStringLiteral("a'b")) << "a'b";
    }

    void valueTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(valueText(value), text);
    }
};

QTEST_GUILESS_MAIN(TestStatements)
#include "TestStatements.moc"
