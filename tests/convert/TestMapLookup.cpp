/*
 * Drives the lookup mapping window against real linked databases and checks what it stores in the
 * records. For each case init() builds a new program with two lookups; LINKED then creates the
 * tables in SQLite or PostgreSQL and puts the connection string into the records. A MapLookupFile
 * reads tables and columns through a DatabaseMappingSource on that same string, is worked through
 * its click handlers, and leaves its result in r.lookup[n] or a message in the recording dialogs.
 * Some cases go one step further and run the manager's statement on the linked tables. cleanup()
 * closes the manager before it drops a server database.
 */
#include "ConvertTestSupport.h"

#include "app/DatabaseConnection.h"
#include "app/Program.h"
#include "database/DbTestSupport.h"
#include "database/MapLookupFileSchema.h"
#include "database/RFManager.h"
#include "app/MainWindowState.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "support/TestSupport.h"
#include "template/MapLookupFile.h"

#include <QTest>

#include <memory>

using namespace ConvertTest;

namespace {
// As the command ends the program with a failure of the database.
void endWith(const ProcedureFailure& failure)
{
    // Logs and returns, so a database failure in a case that expects none shows up in the
    // comparisons that follow, not here.
    LogError(failure);
}
} // namespace

// The mapping of lookups onto the tables of a linked database, on SQLite and on PostgreSQL.
class TestMapLookup : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() for each case, so records and recorded messages of one case do not reach
    // the next.
    std::unique_ptr<TestProgram> m_program;
    // Kept as a member because dropLinked() needs the same server settings again after the case
    // has ended.
    QHash<QString, QString> m_pg;
    // Empty as long as no server database was created; dropLinked() goes by that, and the SQLite
    // cases leave it so.
    QString m_pgDatabase;

    // A linked database of the engine holding the tables the cases map onto.
    QString linkedDatabase(const QString& engine)
    {
        // The result is a connection string, or a reason behind "FAIL:" or "SKIP:". QFAIL and
        // QSKIP return only from the function they stand in, so the helper hands the reason back
        // and LINKED raises it in the test itself.
        QString connection;
        if (engine == QLatin1String("sqlite")) {
            const QString file = m_program->path(QStringLiteral("linked.db"));
            DbTest::createSqliteFile(file);
            connection = QStringLiteral("Provider=SQLite;Data Source=") + file;
        } else {
            QString why;
            m_pg = DbTest::pgEnv(&why);
            // No settings means no server to test on. pgRequired() decides whether that fails the
            // case or only skips it.
            if (m_pg.isEmpty())
                return DbTest::pgRequired() ? QStringLiteral("FAIL:") + why : QStringLiteral("SKIP:") + why;
            m_pgDatabase = DbTest::createPgDatabase(m_pg);
            connection = DbTest::pgConnectionString(m_pg, m_pgDatabase);
        }
        Connection c;
        c.open(connection);
        // The order of the columns counts, since the window proposes them by position: art_no is
        // 1, stock 3, price 4, counted 5. The bracketed names go to both engines alike, so the
        // cases rely on Connection to accept them on PostgreSQL too.
        c.execute(QStringLiteral("CREATE TABLE [articles] ([art_no] VARCHAR(10), [title] VARCHAR(40), [stock] INTEGER, "
                                 "[price] DOUBLE PRECISION, [counted] VARCHAR(10), [note] VARCHAR(20))"));
        // Two columns are enough for the single field of lookup 2 but too few for the four rows of
        // lookup 1, which the "bins" refusal uses.
        c.execute(QStringLiteral("CREATE TABLE [bins] ([bin] VARCHAR(6), [serial] BIGINT)"));
        // The view must not be offered for mapping: the cases expect only "articles" and "bins" in
        // the table list.
        c.execute(QStringLiteral("CREATE VIEW [cheap] AS SELECT [art_no] FROM [articles]"));
        // dataLinkCommand() reads this row back through the finished mapping.
        c.execute(QStringLiteral("INSERT INTO [articles] VALUES ('A1', 'Bolt', 3, 1.5, '2024/03/05', 'x')"));
        return connection;
    }

    void dropLinked()
    {
        // cleanup() calls this after SQLite cases as well, where there is no server database to
        // drop.
        if (!m_pgDatabase.isEmpty())
            DbTest::dropPgDatabase(m_pg, m_pgDatabase);
        // Forgetting the name keeps a second call from dropping the same database again.
        m_pgDatabase.clear();
    }

// A macro and not a function, because QFAIL and QSKIP must return from the test that uses it. It
// declares "linked" in the caller's scope, so it can stand there once, and the caller's semicolon
// ends its last statement. Both prefixes are five characters long, hence mid(5).
#define LINKED(engine)                                                                                                 \
    const QString linked = linkedDatabase(engine);                                                                     \
    if (linked.startsWith(QLatin1String("FAIL:")))                                                                     \
        QFAIL(qPrintable(linked.mid(5)));                                                                              \
    if (linked.startsWith(QLatin1String("SKIP:")))                                                                     \
        QSKIP(qPrintable(linked.mid(5)));                                                                              \
    m_program->run().records().atf.ConnectionString = linked

    // Lookup 1 onto matching columns of "articles": the date, two texts and the integer.
    static void mapFirstLookup(MapLookupFile& dialog)
    {
        // Lookups are chosen from 0 but rows are counted from 1: row 1 is the date, rows 2 to 4
        // are Code, Name and Qty. The table is selected first, since the columns are looked up by
        // name in it.
        dialog.cboLookup_Click(0);
        dialog.selectTable(QStringLiteral("articles"));
        dialog.selectColumn(1, QStringLiteral("counted"));
        dialog.selectColumn(2, QStringLiteral("art_no"));
        dialog.selectColumn(3, QStringLiteral("title"));
        dialog.selectColumn(4, QStringLiteral("stock"));
    }

    void engines()
    {
        // The value goes to linkedDatabase(), which takes anything other than "sqlite" for
        // PostgreSQL.
        QTest::addColumn<QString>("engine");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
        // Lookup 1: three fields and a date before them; lookup 2: a text field.
        defineLookup(m_program->run().records(), 1, {{{"Code", 6, 0}, {"Name", 20, 0}, {"Qty", 6, 1}}, 44, 8});
        defineLookup(m_program->run().records(), 2, {{{"Bin", 4, 0}}});
    }
    void cleanup()
    {
        // The manager lets go of the linked tables first, because PostgreSQL refuses to drop a
        // database that still has a session on it. The program goes last, as the manager is
        // reached through it.
        m_program->manager().reset();
        dropLinked();
        m_program.reset();
    }

    void checkMappingFieldType_data()
    {
        QTest::addColumn<int>("lookupType");
        QTest::addColumn<int>("adoType");
        QTest::addColumn<bool>("accepted");
        // The rule is uneven and has to be kept so: text takes a big integer column but refuses an
        // ordinary integer, while an integer field takes the ordinary one and refuses the big one.
        QTest::newRow("text onto adBigInt") << 0 << 20 << true;
        QTest::newRow("text onto adVarWChar") << 0 << 202 << true;
        QTest::newRow("text onto adInteger") << 0 << 3 << false;
        QTest::newRow("integer onto adInteger") << 1 << 3 << true;
        QTest::newRow("integer onto adNumeric") << 1 << 131 << true;
        QTest::newRow("integer onto adBigInt") << 1 << 20 << false;
        QTest::newRow("integer onto adVarChar") << 1 << 200 << false;
        QTest::newRow("decimal onto adDouble") << 2 << 5 << true;
        QTest::newRow("decimal onto adInteger") << 2 << 3 << false;
        QTest::newRow("letters onto adChar") << 3 << 129 << true;
        QTest::newRow("yes/no onto adBoolean") << 4 << 11 << true;
        QTest::newRow("yes/no onto adVarWChar") << 4 << 202 << false;
        // 202 is a column type that text accepts, so the refusal here comes from the unknown
        // lookup type.
        QTest::newRow("kind 5 onto anything") << 5 << 202 << false;
    }
    void checkMappingFieldType()
    {
        QFETCH(int, lookupType);
        QFETCH(int, adoType);
        QFETCH(bool, accepted);
        QCOMPARE(CheckMappingFieldType(m_program->dialogs(), QStringLiteral("Map"), QStringLiteral("L1"), lookupType,
                                       QStringLiteral("T"), adoType),
                 accepted);
        // The check reports a refusal itself, with one message made of the table's field, text 315
        // and the lookup's field. An accepted pair must stay silent.
        QCOMPARE(m_program->dialogs().texts(),
                 accepted ? QStringList() : QStringList{QStringLiteral("T") + RT(315) + QStringLiteral("L1 !!")});
    }

    void typeNames()
    {
        // The position picks a type's texts in the resources. Codes without a place of their own,
        // such as 1 and 300, share position 39, one past the 38 of code 205.
        QCOMPARE(adoTypePosition(0), 0);
        QCOMPARE(adoTypePosition(20), 18);
        QCOMPARE(adoTypePosition(202), 35);
        QCOMPARE(adoTypePosition(205), 38);
        QCOMPARE(adoTypePosition(1), 39);
        QCOMPARE(adoTypePosition(300), 39);
    }

    void proposalAndSelectList_data()
    {
        engines();
    }
    void proposalAndSelectList()
    {
        QFETCH(QString, engine);
        Records& r = m_program->run().records();
        LINKED(engine);
        // The source gets the connection string directly and opens the database by it; its
        // failures go to endWith().
        DatabaseMappingSource source(linked, endWith);
        MapLookupFile dialog(r, m_program->dialogs(), source, m_program->run().taskProgress());
        dialog.Form_Load();

        QCOMPARE(dialog.caption, RT(222));
        QCOMPARE(dialog.cboTable, (QStringList{"articles", "bins"}));
        const DisplayNames names;
        QCOMPARE(dialog.cboLookup, (QStringList{names.LookupName[1], names.LookupName[2]}));
        QCOMPARE(dialog.lookupIndex, 0);
        // The first lookup and the first table are already selected after loading, so the rows
        // below are filled without a click.
        QCOMPARE(dialog.tableIndex, 0);
        // Four rows, the date first; the table side proposes the columns at the same positions.
        QCOMPARE(dialog.rows[1].txtPrompt, names.DateCaption);
        QCOMPARE(dialog.rows[1].txtLookupType, names.DateName[8]);
        QCOMPARE(dialog.rows[2].txtPrompt, QStringLiteral("Code"));
        QCOMPARE(dialog.rows[4].txtLookupType, names.LookupTypeName[1]);
        QVERIFY(dialog.rows[4].lookupEnabled);
        // Lookup 1 needs four rows, so the fifth must be disabled on both sides.
        QVERIFY(!dialog.rows[5].lookupEnabled);
        QVERIFY(!dialog.rows[5].mappingEnabled);
        // Rows count from 1 and the column list from 0: row 1 gets art_no at index 0, row 4 gets
        // price at index 3.
        for (int row = 1; row <= 4; ++row)
            QCOMPARE(dialog.rows[row].mappingIndex, row - 1);
        // Each type has two neighbouring texts, the name and its tip. adVarWChar is 202, at
        // position 35, so its name is text 232 + 70 = 302 and its tip 303.
        QCOMPARE(dialog.rows[2].txtTableType, RT(232 + 2 * adoTypePosition(AdoType::adVarWChar)));
        // Row 3 is the text field Name, yet it is proposed the integer column stock: the proposal
        // goes by position and does not compare types.
        QCOMPARE(dialog.rows[3].txtTableType, RT(232 + 2 * adoTypePosition(AdoType::adInteger)));
        QCOMPARE(dialog.rows[3].txtTableTypeTip, RT(233 + 2 * adoTypePosition(AdoType::adInteger)));
        QVERIFY(!m_program->mainWindow().progressVisible);
        QCOMPARE(m_program->mainWindow().progressMaximum, 4 * (6 + 1) + 4 + 1);

        // The date row onto the text column "counted", the fields onto the first three columns.
        mapFirstLookup(dialog);
        // chosenColumn() counts columns from 1 and uses 0 for none, so "counted" is 5 here
        // although its index in the list is 4.
        QCOMPARE(dialog.chosenColumn(1, 1), 5);
        // Lookup 2 has to be visited before OK, or the window refuses. Leaving lookup 1 must not
        // lose its choices, which the checks after OK prove.
        dialog.cboLookup_Click(1);
        // No column is selected for lookup 2: the proposal already puts its one field onto "bin",
        // the table's first column.
        QVERIFY(dialog.selectTable(QStringLiteral("bins")));
        QVERIFY(dialog.cmdOK_Click());
        QCOMPARE(m_program->dialogs().texts(), QStringList());

        const LookupProperty& one = r.lookup[1];
        // The date column comes first, then the fields in the order of the lookup.
        QCOMPARE(one.SelectList, QStringLiteral("Select [counted], [art_no], [title], [stock]"));
        QCOMPARE(one.TableName, QStringLiteral("articles"));
        // TableNo counts from 1 in the order of the table list, so "articles" is 1 and "bins" is
        // 2.
        QCOMPARE(one.TableNo, 1);
        QCOMPARE(one.DateField, QStringLiteral("counted"));
        // MappingField counts the fields without the date, so Qty is number 3 although it stands
        // in row 4.
        QCOMPARE(one.MappingField[3], QStringLiteral("stock"));
        QCOMPARE(r.lookup[2].SelectList, QStringLiteral("Select [bin]"));
        QCOMPARE(r.lookup[2].TableNo, 2);

        // Opening again proposes positions, not the stored mapping.
        MapLookupFile again(r, m_program->dialogs(), source, m_program->run().taskProgress());
        again.Form_Load();
        // The stored mapping would give index 4 for "counted"; 0 is the first column by position.
        QCOMPARE(again.rows[1].mappingIndex, 0);
    }

    void bareNamesWithoutSpecChar()
    {
        Records& r = m_program->run().records();
        LINKED(QStringLiteral("sqlite"));
        // With SpecChar 0 the select list carries plain names without brackets.
        r.atf.SpecChar = 0;
        defineLookup(r, 1, {{{"Code", 6, 0}, {"Name", 20, 0}}});
        // Lookup 2 from init() is taken out by the count and by its flag. Otherwise OK would
        // refuse, because it was never chosen.
        r.atf.LookupQuantity = 1;
        r.atf.LookupExists[2] = false;
        DatabaseMappingSource source(linked, endWith);
        MapLookupFile dialog(r, m_program->dialogs(), source, m_program->run().taskProgress());
        dialog.Form_Load();
        QVERIFY(dialog.cmdOK_Click());
        // Nothing was selected by hand: Code and Name were proposed the first two columns, and
        // both are text.
        QCOMPARE(r.lookup[1].SelectList, QStringLiteral("Select art_no, title"));
    }

    // Column names holding "]" or a blank: the select list still names them, bracketed or not,
    // and the manager's statement opens the table with them.
    void oddColumnNames_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("specChar");
        QTest::addColumn<QString>("selectList");
        for (const char* engine : {"sqlite", "postgresql"}) {
            // Inside brackets a closing bracket is doubled, so Item]Code is written [Item]]Code].
            QTest::addRow("%s, SpecChar 1", engine)
                << QString::fromLatin1(engine) << 1 << QStringLiteral("Select [Item]]Code], [Item Name], [qty]");
            // Without brackets, only a name that needs it is put in double quotes; qty stays bare.
            QTest::addRow("%s, SpecChar 0", engine)
                << QString::fromLatin1(engine) << 0 << QStringLiteral("Select \"Item]Code\", \"Item Name\", qty");
        }
    }
    void oddColumnNames()
    {
        QFETCH(QString, engine);
        QFETCH(int, specChar);
        QFETCH(QString, selectList);
        Records& r = m_program->run().records();
        LINKED(engine);
        {
            // The table must exist before Form_Load() reads the table list. The block ends this
            // connection before the window opens its own.
            Connection c;
            c.open(linked);
            c.execute(
                QStringLiteral("CREATE TABLE [odd] ([Item]]Code] VARCHAR(6), [Item Name] VARCHAR(20), [qty] INTEGER)"));
            c.execute(QStringLiteral("INSERT INTO [odd] VALUES ('A]1', 'Bolt x', 3), ('B 2', 'Nut', 4)"));
        }
        r.atf.SpecChar = specChar;
        defineLookup(r, 1, {{{"Code", 6, 0}, {"Name", 20, 0}, {"Qty", 6, 1}}});
        r.atf.LookupQuantity = 1;
        r.atf.LookupExists[2] = false;
        DatabaseMappingSource source(linked, endWith);
        MapLookupFile dialog(r, m_program->dialogs(), source, m_program->run().taskProgress());
        dialog.Form_Load();
        QVERIFY(dialog.selectTable(QStringLiteral("odd")));
        QVERIFY(dialog.cmdOK_Click());
        const LookupProperty& lookup = r.lookup[1];
        QCOMPARE(lookup.SelectList, selectList);
        QCOMPARE(lookup.MappingField[1], QStringLiteral("Item]Code"));
        QCOMPARE(lookup.MappingField[2], QStringLiteral("Item Name"));

        // statementFor() joins the stored select list with the table, so this shows that the
        // quoting holds on the engine itself. tableRows() gives each record with "|" between its
        // values.
        const QString statement = RFManager::statementFor(r, 1, QStringLiteral("odd"));
        QCOMPARE(tableRows(linked, statement), (QStringList{"A]1|Bolt x|3", "B 2|Nut|4"}));
        RecordSet rs;
        rs.open(statement, linked);
        // MappingField keeps the plain name, without brackets or quotes, because the recordset
        // finds its columns by that name.
        QVERIFY(rs.find(lookup.MappingField[1], QStringLiteral("B 2"), RecordSet::Compare::Text, 0));
        QCOMPARE(rs.value(lookup.MappingField[2]).toString(), QStringLiteral("Nut"));
    }

    // Each refusal keeps the window open with the focus on the control to correct.
    void refusals_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("setup");
        // Written in short form, with "+" between the parts: a number is a resource text, L1 or L2
        // the name of that lookup, and anything else stands for itself. The test spells it out,
        // since the lookup names come from the window.
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("focusRow");
        // The focus travels as an int, so the enum needs no registration as a metatype for QFETCH.
        const int lookup = int(MapLookupFile::Focus::cboLookup);
        const int column = int(MapLookupFile::Focus::cboMappingField);
        for (const char* engine : {"sqlite", "postgresql"}) {
            const QString e = QString::fromLatin1(engine);
            QTest::addRow("%s: too few columns", engine) << e << "bins"
                                                         << "bins+314+L1" << lookup << 0;
            // Row 1 already holds "counted"; the focus goes to row 2, the later of the two that
            // share it.
            QTest::addRow("%s: a column twice", engine) << e << "dup"
                                                        << "counted+313" << column << 2;
            QTest::addRow("%s: integer onto text", engine) << e << "int-on-text"
                                                           << "articles+315+L1" << column << 4;
            QTest::addRow("%s: a lookup never chosen", engine) << e << "unvisited"
                                                               << "L2+312" << lookup << 0;
        }
    }
    void refusals()
    {
        QFETCH(QString, engine);
        QFETCH(QString, setup);
        QFETCH(QString, warning);
        QFETCH(int, focus);
        QFETCH(int, focusRow);
        LINKED(engine);
        DatabaseMappingSource source(linked, endWith);
        MapLookupFile dialog(m_program->run().records(), m_program->dialogs(), source, m_program->run().taskProgress());
        dialog.Form_Load();
        // The "bins" case starts from what Form_Load() selected, which is lookup 1 on "articles".
        if (setup != QLatin1String("bins"))
            mapFirstLookup(dialog);
        if (setup == QLatin1String("bins")) {
            QVERIFY(dialog.selectTable(QStringLiteral("bins")));
            // "bins" has two columns, so row 3 has nothing to propose: it is disabled and its
            // chosen column is 0.
            QVERIFY(!dialog.rows[3].mappingEnabled);
            QCOMPARE(dialog.chosenColumn(1, 3), 0);
        } else if (setup == QLatin1String("dup")) {
            QVERIFY(dialog.selectColumn(2, QStringLiteral("counted")));
        } else if (setup == QLatin1String("int-on-text")) {
            QVERIFY(dialog.selectColumn(4, QStringLiteral("note")));
        }
        // Visiting lookup 2 counts as choosing it, so in the other cases the refusal can only come
        // from lookup 1.
        if (setup != QLatin1String("unvisited"))
            dialog.cboLookup_Click(1);
        QVERIFY(!dialog.cmdOK_Click());
        QVERIFY(!dialog.closed);

        const QStringList parts = warning.split(QLatin1Char('+'));
        QString expected;
        for (const QString& part : parts) {
            // The lookup box counts from 0, so "L2" reads the entry at index 1.
            if (part == QLatin1String("L1") || part == QLatin1String("L2"))
                expected += dialog.cboLookup.at(part.mid(1).toInt() - 1);
            else if (part.toInt() > 0)
                expected += RT(part.toInt());
            else
                expected += part;
        }
        // Warnings that name both a table side and a lookup, such as "bins+314+L1", end in " !!";
        // those of two parts do not.
        if (parts.size() == 3)
            expected += QStringLiteral(" !!");
        QCOMPARE(m_program->dialogs().texts(), QStringList{expected});
        QCOMPARE(m_program->dialogs().shown[0].caption, RT(222));
        QCOMPARE(int(dialog.focus), focus);
        QCOMPARE(dialog.focusRow, focusRow);
    }

    void cancelClearsEveryLookup()
    {
        Records& r = m_program->run().records();
        LINKED(QStringLiteral("sqlite"));
        // Three lookups are filled although init() defines two, so cancelling must also clear one
        // that is not in use.
        for (int n = 1; n <= 3; ++n) {
            r.lookup[n].TableName = QStringLiteral("t%1").arg(n);
            r.lookup[n].TableNo = n;
            r.lookup[n].SelectList = QStringLiteral("Select *");
            r.lookup[n].MappingField[1] = QStringLiteral("kept");
        }
        DatabaseMappingSource source(linked, endWith);
        MapLookupFile dialog(r, m_program->dialogs(), source, m_program->run().taskProgress());
        dialog.Form_Load();
        dialog.cmdCancel_Click();
        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(r.lookup[n].TableName, QString());
            QCOMPARE(r.lookup[n].TableNo, 0);
            QCOMPARE(r.lookup[n].SelectList, QString());
            // Cancelling clears the table's name, number and select list, but the column names
            // stay behind. They are therefore no sign that a lookup is mapped.
            QCOMPARE(r.lookup[n].MappingField[1], QStringLiteral("kept"));
        }
    }

    // The Data Link command with the mapping dialog answered: the database becomes the working one.
    void dataLinkCommand_data()
    {
        engines();
    }
    void dataLinkCommand()
    {
        QFETCH(QString, engine);
        Records& r = m_program->run().records();
        LINKED(engine);
        // LINKED has just set the string; emptying it proves that the value checked at the end was
        // put there by the command.
        r.atf.ConnectionString.clear();
        installMapLookupFileDialog();
        m_program->dialogs().setDialogHandler(QStringLiteral("DataLinkDialog"), [linked](ModalDialog& d) {
            dynamic_cast<DataLinkDialog&>(d).connectionString = linked;
            return true;
        });
        // The handler plays the user and does not call Form_Load(), so it relies on the window
        // being loaded already. It returns the result of OK, so a refused mapping ends like a
        // closed window.
        m_program->dialogs().setDialogHandler(QStringLiteral("frmMapLookupFile"), [](ModalDialog& d) {
            auto& dialog = dynamic_cast<MapLookupFile&>(d);
            mapFirstLookup(dialog);
            dialog.cboLookup_Click(1);
            dialog.selectTable(QStringLiteral("bins"));
            return dialog.cmdOK_Click();
        });
        mnuFileDataLink_Click();
        // The order matters: the mapping window can only offer tables once the database has been
        // chosen.
        QCOMPARE(m_program->dialogs().dialogsShown, (QStringList{"DataLinkDialog", "frmMapLookupFile"}));
        QVERIFY(r.atf.DataLink);
        QCOMPARE(r.atf.DatabaseType, 2);
        QCOMPARE(r.atf.ConnectionString, linked);
        QCOMPARE(m_program->manager().listDB, (QStringList{"articles", "bins"}));
        // The values come in the order of the mapping, with the date first, and not in that of the
        // table's columns.
        QCOMPARE(tableRows(linked, RFManager::statementFor(r, 1, QStringLiteral("articles"))),
                 QStringList{"2024/03/05|A1|Bolt|3"});
    }

    // Closing the window without OK leaves no half mapping behind.
    // A database that does not open is handed to the source's sink under the dialog's procedure
    // that asked, and nothing is logged by the source itself.
    void failingDatabaseGoesToTheSink_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::newRow("the tables") << "Form_Load";
        QTest::newRow("a table's columns") << "cboTable_Click";
        QTest::newRow("the name quote") << "cmdOK_Click";
    }
    void failingDatabaseGoesToTheSink()
    {
        QFETCH(QString, procedure);
        QList<ProcedureFailure> failures;
        // SQLite creates a missing file but not a missing folder, so opening this path fails.
        DatabaseMappingSource source(QStringLiteral("Provider=SQLite;Data Source=")
                                         + m_program->path(QStringLiteral("missing/linked.db")),
                                     [&failures](const ProcedureFailure& failure) { failures.append(failure); });
        // The source is called without a window, yet each call reports its failure under the
        // handler that would have asked: tables() under Form_Load, columns() under cboTable_Click,
        // nameQuote() under cmdOK_Click.
        if (procedure == QLatin1String("Form_Load"))
            QVERIFY(source.tables().isEmpty());
        else if (procedure == QLatin1String("cboTable_Click"))
            QVERIFY(source.columns(QStringLiteral("articles")).isEmpty());
        else
            source.nameQuote();
        // One call gives one failure and an empty answer; it must not report again on the way out.
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].module(), QStringLiteral("frmMapLookupFile"));
        QCOMPARE(failures[0].procedure(), procedure);
        QVERIFY(!failures[0].description().isEmpty());
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("Error.lst"))));
    }

    void closingWithoutOkDropsTheMapping()
    {
        Records& r = m_program->run().records();
        LINKED(QStringLiteral("sqlite"));
        // Lookup 2 holds a complete mapping before the window opens, so the clearing has something
        // to remove.
        r.lookup[2].TableName = QStringLiteral("bins");
        r.lookup[2].TableNo = 2;
        r.lookup[2].SelectList = QStringLiteral("Select [bin]");
        // Returning false stands for a window closed without OK.
        m_program->dialogs().setDialogHandler(QStringLiteral("frmMapLookupFile"), [](ModalDialog&) { return false; });
        ShowMapLookupFile();
        QCOMPARE(r.lookup[2].TableName, QString());
        QCOMPARE(r.lookup[2].SelectList, QString());
    }
};

// The windows are driven as plain objects, so the test runs without a GUI. The .moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestMapLookup)
#include "TestMapLookup.moc"
