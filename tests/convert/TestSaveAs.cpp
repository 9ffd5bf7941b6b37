/*
 * Saves the table shown by the manager as a text file or as a database copy and compares what
 * lands on disk. The cases go from the parts to the whole: first how a line is padded or
 * delimited, how wide a column is and what the text dialog proposes and accepts, then the complete
 * Save As command. convertItems() must run before saveAs() in the converted cases, as it gives the
 * manager its table; the PostgreSQL case sets up a linked table by hand instead. File names are
 * queued and dialog handlers installed before the command that asks for them.
 */
#include "ConvertTestSupport.h"

#include "app/ConvertTextCommand.h"
#include "app/Program.h"
#include "database/ConvertText.h"
#include "database/DbTestSupport.h"
#include "database/RFManager.h"
#include "app/SaveDatabaseAsCommand.h"
#include "database/SaveDatabaseAs.h"
#include "database/TextFieldProperties.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace ConvertTest;

class TestSaveAs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestProgram> m_program;

    // A reference into the current program, so what a case assigns here is what the dialog and the
    // export then read. A new program in init() brings fresh settings.
    TextExportSettings& textExport() { return m_program->run().textExport(); }

    // Converts rows into lookup 1 of layout, so that the manager window shows the table "items".
    void convertItems(const Layout& layout, const QByteArray& bytes)
    {
        // The layout has to be in place before the conversion, which cuts the file into fields by
        // it. The table is called "items" after the file.
        defineLookup(m_program->run().records(), 1, layout);
        const QString path = m_program->path(QStringLiteral("items.txt"));
        writeBytes(path, bytes);
        m_program->dialogs().fileNames.enqueue(path);
        mnuFileConvertDB_Click(1);
        // In a helper a failed QVERIFY only leaves the helper: the case is marked as failed but
        // its next lines still run.
        QVERIFY(m_program->mainWindow().menu(Menu::mnuFileConvertDB1).checked);
        // Drops what the conversion recorded, so that a case sees only the messages and dialogs of
        // Save As.
        m_program->dialogs().clear();
    }

    // Saves through the Save As dialog; names are the paths the dialog returns in turn.
    void saveAs(const QStringList& names)
    {
        // The names are used one after the other: a refused name makes the dialog ask again and
        // take the next, and an empty one cancels.
        for (const QString& name : names)
            m_program->dialogs().fileNames.enqueue(name);
        mnuFileSaveAs_Click();
    }

    QStringList fileLines(const QString& path)
    {
        QFile file(path);
        // Markers are returned in place of lines, so a missing or cut off file shows its reason in
        // the failed comparison.
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        QByteArray bytes = file.readAll();
        if (!bytes.endsWith("\r\n"))
            return {QStringLiteral("<no final CR LF>")};
        // The last line end is removed before splitting, or a file of two lines would give a
        // third, empty one.
        bytes.chop(2);
        return QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    }

    void answerTextDialog(std::function<void(TextFieldProperties&)> edit)
    {
        // The edit is captured by value, because the handler runs later, when this function has
        // already returned.
        m_program->dialogs().setDialogHandler(QStringLiteral("frmTextFieldProperties"), [edit](ModalDialog& d) {
            auto& dialog = dynamic_cast<TextFieldProperties&>(d);
            edit(dialog);
            return dialog.cmdOK_Click();
        });
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
    }
    void cleanup()
    {
        // The manager is reached through the program, so it is reset while the program still
        // exists.
        m_program->manager().reset();
        m_program.reset();
    }

    void appendValue_data()
    {
        QTest::addColumn<int>("delimiter");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("trim");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QString>("line");

        // Delimiter 0 means fixed width. The alignments are 0 for blanks after the value, 1 for
        // blanks before, 2 for zeros after and 3 for zeros before.
        const QList<int> six{6};
        QTest::newRow("zeros before") << 0 << 3 << 0 << QStringList{"42"} << six << "000042";
        QTest::newRow("zeros after") << 0 << 2 << 0 << QStringList{"42"} << six << "420000";
        QTest::newRow("blanks before") << 0 << 1 << 0 << QStringList{"42"} << six << "    42";
        QTest::newRow("blanks after") << 0 << 0 << 0 << QStringList{"42"} << six << "42    ";
        // The value of 8 characters is not cut to its width of 6, so X, padded to 2, starts at
        // position 9 instead of 7.
        QTest::newRow("a longer value is written whole and shifts the next")
            << 0 << 0 << 0 << QStringList{"ABCDEFGH", "X"} << QList<int>{6, 2} << "ABCDEFGHX ";
        // The empty value fills its width of 3 with zeros, and the 1 follows directly: 000 and 1.
        QTest::newRow("a null value is all padding")
            << 0 << 3 << 0 << QStringList{"", "1"} << QList<int>{3, 1} << "0001";
        QTest::newRow("widths above 100 count as 100")
            << 0 << 3 << 0 << QStringList{QString(100, 'v')} << QList<int>{100} << QString(100, 'v');
        // With a delimiter the widths of 6 add no padding; only the value's own trailing blanks
        // matter, and trimming removes them.
        QTest::newRow("delimited, trimmed") << 44 << 0 << 1 << QStringList{"ABC  ", "7"} << QList<int>{6, 6} << "ABC,7";
        QTest::newRow("delimited, not trimmed")
            << 44 << 0 << 0 << QStringList{"ABC  ", "7"} << QList<int>{6, 6} << "ABC  ,7";
        // 59 is the semicolon. The value is neither quoted nor changed, so the line of two values
        // looks like one of three.
        QTest::newRow("delimiter inside a value is kept") << 59 << 0 << 0 << QStringList{"a;b", "c"} << six << "a;b;c";
    }
    void appendValue()
    {
        QFETCH(int, delimiter);
        QFETCH(int, alignment);
        QFETCH(int, trim);
        QFETCH(QStringList, values);
        QFETCH(QList<int>, widths);
        QFETCH(QString, line);
        textExport() = {delimiter, alignment, trim};
        QString built;
        // value(i) gives 0 beyond the end of the list, which the last row needs with its two
        // values and one width. The flag marks the last value, after which no delimiter is
        // written.
        for (int i = 0; i < values.size(); ++i)
            SaveAsText::appendValue(built, values[i], widths.value(i), i == values.size() - 1, textExport());
        QCOMPARE(built, line);
    }

    void doubleByteCharactersCountTwo()
    {
        // The language decides how characters are counted; with Japanese set, each of these three
        // counts as two.
        m_program->run().language().setName(QStringLiteral("Japanese"));
        const QString three = QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
        QString line;
        // Three characters fill a width of 6 exactly, so nothing is added. In a width of 8 below,
        // two blanks are.
        SaveAsText::appendValue(line, three, 6, true, textExport());
        QCOMPARE(line, three);
        line.clear();
        SaveAsText::appendValue(line, three, 8, true, textExport());
        QCOMPARE(line, three + QStringLiteral("  "));
    }

    void columnWidths()
    {
        Records& r = m_program->run().records();
        // The width of 120 is there to show the limit: columnWidth() gives 100 for it.
        defineLookup(r, 1, {{{"Code", 6, 0}, {"Name", 120, 0}}, 44, 1, 2});
        LookupProperty& p = r.lookup[1];
        p.MappingField[1] = QStringLiteral("item_code");
        p.DateField = QStringLiteral("day");
        QCOMPARE(SaveAsText::columnWidth(r, 1, QStringLiteral("Code")), 6);
        QCOMPARE(SaveAsText::columnWidth(r, 1, QStringLiteral("Name")), 100);
        // These two columns are not fields of the layout. They go by their resource texts, and
        // their widths come from the layout's date and time numbers, 1 and 2.
        QCOMPARE(SaveAsText::columnWidth(r, 1, RT(1)), 10);
        QCOMPARE(SaveAsText::columnWidth(r, 1, RT(2)), 5);
        // Without a data link the mapped name is unknown, and an unknown column has width 0.
        QCOMPARE(SaveAsText::columnWidth(r, 1, QStringLiteral("item_code")), 0);
        r.atf.DataLink = true;
        // With a data link the columns carry the table's names: item_code leads to the field Code
        // and its 6, "day" to the date, and the field's own name is no longer found.
        QCOMPARE(SaveAsText::columnWidth(r, 1, QStringLiteral("item_code")), 6);
        QCOMPARE(SaveAsText::columnWidth(r, 1, QStringLiteral("day")), 10);
        QCOMPARE(SaveAsText::columnWidth(r, 1, QStringLiteral("Code")), 0);
    }

    // The dialog proposes the lookups' own layout.
    void textDialogProposal_data()
    {
        QTest::addColumn<QList<int>>("delimiters");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("delimiterEnabled");
        QTest::addColumn<int>("storedDelimiter");
        // The list holds each delimiter once, in the order of the lookups, even when the repeated
        // one does not follow directly. The first becomes the proposal.
        QTest::newRow("44, 59, 44") << QList<int>{44, 59, 44} << QStringList{"44", "59"} << 1 << true << 44;
        QTest::newRow("44, 44, 59") << QList<int>{44, 44, 59} << QStringList{"44", "59"} << 1 << true << 44;
        // One delimited lookup is enough to propose option 1, delimited text; the 0 of the other
        // is not offered as a delimiter.
        QTest::newRow("59 then fixed") << QList<int>{59, 0} << QStringList{"59"} << 1 << true << 59;
        // With fixed widths alone the box still shows 44, but it is disabled and the stored
        // delimiter is 0.
        QTest::newRow("fixed widths only") << QList<int>{0, 0} << QStringList{"44"} << 0 << false << 0;
    }
    void textDialogProposal()
    {
        QFETCH(QList<int>, delimiters);
        QFETCH(QStringList, offered);
        QFETCH(int, option);
        QFETCH(bool, delimiterEnabled);
        QFETCH(int, storedDelimiter);
        // Lookups are numbered from 1 while the list starts at 0, hence n - 1.
        for (int n = 1; n <= delimiters.size(); ++n)
            defineLookup(m_program->run().records(), n, {{{"F", 3, 0}}, delimiters[n - 1]});
        // Differs from what the dialog would set, so overwritten values can be told from kept
        // ones.
        textExport() = {9, 2, 1};
        TextFieldProperties dialog(m_program->run().records(), m_program->run().dialogs(), textExport());
        dialog.Form_Load();
        QCOMPARE(dialog.cboDelimiter, offered);
        QCOMPARE(dialog.cboDelimiterText, offered.first());
        QCOMPARE(dialog.optField, option);
        QCOMPARE(dialog.cboDelimiterEnabled, delimiterEnabled);
        QCOMPARE(dialog.cboFixedEnabled, option == 0);
        QCOMPARE(dialog.chkDelSpaceEnabled, option == 1);
        QCOMPARE(dialog.cboFixed, (QStringList{RT(325), RT(326), RT(327), RT(328)}));
        // The first alignment is shown even when, as with option 1 here, the stored one is still
        // 2.
        QCOMPARE(dialog.cboFixedIndex, 0);
        // Starting from delimiter 9, alignment 2 and trimming 1, a proposal with a comma leaves
        // 44, 2 and 0, and one with fixed width leaves 0, 0 and 1.
        QCOMPARE(textExport().TextExportDelimiter, storedDelimiter);
        // Delimited keeps the alignment last set; fixed width resets it and keeps the trimming.
        QCOMPARE(textExport().TextExportAlignment, option == 1 ? 2 : 0);
        QCOMPARE(textExport().TextExportTrimSpaces, option == 1 ? 0 : 1);
    }

    void textDialogEntries_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("warning"); // empty: accepted
        QTest::addColumn<int>("delimiter");
        QTest::addColumn<int>("alignment");
        // Both warnings begin alike and differ in the last text: one for a number out of range,
        // one for an entry that is not made of digits.
        const QString range = RT(330) + RT(199) + RT(331);
        const QString digits = RT(330) + RT(199) + RT(213);
        QTest::newRow("delimiter 59") << 1 << "59" << QString() << 59 << 1;
        // A refused entry changes nothing: 44 is still the delimiter that Form_Load() took from
        // the lookup.
        QTest::newRow("delimiter 300 out of range") << 1 << "300" << range << 44 << 1;
        QTest::newRow("delimiter -1 out of range") << 1 << "-1" << range << 44 << 1;
        QTest::newRow("delimiter 4A not digits") << 1 << "4A" << digits << 44 << 1;
        QTest::newRow("empty delimiter refused") << 1 << "" << digits << 44 << 1;
        // 0 is a valid entry in the delimiter box and ends in fixed width, without the alignment
        // being chosen anew.
        QTest::newRow("delimiter 0 is fixed width with the last alignment") << 1 << "0" << QString() << 0 << 1;
        // The delimiter stays 44 although fixed width was clicked, so the click alone does not
        // store it; an accepted OK does.
        QTest::newRow("alignment typed that is none of the four") << 0 << "centre" << RT(329) + RT(199) << 44 << 1;
        // The "#" marks an entry picked from the list by its index instead of typed.
        QTest::newRow("alignment 3 chosen") << 0 << "#3" << QString() << 0 << 3;
    }
    void textDialogEntries()
    {
        QFETCH(int, option);
        QFETCH(QString, entry);
        QFETCH(QString, warning);
        QFETCH(int, delimiter);
        QFETCH(int, alignment);
        defineLookup(m_program->run().records(), 1, {{{"F", 3, 0}}, 44});
        TextFieldProperties dialog(m_program->run().records(), m_program->run().dialogs(), textExport());
        dialog.Form_Load();
        // Set after loading to a value that is neither the reset 0 nor the 3 one row selects, so a
        // kept alignment can be recognised.
        textExport().TextExportAlignment = 1;
        dialog.optField_Click(option);
        if (option == 1)
            dialog.typeDelimiter(entry);
        else if (entry.startsWith(QLatin1Char('#')))
            dialog.selectFixed(entry.mid(1).toInt());
        else
            dialog.typeFixed(entry);
        // OK closes the window only when it accepts. A refusal gives exactly one message and
        // leaves the focus on the box with the bad entry.
        QCOMPARE(dialog.cmdOK_Click(), warning.isEmpty());
        QCOMPARE(dialog.closed, warning.isEmpty());
        QCOMPARE(m_program->dialogs().texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        if (!warning.isEmpty())
            QCOMPARE(dialog.focus,
                     option == 1 ? TextFieldProperties::Focus::cboDelimiter : TextFieldProperties::Focus::cboFixed);
        QCOMPARE(textExport().TextExportDelimiter, delimiter);
        QCOMPARE(textExport().TextExportAlignment, alignment);
    }

    void textExportFollowsTheSortOrder()
    {
        convertItems(itemsLayout(), "A1,Bolt  ,3,1.5\r\nA2,Nut,12,0.25\r\nA3,Washer,7,2\r\n");
        // Sorting by a number shows that Qty is an integer in the table: 12, 7, 3. Sorted as text,
        // 7 would come first.
        m_program->run().records().lookup[1].SortOrder = QStringLiteral("[Qty] DESC");
        // Trimming takes the two blanks behind "Bolt" out of the file.
        answerTextDialog([](TextFieldProperties& d) { d.chkDelSpace = true; });
        const QString path = m_program->path(QStringLiteral("out.txt"));
        saveAs({path});
        QCOMPARE(m_program->dialogs().dialogsShown, QStringList{"frmTextFieldProperties"});
        QCOMPARE(fileLines(path), (QStringList{"A2,Nut,12,0.25", "A3,Washer,7,2", "A1,Bolt,3,1.5"}));
        // The manager shows the same table again, on its first record.
        QCOMPARE(m_program->manager().listIndex, 0);
        QVERIFY(m_program->manager().recordset().isOpen());
        // Positions count from 1, so this is the first record; the list index above counts from 0.
        QCOMPARE(m_program->manager().recordset().absolutePosition(), 1);
        QCOMPARE(m_program->run().records().CurrentLookup, 1);
        QCOMPARE(m_program->mainWindow().progressValue, m_program->mainWindow().progressMaximum);
        QVERIFY(!m_program->mainWindow().progressVisible);
    }

    // Cancel still writes, in the layout proposed: fixed width with blanks after each value.
    void textExportCancelledWritesTheProposal()
    {
        // Qty is an integer field, so 00012 is stored as 12 and written back as 12 with three
        // blanks to fill its width of 5.
        convertItems({{{"Code", 4, 0}, {"Qty", 5, 1}}, 0}, "A1  00012\r\nB2  7    \r\n");
        const QString path = m_program->path(QStringLiteral("fixed.TXT"));
        // No handler is installed for the text dialog, which counts as cancelling it. The ending
        // .TXT is recognised in capitals as well.
        saveAs({path});
        QCOMPARE(fileLines(path), (QStringList{"A1  12   ", "B2  7    "}));
    }

    void theProgramsDatabaseNameIsRefusedAnywhere()
    {
        convertItems(itemsLayout(), "A1,Bolt,3,1.5\r\n");
        QDir(m_program->dir()).mkpath(QStringLiteral("elsewhere"));
        // Three answers in turn: the reserved name in another folder, an ending that is neither of
        // the two offered, and an empty name to cancel.
        saveAs({m_program->path(QStringLiteral("elsewhere/dbf.MDB")), m_program->path(QStringLiteral("out.csv")),
                QString()});
        // Only the reserved name is answered with a message; out.csv makes the dialog ask again
        // silently, which is why three questions are counted.
        QCOMPARE(m_program->dialogs().texts(), QStringList{QStringLiteral("dbf.MDB") + RT(317)});
        QCOMPARE(m_program->dialogs().shown[0].caption, RT(316));
        QCOMPARE(m_program->dialogs().filesAsked.size(), 3);
        QVERIFY(m_program->dialogs().filesAsked[0].save);
        QCOMPARE(m_program->dialogs().filesAsked[0].title, RT(316));
        QCOMPARE(m_program->dialogs().filesAsked[0].filter,
                 QStringLiteral("Access (.MDB)|*.MDB|Text Files(.TXT)|*.TXT"));
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("elsewhere/dbf.MDB"))));
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("out.csv"))));
    }

    // A place the file cannot be written to is warned about and the dialog asks again.
    void aPathThatCannotBeWrittenAsksAgain()
    {
        convertItems(itemsLayout(), "A1,Bolt,3,1.5\r\n");
        QString target;
        QDir(m_program->dir()).mkpath(QStringLiteral("locked"));
        const QString locked = m_program->path(QStringLiteral("locked"));
        if (::geteuid() != 0) {
            // Without write permission on the folder no new file can be created in it.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
            target = locked + QStringLiteral("/out.txt");
        } else {
            // Permissions do not stop root; /proc takes no new files from anybody.
            target = QStringLiteral("/proc/ferrolink-save-test.txt");
        }
        const QString good = m_program->path(QStringLiteral("good.txt"));
        saveAs({target, good});
        // The owner gets the right to write back, so the folder can be removed afterwards.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The message names the file without its folder, and the second name is then saved as
        // usual.
        QCOMPARE(m_program->dialogs().texts(), QStringList{QFileInfo(target).fileName() + RT(317)});
        QCOMPARE(fileLines(good), QStringList{"A1,Bolt,3,1.5"});
    }

    void anExistingFileIsReplaced()
    {
        convertItems(itemsLayout(), "A1,Bolt,3,1.5\r\n");
        const QString path = m_program->path(QStringLiteral("out.txt"));
        // Longer than the new content on purpose: if the file were written over without being cut,
        // the old tail would remain.
        writeBytes(path, "old content that is longer than the new one\r\n");
        saveAs({path});
        QCOMPARE(fileLines(path), QStringList{"A1,Bolt,3,1.5"});
    }

    void databaseCopyHoldsTheSortedTable()
    {
        convertItems(itemsLayout(), "A1,Bolt,3,1.5\r\nA2,Nut,12,0.25\r\nA3,Washer,7,2\r\n");
        m_program->run().records().lookup[1].SortOrder = QStringLiteral("[Name] DESC");
        // A quote in the folder's name must not end the file's name in the statement.
        QDir(m_program->dir()).mkpath(QStringLiteral("it's here"));
        const QString path = m_program->path(QStringLiteral("it's here/copy.mdb"));
        // The copy is an SQLite database in spite of its ending .mdb, as the connection string
        // below shows.
        saveAs({path});
        QCOMPARE(m_program->dialogs().texts(), QStringList());
        const QString copy = QStringLiteral("Provider=SQLite;Data Source=") + path;
        // The query has no order of its own, so the rows come as they were inserted, which shows
        // that the copy was filled in the sort order.
        QCOMPARE(tableRows(copy, QStringLiteral("Select * From [items]")),
                 (QStringList{"A3|Washer|7|2", "A2|Nut|12|0.25", "A1|Bolt|3|1.5"}));
        Connection connection;
        connection.open(copy);
        QStringList tables;
        for (const SchemaRow& row : connection.openSchemaTables()) {
            // The schema also lists other kinds of entries; only real tables count, and the copy
            // must hold just the one saved.
            if (row.TABLE_TYPE == QLatin1String("TABLE"))
                tables << row.TABLE_NAME;
        }
        QCOMPARE(tables, QStringList{"items"});
        QCOMPARE(m_program->manager().listIndex, 0);
    }

    // A linked server database: the copy and the text come from its mapped columns.
    void linkedPostgreSqlTable()
    {
        Records& r = m_program->run().records();
        QString why;
        const auto env = DbTest::pgEnv(&why);
        if (env.isEmpty()) {
            if (DbTest::pgRequired())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        const QString name = DbTest::createPgDatabase(env);
        const QString pg = DbTest::pgConnectionString(env, name);
        {
            Connection c;
            c.open(pg);
            // Names with blanks have to be quoted all the way to the server. The label is left
            // unmapped and must not appear in the text or in the copy.
            c.execute(QStringLiteral(
                "CREATE TABLE [stock items] ([item code] VARCHAR(8), [label] VARCHAR(20), [on hand] INTEGER)"));
            // Inserted against the sort order, so the order of the saved rows can only come from
            // SortOrder.
            c.execute(QStringLiteral("INSERT INTO [stock items] VALUES ('B2', 'Nut', 12), ('A1', 'Bolt', 3)"));
        }
        defineLookup(r, 1, {{{"Code", 6, 0}, {"Qty", 5, 1}}, 0});
        LookupProperty& p = r.lookup[1];
        // The mapping is entered by hand, in the form the mapping window would store: a bracketed
        // select list and plain field names.
        p.TableName = QStringLiteral("stock items");
        p.SelectList = QStringLiteral("Select [item code], [on hand]");
        p.MappingField[1] = QStringLiteral("item code");
        p.MappingField[2] = QStringLiteral("on hand");
        p.SortOrder = QStringLiteral("[item code]");
        r.atf.ConnectionString = pg;
        r.atf.DataLink = true;
        // Runs after the connection string, the mapping and the DataLink flag are set, because the
        // manager opens its table from them.
        InitialRFManagerComponents(m_program->manager());

        const QString text = m_program->path(QStringLiteral("linked.txt"));
        // Alignment 3 puts zeros before each value: A1 in 6 gives 0000A1, and 3 in 5 gives 00003.
        answerTextDialog([](TextFieldProperties& d) { d.selectFixed(3); });
        saveAs({text});
        QCOMPARE(fileLines(text), (QStringList{"0000A100003", "0000B200012"}));

        const QString mdb = m_program->path(QStringLiteral("linked.mdb"));
        saveAs({mdb});
        QCOMPARE(tableRows(QStringLiteral("Provider=SQLite;Data Source=") + mdb,
                           QStringLiteral("Select * From [stock items]")),
                 (QStringList{"A1|3", "B2|12"}));
        // The manager's session on the server must end first, since PostgreSQL does not drop a
        // database that is in use.
        m_program->manager().reset();
        DbTest::dropPgDatabase(env, name);
    }
};

// Needs no GUI, as the dialogs are answered by queued names and handlers.
QTEST_GUILESS_MAIN(TestSaveAs)
#include "TestSaveAs.moc"
