// The add, edit, delete, find and sort dialogs' models on the manager's record set over a real
// SQLite file: the rows, the checks in order, what is written, and the table they come back to.

#include "RequestFixture.h"
#include "StandOn.h"

#include "app/DesktopCommands.h"
#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "reading/DateTimeStamps.h"
#include "records/FindSortDialogs.h"
#include "records/RecordDialogs.h"
#include "records/RecordFields.h"
#include "requests/RequestGate.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Where the record set stands: "BOF", "EOF" or the key of the current record.
QString where(RecordSet& rs)
{
    // BOF is tested before EOF, so if a record set reported both, the answer would be "BOF". Both
    // are ruled out before the value is read, because past either end there is no current record
    // to read a key from.
    if (rs.isBOF())
        return QStringLiteral("BOF");
    if (rs.isEOF())
        return QStringLiteral("EOF");
    return rs.value(QStringLiteral("Code")).toString();
}

// The boxes of a valid new item, row by row (items: Code, Name, Qty, Price, Big, Flag, Tag, Date, Time).
const QStringList newItem = {"3001", "SCREW", "12", "0.5", "7", "1", "EF", "2026/12/16", "17:20:00"};

// A warning written with "%n" for resource text n and " " between parts; "%n@a@b" fills the text's
// %1 and %2 with a and b.
QString withTexts(const QString& pattern)
{
    // The blanks only separate the parts and are dropped. "Qty%358 3%359" gives the parts
    // "Qty%358" and "3%359", so the result is "Qty", resource text 358, "3" and resource text 359
    // with nothing added between them.
    QString result;
    for (const QString& part : pattern.split(QLatin1Char(' '))) {
        // A part without "%" is literal text and is kept whole.
        const qsizetype mark = part.indexOf(QLatin1Char('%'));
        if (mark < 0) {
            result += part;
            continue;
        }
        result += part.left(mark);
        // Several texts may follow one another in a part. "Price%199%471" leaves "Price" in front
        // of the mark, and the rest splits into "199" and "471", which become two resource texts
        // in that order.
        const QStringList texts = part.mid(mark + 1).split(QLatin1Char('%'));
        for (const QString& n : texts) {
            const QStringList args = n.split(QLatin1Char('@'));
            bool number = false;
            // The piece before the first "@" is the resource number. If it is not a number the
            // whole piece is kept as literal text, without the "%" that stood before it.
            const int t = args.first().toInt(&number);
            if (!number) {
                result += n;
                continue;
            }
            // QString::arg fills the lowest place marker still left, so the arguments must stand
            // in the order of %1 and %2. For "470@-2147483648@2147483647" the loop starts at 1,
            // puts the lower limit in %1 and then the upper one in %2.
            QString text = RT(t);
            for (qsizetype a = 1; a < args.size(); ++a)
                text = text.arg(args.at(a));
            result += text;
        }
    }
    return result;
}

} // namespace

// Drives the dialog models directly, without windows. Qt Test runs init() before and cleanup()
// after every data row, so each row gets a fresh fixture with its own database, and nothing a row
// writes reaches the next one. A slot ending in _data supplies the rows for the slot of the same
// name. The private functions outside the slots section are helpers and are not run as tests.
// Messages go to the scripted dialogs, where the tests read them back and queue the answers to
// questions.
class TestRecordDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;

    // These three look the object up through the fixture on each call, since init() builds a new
    // fixture for every data row. Rows and boxes of the dialogs count from 1 in these tests, while
    // the field lists of the find and sort dialogs count from 0.
    ScriptedDialogs& seam() { return m_fixture->program().dialogs(); }
    Records& templateRecords() { return m_fixture->program().run().records(); }
    RecordSet& rs() { return m_fixture->program().manager().recordset(); }

    // Counts every update of items, and those that set Qty, in a table of their own.
    void countUpdates()
    {
        // SQLite runs these triggers once per changed row, so a statement that touches four items
        // leaves four 'row' entries. The second trigger fires when the UPDATE names Qty in its SET
        // list, even if the value stays the same. The counts therefore tell which columns a
        // statement named, and not just whether a value differs afterwards.
        m_fixture->execute(QStringLiteral("CREATE TABLE [writes] ([what] TEXT)"));
        m_fixture->execute(QStringLiteral("CREATE TRIGGER [anyUpdate] AFTER UPDATE ON [items] "
                                          "BEGIN INSERT INTO [writes] VALUES ('row'); END"));
        // An update that sets Qty fires both triggers and leaves one 'row' and one 'Qty' entry per
        // record. A changed name leaves just the 'row' entry.
        m_fixture->execute(QStringLiteral("CREATE TRIGGER [qtyUpdate] AFTER UPDATE OF [Qty] ON [items] "
                                          "BEGIN INSERT INTO [writes] VALUES ('Qty'); END"));
    }

    qint64 writes(const QString& what)
    {
        // Reads through its own connection, so the manager's record set neither moves nor lends
        // its uncommitted state to the count.
        Connection c;
        c.open(templateRecords().atf.ConnectionString);
        RecordSet count;
        count.open(QStringLiteral("Select * From [writes]"), c);
        // The comparison yields 0 or 1, so the sum is the number of entries equal to the given
        // text. With no entries the loop does not run and the count is 0.
        qint64 n = 0;
        for (qint64 r = 0; r < count.recordCount(); ++r)
            n += count.rowAt(r).value(0).toString() == what;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: the database is created before the manager opens it, and lookup 1 can
        // be shown once the manager is open.
        m_fixture = std::make_unique<RequestFixture>();
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        // A fixed clock makes the date and time the add dialog fills in predictable. They equal
        // the last two values of newItem, 2026/12/16 and 17:20:00.
        setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(17, 20, 0)); });
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
        // Forgets whatever the setup itself showed, so the tests can compare the whole list of
        // messages and not just its end.
        seam().clear();
    }

    void cleanup()
    {
        // The setting is not part of the fixture and would outlast it. Resetting it here also
        // covers a test that turned it on and then left early at a failed check.
        TextCodec::setJapanese(false);
        m_fixture.reset();
    }

    void rowKinds_data()
    {
        // The last column spells the expected rows in order: "date" and "time" for those two
        // kinds, and a number for a data field, counted without the date and time. "date 1 2 3
        // time" is thus a date row, data fields 1 to 3 and a time row.
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("time");
        QTest::addColumn<bool>("dataLink");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("kinds");
        const QStringList first = {"Date", "Time", "A", "B", "C"};
        const QStringList last = {"A", "B", "C", "Date", "Time"};
        // The cases take the edges of the settings. Dates 7 and 12 and times 5 and 8 expect the
        // field in front, while dates 1 and 6 and times 1 and 4 expect it at the end. The two
        // settings work independently, as the mixed row with date 7 and time 1 shows.
        QTest::newRow("date 7 and time 5: both first") << 7 << 5 << false << first << "date time 1 2 3";
        QTest::newRow("date 12 and time 8: both first") << 12 << 8 << false << first << "date time 1 2 3";
        QTest::newRow("date 1 and time 1: both last") << 1 << 1 << false << last << "1 2 3 date time";
        QTest::newRow("date 6 and time 4: both last") << 6 << 4 << false << last << "1 2 3 date time";
        QTest::newRow("date first, time last")
            << 7 << 1 << false << QStringList{"Date", "A", "B", "C", "Time"} << "date 1 2 3 time";
        QTest::newRow("time first, no date") << 0 << 5 << false << QStringList{"Time", "A", "B", "C"} << "time 1 2 3";
        // With a data link the date and time are recognised by the names set in DateField and
        // TimeField, here "Day" and "Clock", instead of "Date" and "Time".
        QTest::newRow("linked names") << 7 << 5 << true << QStringList{"Day", "Clock", "A", "B", "C"}
                                      << "date time 1 2 3";
        // Without a data link the names "Day" and "Clock" mean nothing special, so they count on
        // as data fields 4 and 5 although a date and a time are set.
        QTest::newRow("converted names are not the linked ones")
            << 1 << 1 << false << QStringList{"A", "B", "C", "Day", "Clock"} << "1 2 3 4 5";
    }

    void rowKinds()
    {
        QFETCH(int, date);
        QFETCH(int, time);
        QFETCH(bool, dataLink);
        QFETCH(QStringList, fields);
        QFETCH(QString, kinds);
        LookupProperty& lp = templateRecords().lookup[3];
        // Clears what the fixture put into this lookup, so that the description depends on the
        // values set below alone.
        lp.reset();
        lp.Date = date;
        lp.Time = time;
        lp.DateLength = 10;
        lp.TimeLength = 8;
        lp.DateField = QStringLiteral("Day");
        lp.TimeField = QStringLiteral("Clock");
        // The width of field n is n, so comparing a row's width with its field number proves that
        // the width was taken from the right entry. A description shifted by one would fail at the
        // first data field. The date and time rows take their widths, 10 and 8, from their own
        // settings.
        lp.Length = {0, 1, 2, 3, 4, 5, 0, 0, 0};
        templateRecords().atf.DataLink = dataLink;
        QStringList got;
        const QVector<RecordFields::Row> rows = RecordFields::describe(templateRecords(), 3, fields);
        for (const RecordFields::Row& row : rows) {
            if (row.kind == RecordFields::Kind::Date) {
                got << QStringLiteral("date");
                QCOMPARE(row.width, 10);
            } else if (row.kind == RecordFields::Kind::Time) {
                got << QStringLiteral("time");
                QCOMPARE(row.width, 8);
            } else {
                got << QString::number(row.field);
                QCOMPARE(row.width, row.field);
            }
        }
        QCOMPARE(got.join(QLatin1Char(' ')), kinds);
    }

    void rowsOutsideTheDescription_data()
    {
        QTest::addColumn<QStringList>("fields");
        // Each row goes past one limit. The first has eleven names and exceeds the ten rows a
        // dialog can have. The second has nine names, which would fit in ten rows, but none is a
        // date or time, so the last would be a ninth data field.
        QTest::newRow("more than ten fields") << QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
        QTest::newRow("a ninth data field") << QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    }

    void rowsOutsideTheDescription()
    {
        QFETCH(QStringList, fields);
        // Too many fields must end in a Failure and not in a shortened description, which would
        // leave a column without a box.
        QVERIFY_THROWS_EXCEPTION(Failure, RecordFields::describe(templateRecords(), 1, fields));
    }

    void addLoads()
    {
        // Loads the dialog for items: nine boxes, the key box empty, and the date and time filled
        // in from the fixed clock.
        frmAddAdoDB add(m_fixture->program().manager(), templateRecords(), seam());
        add.Form_Load();
        QCOMPARE(add.fieldCount(), 9);
        QCOMPARE(add.caption, RT(350));
        QCOMPARE(add.lblField[1], QStringLiteral("Code"));
        QCOMPARE(add.txtField[1], QString());
        QCOMPARE(add.txtField[8], QStringLiteral("2026/12/16"));
        QCOMPARE(add.txtField[9], QStringLiteral("17:20:00"));
        QCOMPARE(add.maxLength[2], 10);
        QCOMPARE(add.rowVisible[9], true);
        // The arrays have a tenth row that items does not use. It has to be hidden, or an empty
        // box would show below the time.
        QCOMPARE(add.rowVisible[10], false);
        // The frame grows by 550 for each row shown. Nine rows add 4950 to the top of the first
        // box, and 150 is left as a margin below.
        QCOMPARE(add.frameHeight, RecordDialog::FirstBoxTop + 550 * 9 + 150);
        // Filling in the date and time while loading does not count as a change. The button is
        // enabled by the first text typed, whatever the box.
        QVERIFY(!add.cmdUpdateEnabled);
        add.txtField_Change(2, QStringLiteral("X"));
        QVERIFY(add.cmdUpdateEnabled);
    }

    void addChecks_data()
    {
        // Names the one box that gets a faulty text. The other eight hold the valid values of
        // newItem, so the warning can come from that box alone.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // Empty: the check's own warning. "%n" stands for resource text n, " " for nothing.
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("standsOn");
        QTest::newRow("an empty box") << 2 << ""
                                      << "Name%357"
                                      << "";
        // The integer field Qty has a width of 3, so the four digits of "1234" fail on their
        // length although they are a number. The warning is the field name followed by text 358,
        // the width and text 359.
        QTest::newRow("more characters than the width") << 3 << "1234"
                                                        << "Qty%358 3%359"
                                                        << "";
        QTest::newRow("not a number in an integer field") << 3 << "1x"
                                                          << ""
                                                          << "";
        QTest::newRow("a date in another format") << 8 << "16/12/2026"
                                                  << ""
                                                  << "";
        QTest::newRow("a time out of range") << 9 << "25:00:00"
                                             << ""
                                             << "";
        // When the key is taken, the record set is left on the record that has it, so the person
        // sees the existing item in the grid.
        QTest::newRow("a key that exists") << 1 << "1002"
                                           << "Code%360"
                                           << "1002";
        // The quote in the key must not end the text value in the search, or this record would not
        // be found and a second one with the same key could be tried.
        QTest::newRow("a key with a quote that exists") << 1 << "A'1"
                                                        << "Code%360"
                                                        << "A'1";
        // The key test has to look through the whole table and not onwards from the current
        // record, since after the last record there is nothing left to search.
        QTest::newRow("a key that exists, the grid after its last record") << 1 << "1001"
                                                                           << "Code%360"
                                                                           << "1001";
    }

    void addChecks()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        QFETCH(QString, standsOn);
        const qint64 before = m_fixture->rowCount(QStringLiteral("items"));
        frmAddAdoDB add(m_fixture->program().manager(), templateRecords(), seam());
        add.Form_Load();
        // The row is picked by its name, so renaming it in the data function would silently drop
        // this step. Moving on from the last record puts the record set at EOF.
        if (QByteArray(QTest::currentDataTag()).contains("after its last record")) {
            rs().moveLast();
            rs().moveNext();
        }
        // Boxes count from 1 and newItem from 0, hence n - 1.
        for (int n = 1; n <= newItem.size(); ++n)
            add.txtField_Change(n, n == row ? text : newItem[n - 1]);
        // A false result means that the dialog stays open. Exactly one warning may appear: the
        // checks stop at the first fault, and the focus goes to the box that caused it.
        QVERIFY(!add.cmdUpdate_Click());
        QCOMPARE(seam().shown.size(), 1);
        QCOMPARE(seam().shown.first().caption, RT(350));
        if (!warning.isEmpty())
            QCOMPARE(seam().shown.first().text, withTexts(warning));
        QCOMPARE(add.focus, RecordDialog::boxName(row));
        // A refused item must leave no trace in the table.
        QCOMPARE(m_fixture->rowCount(QStringLiteral("items")), before);
        if (!standsOn.isEmpty())
            QCOMPARE(where(rs()), standsOn);
    }

    void addStores_data()
    {
        QTest::addColumn<QString>("sortOrder");
        QTest::addColumn<QString>("standsOn");
        // Without a sort the record set can stay on the record just added.
        QTest::newRow("without a sort the new record stays current") << ""
                                                                     << "3001";
        // In descending order of Code the keys run A'1, 3001, 2001, 1002, 1001. The last is 1001,
        // so the position shows both that the order was applied and that the dialog went to its
        // end, not to the new record.
        QTest::newRow("with a sort the last record of that order") << "[Code] DESC"
                                                                   << "1001";
    }

    void addStores()
    {
        QFETCH(QString, sortOrder);
        QFETCH(QString, standsOn);
        // Set in the template records after the table was shown in init(), so the record set that
        // is open at this point was not read with it.
        templateRecords().lookup[1].SortOrder = sortOrder;
        frmAddAdoDB add(m_fixture->program().manager(), templateRecords(), seam());
        add.Form_Load();
        for (int n = 1; n <= newItem.size(); ++n)
            add.txtField_Change(n, newItem[n - 1]);
        // Success has three signs here: the dialog may close, no message was shown, and the row is
        // in the table.
        QVERIFY(add.cmdUpdate_Click());
        QVERIFY(seam().shown.isEmpty());
        QCOMPARE(m_fixture->stored("items", "Code", "3001", "Name").toString(), QStringLiteral("SCREW"));
        QCOMPARE(m_fixture->stored("items", "Code", "3001", "Date").toString(), QStringLiteral("2026/12/16"));
        QCOMPARE(where(rs()), standsOn);
    }

    // Another table shown by a terminal meanwhile: the key test and the new record go to the
    // dialog's own table, which the manager shows again.
    void addAfterAnotherTableWasShown()
    {
        // The dialog belongs to the lookup that was current when it loaded, here 1, and must keep
        // to it while the manager turns to lookup 2 below.
        frmAddAdoDB add(m_fixture->program().manager(), templateRecords(), seam());
        add.Form_Load();
        templateRecords().CurrentLookup = 2;
        // TableNo counts from 1 and the manager's rows from 0, hence the - 1.
        m_fixture->program().manager().selectRow(templateRecords().lookup[2].TableNo - 1);
        // Key 1001 exists in items. The refusal therefore proves that the test searched the
        // dialog's own table and not the one shown meanwhile.
        for (int n = 1; n <= newItem.size(); ++n)
            add.txtField_Change(n, n == 1 ? QStringLiteral("1001") : newItem[n - 1]);
        QVERIFY(!add.cmdUpdate_Click());
        QCOMPARE(seam().texts(), QStringList{"Code" + RT(360)});
        // Even a refused add brings the manager back to the dialog's table. Both the template's
        // current lookup and the row selected in the manager must agree on that.
        QCOMPARE(templateRecords().CurrentLookup, 1);
        QCOMPARE(m_fixture->program().manager().owningLookup(m_fixture->program().manager().listIndex), 1);
    }

    void doubleByteWidth_data()
    {
        // Under the Japanese setting the width of 4 counts double-byte characters as two. Four
        // single-byte characters take 4 places, two double-byte ones also 4, and one more
        // single-byte character makes 5 and is refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("four single-byte characters") << "ABCD" << true;
        QTest::newRow("two double-byte characters") << QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac") << true;
        QTest::newRow("two double-byte and one single-byte character")
            << QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac") + "A" << false;
        // These katakana count one place each, so four of them just fit. Their UTF-8 form has
        // three bytes each, 12 in all, so a count of UTF-8 bytes would wrongly refuse them.
        QTest::newRow("four single-byte katakana")
            << QString::fromUtf8("\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3\xef\xbd\xb4") << true;
    }

    void doubleByteWidth()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        TextCodec::setJapanese(true);
        // Has to be changed before the dialog loads, because loading copies the widths into
        // maxLength. The fixture's own width for this field is 10.
        templateRecords().lookup[1].Length[Items::Name] = 4;
        frmAddAdoDB add(m_fixture->program().manager(), templateRecords(), seam());
        add.Form_Load();
        QCOMPARE(add.maxLength[2], 4);
        for (int n = 1; n <= newItem.size(); ++n)
            add.txtField_Change(n, n == 2 ? text : newItem[n - 1]);
        QCOMPARE(add.cmdUpdate_Click(), accepted);
        // The warning names the width that was set, 4, and not the number of characters or places
        // in the text.
        if (!accepted)
            QCOMPARE(seam().texts(), QStringList{"Name" + RT(358) + "4" + RT(359)});
    }

    void edit_data()
    {
        // The last two columns are the expected trigger counts: how many records were updated, and
        // how many updates named Qty.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rowWrites");
        QTest::addColumn<int>("qtyWrites");
        // BOLT is the name already stored. Typing it again enables the button but leaves nothing
        // to write, so the dialog closes without an UPDATE.
        QTest::newRow("a keystroke undone writes nothing") << "1001" << 2 << "BOLT" << 0 << 0;
        // The zero for Qty shows that an edit names the changed columns alone and does not write
        // the whole row back.
        QTest::newRow("a changed name writes the name only") << "1001" << 2 << "SCREW" << 1 << 0;
        QTest::newRow("a changed number") << "1002" << 3 << "6" << 1 << 1;
        // The Name of item 2001 is null. Going from null to a text has to be seen as a change, or
        // the new name would be lost without a message.
        QTest::newRow("a stored null counts as changed") << "2001" << 2 << "NEW" << 1 << 0;
    }

    void edit()
    {
        QFETCH(QString, code);
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(int, rowWrites);
        QFETCH(int, qtyWrites);
        // The triggers are set up before the rows are filled below, so that UPDATE is counted as
        // well.
        countUpdates();
        // Every box needs a value: the date and time the rows never got are typed in.
        m_fixture->execute(
            QStringLiteral("UPDATE [items] SET [Date] = '2026/01/01', [Time] = '08:00:00', [Tag] = 'ZZ'"));
        // Drops the entries the filling UPDATE has just caused, so the counts start at zero for
        // the dialog.
        m_fixture->execute(QStringLiteral("DELETE FROM [writes]"));
        // The record set was read before the rows were filled. It has to be read again, or the
        // dialog would load the old empty values and refuse them.
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), code));
        frmEditAdoDB edit(m_fixture->program().manager(), templateRecords(), seam());
        edit.Form_Load();
        QCOMPARE(edit.txtField[1], code);
        edit.txtField_Change(row, text);
        // Any change event enables the button, even one that leaves the stored text as it was.
        // Whether there is something to write is decided in cmdUpdate_Click().
        QVERIFY(edit.cmdUpdateEnabled);
        QVERIFY(edit.cmdUpdate_Click());
        QVERIFY2(seam().shown.isEmpty(), qPrintable(seam().texts().join('|')));
        QCOMPARE(writes("row"), rowWrites);
        QCOMPARE(writes("Qty"), qtyWrites);
        // The dialog closes in both cases. wrote() tells whether a record was actually changed, so
        // it is false for the keystroke undone.
        QCOMPARE(edit.wrote(), rowWrites > 0);
        // The labels carry the column names, so the label of the edited box serves as the column
        // to read back.
        QCOMPARE(m_fixture->stored("items", "Code", code, edit.lblField[size_t(row)]).toString(), text);
    }

    // Values a person may type that pass the field's character check but not its column: refused
    // before anything is written, in the dialog's manner (the field's name and what the column
    // takes), the focus on that box, the dialog open with what was typed, the program running.
    // The neighbours that fit the column are stored.
    void typedValuesTheColumnMayRefuse_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // Empty: stored. As in addChecks_data, "%n" is resource text n.
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("stored"); // what the table then holds
        // Resource text 199 followed by text 470, whose %1 and %2 take the smallest and largest
        // 32-bit integers.
        const QString whole32 = QStringLiteral("%199%470@-2147483648@2147483647");
        // Each value is tried in both dialogs, since an add and an edit must refuse and store the
        // same things. The dialog name goes into the row's title to keep the titles apart.
        for (const char* dialog : {"add", "edit"}) {
            const QString d = QString::fromLatin1(dialog);
            QTest::addRow("%s: a decimal with two points", dialog) << d << int(Items::Price) << "1.2.3"
                                                                   << "Price%199%471"
                                                                   << "";
            QTest::addRow("%s: a decimal point alone", dialog) << d << int(Items::Price) << "."
                                                               << "Price%199%471"
                                                               << "";
            QTest::addRow("%s: two decimal points alone", dialog) << d << int(Items::Price) << ".."
                                                                  << "Price%199%471"
                                                                  << "";
            QTest::addRow("%s: a decimal", dialog) << d << int(Items::Price) << "12.75"
                                                   << ""
                                                   << "12.75";
            // One more than the largest 32-bit integer, 2147483647. The value right at the limit
            // is stored by a later row, so the two together fix the boundary exactly.
            QTest::addRow("%s: an integer past 32 bits", dialog) << d << int(Items::Big) << "2147483648"
                                                                 << "Big" + whole32 << "";
            QTest::addRow("%s: ten nines", dialog) << d << int(Items::Big) << "9999999999"
                                                   << "Big" + whole32 << "";
            QTest::addRow("%s: the largest 32-bit integer", dialog) << d << int(Items::Big) << "2147483647"
                                                                    << ""
                                                                    << "2147483647";
            // The letter is accepted as typing for a yes/no field, but the column holds a number,
            // so the warning gives the integer range.
            QTest::addRow("%s: a yes/no letter for a number column", dialog) << d << int(Items::Flag) << "Y"
                                                                             << "Flag" + whole32 << "";
            QTest::addRow("%s: a yes/no digit for a number column", dialog) << d << int(Items::Flag) << "1"
                                                                            << ""
                                                                            << "1";
            // Eleven characters pass the template's width of 12 set in the test and fail on the
            // column's 10. The warning must therefore name 10. The next row has exactly ten and is
            // stored.
            QTest::addRow("%s: a name longer than its column", dialog) << d << int(Items::Name) << "ABCDEFGHIJK"
                                                                       << "Name%358 10%359"
                                                                       << "";
            QTest::addRow("%s: a name as long as its column", dialog) << d << int(Items::Name) << "ABCDEFGHIJ"
                                                                      << ""
                                                                      << "ABCDEFGHIJ";
        }
    }

    void typedValuesTheColumnMayRefuse()
    {
        QFETCH(QString, dialog);
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        QFETCH(QString, stored);
        // The template allows a longer name than the table's column holds, as a linked table may.
        templateRecords().lookup[1].Length[Items::Name] = 12;
        m_fixture->execute(
            QStringLiteral("UPDATE [items] SET [Date] = '2026/01/01', [Time] = '08:00:00', [Tag] = 'ZZ'"));
        // Neither a refused add nor a refused edit may change the number of rows.
        const qint64 rowsBefore = m_fixture->rowCount(QStringLiteral("items"));
        // Both dialogs are built outside the branches so that the pointer to the one in use stays
        // valid to the end of the test. Only the one in use is loaded.
        frmAddAdoDB add(m_fixture->program().manager(), templateRecords(), seam());
        frmEditAdoDB edit(m_fixture->program().manager(), templateRecords(), seam());
        RecordDialog* shown = nullptr;
        QString code;
        bool closed = false;
        if (dialog == QLatin1String("add")) {
            ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
            add.Form_Load();
            for (int n = 1; n <= newItem.size(); ++n)
                add.txtField_Change(n, n == row ? text : newItem[n - 1]);
            closed = add.cmdUpdate_Click();
            shown = &add;
            code = newItem[0];
        } else {
            QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), QStringLiteral("1002")));
            edit.Form_Load();
            edit.txtField_Change(row, text);
            closed = edit.cmdUpdate_Click();
            shown = &edit;
            code = QStringLiteral("1002");
        }
        const QString column = shown->lblField[size_t(row)];
        // An empty warning marks a value that fits: no message, the dialog closes, and the table
        // holds the expected text. Everything after this block is about refused values.
        if (warning.isEmpty()) {
            QVERIFY2(seam().shown.isEmpty(), qPrintable(seam().texts().join('|')));
            QVERIFY(closed);
            QCOMPARE(m_fixture->stored("items", "Code", code, column).toString(), stored);
            return;
        }
        QVERIFY(!closed);
        QCOMPARE(seam().shown.size(), 1);
        QCOMPARE(seam().shown.first().icon, Dialogs::Icon::Warning);
        QCOMPARE(seam().shown.first().caption, RT(dialog == QLatin1String("add") ? 350 : 351));
        QCOMPARE(seam().shown.first().text, withTexts(warning));
        QCOMPARE(shown->focus, RecordDialog::boxName(row));
        // The typed text must stay in the box, so that it can be corrected and need not be typed
        // again.
        QCOMPARE(shown->txtField[size_t(row)], text);
        QCOMPARE(m_fixture->rowCount(QStringLiteral("items")), rowsBefore);
        // The stored value is compared with the fixture's original row, in which columns count
        // from 0. The rows tested here are Name, Price, Big and Flag, which the UPDATE at the
        // start did not touch.
        if (dialog == QLatin1String("edit")) {
            QVERIFY(!edit.wrote());
            QCOMPARE(m_fixture->stored("items", "Code", code, column).toString(),
                     itemRow(code).value(row - 1).toString());
        }
        // Corrected, the same dialog stores it.
        seam().clear();
        // A value each tested column takes: a short name, 1 for the flag, and 7 for the decimal
        // and the integer.
        const QString fits = row == Items::Name ? QStringLiteral("SHORT")
            : row == Items::Flag                ? QStringLiteral("1")
                                                : QStringLiteral("7");
        shown->txtField_Change(row, fits);
        // The same object is used again. A refusal may not leave behind anything, such as a
        // half-begun insert, that spoils the next try.
        QVERIFY(dialog == QLatin1String("add") ? add.cmdUpdate_Click() : edit.cmdUpdate_Click());
        QVERIFY(seam().shown.isEmpty());
    }

    // A terminal may move the record set or show another table while the dialog is open: the
    // write still goes to the record the dialog shows.
    void editWritesItsOwnRecord_data()
    {
        // Both ways in which the record set can turn away from the record being edited: within the
        // same table, and to another table.
        QTest::addColumn<bool>("otherTable");
        QTest::newRow("moved to another record") << false;
        QTest::newRow("another table shown") << true;
    }

    void editWritesItsOwnRecord()
    {
        QFETCH(bool, otherTable);
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), QStringLiteral("1002")));
        frmEditAdoDB edit(m_fixture->program().manager(), templateRecords(), seam());
        edit.Form_Load();
        if (otherTable) {
            templateRecords().CurrentLookup = 2;
            m_fixture->program().manager().selectRow(templateRecords().lookup[2].TableNo - 1);
        } else {
            // The record set now stands on 1001 while the dialog shows 1002. A write to the
            // current record would rename the wrong item.
            rs().moveFirst();
        }
        edit.txtField_Change(2, QStringLiteral("WASHER"));
        // Tag, date and time are still empty in the fixture's rows, and an empty box would be
        // refused.
        for (int n = 7; n <= 9; ++n)
            edit.txtField_Change(n, newItem[n - 1]);
        QVERIFY(edit.cmdUpdate_Click());
        QCOMPARE(m_fixture->stored("items", "Code", "1002", "Name").toString(), QStringLiteral("WASHER"));
        // The record that was current at the time of the write keeps its name.
        QCOMPARE(m_fixture->stored("items", "Code", "1001", "Name").toString(), QStringLiteral("BOLT"));
        QCOMPARE(templateRecords().CurrentLookup, 1);
        // After the write the manager is back on the dialog's table, at the record that was
        // edited.
        QCOMPARE(where(rs()), QStringLiteral("1002"));
    }

    void writeTheDatabaseRefuses_data()
    {
        // The statement runs between loading the dialog and confirming it. "lock" is not SQL but a
        // mark for holding the file instead. The warning is 363 for an edit and 366 for a delete.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("warning");
        // The dialog writes Tag too, and the value it loaded is no longer the stored one. The
        // write has to give way, or it would overwrite the other program's change unnoticed.
        QTest::newRow("edit of a field changed meanwhile")
            << "edit"
            << "UPDATE [items] SET [Tag] = 'XY' WHERE [Code] = '1002'" << 363;
        QTest::newRow("edit of a removed record") << "edit"
                                                  << "DELETE FROM [items] WHERE [Code] = '1002'" << 363;
        QTest::newRow("delete of a removed record") << "delete"
                                                    << "DELETE FROM [items] WHERE [Code] = '1002'" << 366;
        QTest::newRow("edit while another program holds the file") << "edit"
                                                                   << "lock" << 363;
        QTest::newRow("delete while another program holds the file") << "delete"
                                                                     << "lock" << 366;
    }

    void writeTheDatabaseRefuses()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, statement);
        QFETCH(int, warning);
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), QStringLiteral("1002")));
        // A writer of its own that keeps the file locked until the dialog has given up.
        Connection holder;
        // Called once the dialog has loaded, so the dialog still holds the values from before the
        // change.
        const auto run = [this, &holder, &statement] {
            if (statement != QLatin1String("lock")) {
                m_fixture->execute(statement);
                return;
            }
            holder.open(templateRecords().atf.ConnectionString);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first
            // write. Other connections can no longer write until the transaction ends.
            holder.execute(QStringLiteral("BEGIN IMMEDIATE"));
        };
        if (dialog == QLatin1String("edit")) {
            auto edit = std::make_unique<frmEditAdoDB>(m_fixture->program().manager(), templateRecords(), seam());
            edit->Form_Load();
            for (int n = 7; n <= 9; ++n)
                edit->txtField_Change(n, newItem[n - 1]);
            run();
            // Unlike a value that fails a check, a write the database refuses closes the dialog.
            // The result is true although nothing was stored, and wrote() tells the difference.
            QVERIFY(edit->cmdUpdate_Click());
            QVERIFY(!edit->wrote());
        } else {
            frmDeleteAdoDB del(m_fixture->program().manager(), templateRecords(), seam());
            del.Form_Load();
            run();
            seam().answers.enqueue(Dialogs::Answer::Yes);
            QVERIFY(del.cmdOK_Click());
            // Under the lock all four items are still there. In the other case the statement has
            // already removed 1002 itself, so three are left and the dialog has deleted nothing
            // further.
            QCOMPARE(m_fixture->rowCount(QStringLiteral("items")),
                     statement == QLatin1String("lock") ? qint64(4) : qint64(3));
        }
        // The connection was opened for the "lock" rows alone. The holder wrote nothing, so the
        // rollback just releases the file.
        if (holder.isOpen())
            holder.execute(QStringLiteral("ROLLBACK"));
        // The last message is taken because a delete asks its question first and the warning
        // follows it.
        QCOMPARE(seam().texts().last(), RT(warning));
        // The dialog's Tag, "EF", must not have reached the table. The check also holds for a
        // removed record, for which no such value can be read.
        QVERIFY(m_fixture->stored("items", "Code", "1002", "Tag").toString() != newItem[6]);
        // The grid was read again: it shows what the table holds now.
        QCOMPARE(m_fixture->program().manager().recordset().recordCount(),
                 m_fixture->rowCount(QStringLiteral("items")));
    }

    void remove_data()
    {
        QTest::addColumn<Dialogs::Answer>("answer");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("standsOn");
        // After 1002 is gone the record set stands on 1001, the record before it, and does not
        // hang on a deleted row.
        QTest::newRow("yes deletes that record only") << Dialogs::Answer::Yes << qint64(3) << "1001";
        QTest::newRow("no still closes") << Dialogs::Answer::No << qint64(4) << "1002";
    }

    void remove()
    {
        QFETCH(Dialogs::Answer, answer);
        QFETCH(qint64, rows);
        QFETCH(QString, standsOn);
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), QStringLiteral("1002")));
        frmDeleteAdoDB del(m_fixture->program().manager(), templateRecords(), seam());
        del.Form_Load();
        // The dialog shows the record it is about to delete, so its values are loaded as in an
        // edit.
        QCOMPARE(del.txtField[2], QStringLiteral("NUT"));
        seam().answers.enqueue(answer);
        // The result is true for both answers. "No" keeps the record but closes the dialog all the
        // same, so the result does not tell whether a record was deleted.
        QVERIFY(del.cmdOK_Click());
        QCOMPARE(seam().shown.size(), 1);
        QCOMPARE(seam().shown.first().buttons, Dialogs::Buttons::YesNo);
        QCOMPARE(seam().shown.first().text, RT(365));
        QCOMPARE(m_fixture->rowCount(QStringLiteral("items")), rows);
        QCOMPARE(where(rs()), standsOn);
    }

    void find_data()
    {
        // The field is an index into the list from 0: 0 is Code, 1 Name, 2 Qty, 3 Price, 4 Big, 5
        // Flag, 7 Date, and -1 means none chosen. A box named in the last column means that the
        // input itself was refused. If it is empty, the search was carried out.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("standsOn");
        QTest::addColumn<QString>("focus");
        // items in order: 1001 (Qty 990), 1002 (Qty 5), 2001 (Qty 7), A'1 (Qty 1).
        QTest::newRow("next: a quote in a text value") << "1001" << 0 << "A'1" << true << true << "A'1"
                                                       << "";
        QTest::newRow("next: a number in an integer field") << "1001" << 2 << "7" << true << true << "2001"
                                                            << "";
        // The search begins after the current record, so A'1 does not find itself, and it does not
        // wrap round to the start. Without a match the record set stays where it was.
        QTest::newRow("next from the last record finds nothing") << "A'1" << 0 << "A'1" << true << false << "A'1"
                                                                 << "";
        // The search runs backwards from A'1 past 2001 and stops at 1002.
        QTest::newRow("previous: the nearest earlier match") << "A'1" << 1 << "NUT" << false << true << "1002"
                                                             << "";
        QTest::newRow("previous from the first record") << "1001" << 0 << "1001" << false << false << "1001"
                                                        << "";
        QTest::newRow("an empty value") << "1001" << 1 << "" << true << false << "1001"
                                        << "txtData";
        QTest::newRow("letters for an integer field") << "1001" << 2 << "x5" << true << false << "1001"
                                                      << "txtData";
        QTest::newRow("a date in another format") << "1001" << 7 << "16.12.2026" << true << false << "1001"
                                                  << "txtData";
        // A missing field sends the focus to the list of fields, while a faulty value sends it to
        // the text box.
        QTest::newRow("no field chosen") << "1001" << -1 << "5" << true << false << "1001"
                                         << "cboField";
        // Values the character check lets through that no record of the column can hold: nothing found.
        QTest::newRow("a decimal with two points") << "1001" << 3 << "1.2.3" << true << false << "1001"
                                                   << "";
        QTest::newRow("a decimal point alone") << "1001" << 3 << "." << false << false << "1001"
                                               << "";
        QTest::newRow("an integer past 32 bits") << "1001" << 4 << "9999999999" << true << false << "1001"
                                                 << "";
        QTest::newRow("a yes/no letter in a number column") << "1001" << 5 << "Y" << true << false << "1001"
                                                            << "";
    }

    void find()
    {
        QFETCH(QString, start);
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(bool, next);
        QFETCH(bool, found);
        QFETCH(QString, standsOn);
        QFETCH(QString, focus);
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), start));
        frmFindAdoDB find(m_fixture->program().manager(), templateRecords(), seam());
        find.Form_Load();
        QCOMPARE(find.cboFieldItems.size(), 9);
        QCOMPARE(find.cboField, 0);
        // The search buttons stay disabled until a text is entered. Even an empty text passed to
        // txtData_Change() enables them, so the empty value is caught by the search itself.
        QVERIFY(!find.cmdNextEnabled);
        find.cboField = field;
        find.txtData_Change(value);
        QVERIFY(find.cmdNextEnabled && find.cmdPreviousEnabled);
        // The result tells whether a record was found. It is false both for a refused input and
        // for a search without a match, and the focus separates the two.
        QCOMPARE(next ? find.cmdNext_Click() : find.cmdPrevious_Click(), found);
        QCOMPARE(where(rs()), standsOn);
        QCOMPARE(find.focus, focus);
        // A search without a match gives one message, and the values no record can hold end in the
        // same one instead of a database error.
        if (!found && focus.isEmpty())
            QCOMPARE(seam().texts(), QStringList{RT(372)});
        if (field == 0 && value.isEmpty())
            QCOMPARE(seam().texts(), QStringList{"Code" + RT(371)});
    }

    void sort_data()
    {
        // specChar 1 asks for brackets around the field name and 0 for the bare name. Option 1
        // sorts ascending and 2 descending. The field counts from 0.
        QTest::addColumn<int>("specChar");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("first");
        // The quantities are 990, 5, 7 and 1 for 1001, 1002, 2001 and A'1. Descending therefore
        // begins with 1001 and ascending with A'1.
        QTest::newRow("descending, bracketed") << 1 << 2 << 2 << "[Qty] DESC"
                                               << "1001";
        QTest::newRow("ascending, bracketed") << 1 << 2 << 1 << "[Qty] ASC"
                                              << "A'1";
        QTest::newRow("descending, bare") << 0 << 0 << 2 << "Code DESC"
                                          << "A'1";
    }

    void sort()
    {
        QFETCH(int, specChar);
        QFETCH(int, field);
        QFETCH(int, option);
        QFETCH(QString, order);
        QFETCH(QString, first);
        templateRecords().atf.SpecChar = specChar;
        frmSortAdoDB sort(m_fixture->program().manager(), templateRecords(), seam());
        sort.Form_Load();
        // Ascending is preselected when the dialog opens.
        QCOMPARE(sort.optSort, 1);
        sort.cboField = field;
        sort.optSort = option;
        QVERIFY(sort.cmdStart_Click());
        QCOMPARE(templateRecords().lookup[1].SortOrder, order);
        QCOMPARE(where(rs()), first);

        // Stored with the table settings, it orders the table again after a restart.
        SaveDatabaseIniProperty(templateRecords(), m_fixture->program().run().files());
        m_fixture->program().managerWindow().unload();
        templateRecords().lookup[1].reset();
        QVERIFY(ReadDatabaseIniProperty(templateRecords(), m_fixture->program().run().files()));
        QCOMPARE(templateRecords().lookup[1].SortOrder, order);
        // The table has to be opened and shown anew for the order read from the file to take
        // effect on a record set.
        m_fixture->openManager();
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
        QCOMPARE(where(rs()), first);
    }

    // The sort text names exactly one field of the record set, whatever its name holds.
    void sortTextNamesTheField_data()
    {
        QTest::addColumn<int>("specChar");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain, bare") << 0 << "Qty"
                                     << "Qty DESC";
        QTest::newRow("plain, bracketed") << 1 << "Qty"
                                          << "[Qty] DESC";
        // A name with a blank gets brackets even where the bare form is preferred, since the blank
        // would otherwise end the name and leave the rest as part of the sort text.
        QTest::newRow("a blank, bare preference") << 0 << "Unit Price"
                                                  << "[Unit Price] DESC";
        // A closing bracket inside the name is doubled, so that it does not end the name early:
        // Size]cm becomes [Size]]cm].
        QTest::newRow("a bracket inside") << 1 << "Size]cm"
                                          << "[Size]]cm] DESC";
        QTest::newRow("a bracket inside, bare preference") << 0 << "Size]cm"
                                                           << "[Size]]cm] DESC";
    }

    void sortTextNamesTheField()
    {
        QFETCH(int, specChar);
        QFETCH(QString, column);
        QFETCH(QString, text);
        templateRecords().atf.SpecChar = specChar;
        // The last argument asks for descending order.
        QCOMPARE(SortText(templateRecords().atf, column, true), text);

        // The text is also tried on a real table, since a string that looks right may still be
        // rejected or read as another name by the record set.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sort.mdb"));
        DatabaseFile().create(path);
        const QString cs = defaultConnectionString(path);
        Connection c;
        c.open(cs);
        c.execute(QStringLiteral("CREATE TABLE [t] (%1 INTEGER)").arg(Sql::bracket(column)));
        // The largest value is inserted in the middle. Insertion order would begin with 2 and
        // ascending order with 1, so a first value of 3 can come from the descending sort alone.
        for (int v : {2, 3, 1})
            c.execute(QStringLiteral("INSERT INTO [t] VALUES (?)"), {v});
        // This local record set hides the helper function of the same name, which would give the
        // manager's.
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [t]"), c);
        rs.setSort(text);
        rs.moveFirst();
        QCOMPARE(rs.value(0).toInt(), 3);
    }

    void commandsCheckTheGridFirst_data()
    {
        // Edit, delete and find need a current record and warn without opening a dialog: 361
        // before the first record and 362 after the last. Add, sort and print have no such need.
        // The position "first" leaves the record set as init() left it.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("position");
        QTest::addColumn<int>("warning"); // a resource text, 0 for none
        QTest::addColumn<QString>("dialog");
        QTest::newRow("edit after the last record") << "edit"
                                                    << "EOF" << 362 << "";
        QTest::newRow("delete before the first record") << "delete"
                                                        << "BOF" << 361 << "";
        QTest::newRow("find after the last record") << "find"
                                                    << "EOF" << 362 << "";
        QTest::newRow("edit on a record") << "edit"
                                          << "first" << 0 << "frmEditAdoDB";
        QTest::newRow("add after the last record") << "add"
                                                   << "EOF" << 0 << "frmAddAdoDB";
        QTest::newRow("sort after the last record") << "sort"
                                                    << "EOF" << 0 << "frmSortAdoDB";
        QTest::newRow("print") << "print"
                               << "first" << 0 << "frmPrintAdoDB";
    }

    void commandsCheckTheGridFirst()
    {
        QFETCH(QString, command);
        QFETCH(QString, position);
        QFETCH(int, warning);
        QFETCH(QString, dialog);
        if (position == QLatin1String("EOF")) {
            // From the last record one step more leads to EOF. The branch below does the same at
            // the other end to reach BOF.
            rs().moveLast();
            rs().moveNext();
        } else if (position == QLatin1String("BOF")) {
            rs().moveFirst();
            rs().movePrevious();
        }
        // Starts on a tab other than 0, so that the switch to tab 0 made by the print command can
        // be seen at the end.
        m_fixture->program().managerWindow().tab = 1;
        // A sort chosen in the window: the command shows the model, the handler answers it.
        seam().setDialogHandler(QStringLiteral("frmSortAdoDB"), [](ModalDialog& d) {
            auto& sort = dynamic_cast<frmSortAdoDB&>(d);
            sort.cboField = 2;
            sort.optSort = 2;
            return sort.cmdStart_Click();
        });
        if (command == QLatin1String("edit"))
            tlbCmdBtn_Edit();
        else if (command == QLatin1String("delete"))
            tlbCmdBtn_Delete();
        else if (command == QLatin1String("find"))
            tlbCmdBtn_Find();
        else if (command == QLatin1String("add"))
            tlbCmdBtn_Add();
        else if (command == QLatin1String("sort"))
            tlbCmdBtn_Sort();
        else
            mnuFilePrint_Click();
        QCOMPARE(seam().texts(), warning == 0 ? QStringList() : QStringList{RT(warning)});
        // Compared as a whole list, so a dialog that opens in spite of a warning, or a second one,
        // fails the test as well.
        QCOMPARE(seam().dialogsShown, dialog.isEmpty() ? QStringList() : QStringList{dialog});
        if (command == QLatin1String("sort"))
            QCOMPARE(templateRecords().lookup[1].SortOrder, QStringLiteral("[Qty] DESC"));
        if (command == QLatin1String("print"))
            QCOMPARE(m_fixture->program().managerWindow().tab, 0);
    }

    void databaseFailureEndsTheProgramFromTheCommand_data()
    {
        // The last two columns are the names expected in the error log: the dialog and the
        // procedure in which the failure arose.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("procedure");
        // Before the dialog opens no table is current; while it is open the table is renamed by
        // another program, which no write recovers from.
        QTest::newRow("add, no table") << "add"
                                       << "frmAddAdoDB"
                                       << "Form_Load";
        QTest::newRow("find, no table") << "find"
                                        << "frmFindAdoDB"
                                        << "Form_Load";
        QTest::newRow("sort, no table") << "sort"
                                        << "frmSortAdoDB"
                                        << "Form_Load";
        QTest::newRow("edit, table renamed") << "edit"
                                             << "frmEditAdoDB"
                                             << "cmdUpdate_Click";
        QTest::newRow("delete, table renamed") << "delete"
                                               << "frmDeleteAdoDB"
                                               << "cmdOK_Click";
    }

    void databaseFailureEndsTheProgramFromTheCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, dialog);
        QFETCH(QString, procedure);
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), QStringLiteral("1002")));
        // True for the two rows whose dialog loads and opens and then fails while writing. The
        // other three fail in Form_Load, before anything is shown.
        const bool loads = procedure != QLatin1String("Form_Load");
        // With lookup 0 no table is current, which the loading dialog cannot recover from.
        if (!loads)
            templateRecords().CurrentLookup = 0;
        // The handler runs to its end: the failure is the command's to log once the dialog closed.
        bool handlerReturned = false;
        bool keptFailure = false;
        seam().setDialogHandler(dialog, [&](ModalDialog& d) {
            // Renamed after loading, so the dialog has its values but its write no longer finds
            // the table.
            m_fixture->execute(QStringLiteral("ALTER TABLE [items] RENAME TO [gone]"));
            auto& shown = dynamic_cast<RecordDialog&>(d);
            bool closes = true;
            if (auto* edit = dynamic_cast<frmEditAdoDB*>(&shown)) {
                edit->txtField_Change(2, QStringLiteral("WASHER"));
                for (int n = 7; n <= 9; ++n)
                    edit->txtField_Change(n, newItem[n - 1]);
                closes = edit->cmdUpdate_Click();
            } else {
                // Of the rows that get this far, what is not an edit is a delete, which asks
                // before it writes. Without the queued answer there would be no "yes" to go on
                // with.
                seam().answers.enqueue(Dialogs::Answer::Yes);
                closes = dynamic_cast<frmDeleteAdoDB&>(shown).cmdOK_Click();
            }
            // The click does not throw through the dialog. It returns false, and failed() reports
            // that a failure is being kept for the command to raise after the dialog has closed.
            keptFailure = shown.failed() && !closes;
            handlerReturned = true;
            return closes;
        });
        const std::function<void()> run = command == QLatin1String("add") ? tlbCmdBtn_Add
            : command == QLatin1String("find")                            ? tlbCmdBtn_Find
            : command == QLatin1String("sort")                            ? tlbCmdBtn_Sort
            : command == QLatin1String("edit")                            ? tlbCmdBtn_Edit
                                                                          : tlbCmdBtn_Delete;
        // The command ends in LoggedError, which means that the failure has been written to the
        // log before the exception leaves it.
        QVERIFY_THROWS_EXCEPTION(LoggedError, run());
        QCOMPARE(seam().dialogsShown, loads ? QStringList{dialog} : QStringList());
        QCOMPARE(handlerReturned, loads);
        QCOMPARE(keptFailure, loads);
        const QString logged = TextCodec::decode(m_fixture->program().readFile(QStringLiteral("Error.lst")));
        // The log entry is checked together with its line ends, so a longer name that merely
        // begins like the expected one would not pass.
        QVERIFY2(logged.contains(RT(67) + dialog + QStringLiteral("\r\n")), qPrintable(logged));
        QVERIFY2(logged.contains(RT(68) + procedure + QStringLiteral("\r\n")), qPrintable(logged));
        QCOMPARE(seam().shown.last().icon, Dialogs::Icon::Critical);
        QVERIFY(seam().shown.last().text.contains(procedure));
        // Nothing was written before the end.
        if (loads)
            QCOMPARE(m_fixture->stored("gone", "Code", "1002", "Name").toString(), QStringLiteral("NUT"));
    }

    // Terminal writes that wait for their commit when a dialog shows its own table again are
    // committed and answered first, not rolled back with the record set.
    void terminalWritesCommittedBeforeTheTableIsShownAgain()
    {
        // Reading and the link have to be on before a terminal's message can be handled and
        // answered.
        m_fixture->readingOn();
        m_fixture->linkOn();
        auto terminal = m_fixture->terminal();
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 2);
        frmSortAdoDB sort(m_fixture->program().manager(), templateRecords(), seam());
        sort.Form_Load();
        QCOMPARE(sort.lookup(), 2);
        // The update is handled here and now: its commit waits for the end of the turn.
        m_fixture->gate().handle(1, QStringLiteral("U121002,1"));
        // Makes sure that a commit is really pending. Without this the check after the click would
        // pass even if the dialog did nothing about it.
        QVERIFY(m_fixture->gate().batchOpen());
        // Starting the sort shows the table again, which replaces the record set. The pending
        // batch must be closed before that, or the update would be lost with the old one.
        QVERIFY(sort.cmdStart_Click());
        QVERIFY(!m_fixture->gate().batchOpen());
        // The quantity of 1002 was 5, and the message adds 1. The value 6 shows that the update
        // was kept, and the reply below that the terminal was told so.
        QCOMPARE(m_fixture->stored("items", "Code", "1002", "Qty").toInt(), 6);
        QCOMPARE(terminal->reply(), QByteArray("U12OK\r"));
    }

    // A dialog's write that meets terminal writes waiting for their commit on the same table does
    // not join their transaction: they are committed and answered first, and the dialog's write is
    // stored on its own before the dialog closes.
    void dialogWritesStandOnTheirOwn_data()
    {
        // The last column is the name read back for that key afterwards. For the delete it is the
        // text the fixture gives when no row has the key.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("add") << "add"
                             << "3001"
                             << "SCREW";
        QTest::newRow("edit") << "edit"
                              << "1001"
                              << "WASHER";
        QTest::newRow("delete") << "delete"
                                << "1001"
                                << "<no such row>";
    }

    void dialogWritesStandOnTheirOwn()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, code);
        QFETCH(QString, name);
        m_fixture->readingOn();
        m_fixture->linkOn();
        auto terminal = m_fixture->terminal();
        m_fixture->execute(
            QStringLiteral("UPDATE [items] SET [Date] = '2026/01/01', [Time] = '08:00:00', [Tag] = 'ZZ'"));
        // The dialogs work on 1001 or on the new 3001 while the terminal updates 1002, so the two
        // writes do not touch the same record and both must be found afterwards.
        QVERIFY(standOn(templateRecords(), m_fixture->program().manager(), QStringLiteral("1001")));
        // All three dialogs are built here because the write chosen below holds a reference to one
        // of them and runs after the branches have ended.
        frmAddAdoDB add(m_fixture->program().manager(), templateRecords(), seam());
        frmEditAdoDB edit(m_fixture->program().manager(), templateRecords(), seam());
        frmDeleteAdoDB del(m_fixture->program().manager(), templateRecords(), seam());
        std::function<bool()> write;
        if (dialog == QLatin1String("add")) {
            add.Form_Load();
            for (int n = 1; n <= newItem.size(); ++n)
                add.txtField_Change(n, newItem[n - 1]);
            write = [&add] { return add.cmdUpdate_Click(); };
        } else if (dialog == QLatin1String("edit")) {
            edit.Form_Load();
            edit.txtField_Change(2, name);
            write = [&edit] { return edit.cmdUpdate_Click(); };
        } else {
            del.Form_Load();
            // The answer is queued now and used later, when the write runs and asks its question.
            seam().answers.enqueue(Dialogs::Answer::Yes);
            write = [&del] { return del.cmdOK_Click(); };
        }
        // The update is handled here and now: its commit waits for the end of the turn.
        m_fixture->gate().handle(1, QStringLiteral("U121002,1"));
        // The batch is open at the moment the dialog writes, which is the situation under test.
        QVERIFY(m_fixture->gate().batchOpen());
        QVERIFY(write());
        // No transaction may be left open once the write returns. An open one would mean that the
        // dialog's change still depends on a later commit.
        QVERIFY(!m_fixture->program().manager().recordset().inTransaction());
        // Read through a connection of its own: what it sees is committed.
        QCOMPARE(m_fixture->stored("items", "Code", "1002", "Qty").toInt(), 6);
        QCOMPARE(m_fixture->stored("items", "Code", code, "Name").toString(), name);
        QCOMPARE(terminal->reply(), QByteArray("U12OK\r"));
    }
};

// Runs the tests with a core application and no display, which is enough as the dialogs are plain
// models. The moc include after it is needed because the class with Q_OBJECT is declared in a
// source file.
QTEST_GUILESS_MAIN(TestRecordDialogs)
#include "TestRecordDialogs.moc"
