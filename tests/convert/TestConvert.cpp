/*
 * Tests the conversion of a text lookup file into a database table, from the character checks and
 * the line reader up to files of 50000 lines. Most cases write bytes to a file, convert it as
 * lookup 1, and compare the rows read back from the table and the dialogs recorded by the test
 * program. A slot ending in _data fills the table from which the slot of the same name fetches its
 * values, one run per row. Each run gets its own test program, made in init() and dropped in
 * cleanup().
 */
#include "ConvertTestSupport.h"

#include "app/ConvertTextCommand.h"
#include "app/Program.h"
#include "database/ConvertText.h"
#include "database/ConvertTextReader.h"
#include "database/RFManager.h"
#include "reading/DateTimeStamps.h"
#include "records/RecordFields.h"
#include "shell/FileIO.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "shell/TaskProgress.h"
#include "support/TestSupport.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTextCodec>

#include <memory>

using namespace ConvertTest;

namespace {

// Lets the data tables name a layout as plain text. After the fields the braces give the
// delimiter, date code, time code and key in that order; what is left out keeps its default, so
// the delimiter is then 44, the comma. An unknown name gives a layout without fields and no error,
// so a misspelt name shows up later as a failed conversion test.
Layout layoutNamed(const QString& name)
{
    if (name == QLatin1String("items"))
        return itemsLayout();
    if (name == QLatin1String("three texts"))
        return {{{"F1", 5, 0}, {"F2", 5, 0}, {"F3", 5, 0}}};
    if (name == QLatin1String("text 3, integer 3"))
        return {{{"Code", 3, 0}, {"Qty", 3, 1}}};
    // Delimiter 0 means fixed widths: characters 1 to 3 of a line are A, and 4 and 5 are B.
    if (name == QLatin1String("fixed 3 and 2"))
        return {{{"A", 3, 0}, {"B", 2, 0}}, 0};
    if (name == QLatin1String("yes/no"))
        return {{{"Flag", 1, 4}}};
    if (name == QLatin1String("decimal"))
        return {{{"Code", 4, 0}, {"Price", 8, 2}}};
    if (name == QLatin1String("letters"))
        return {{{"Code", 4, 3}}};
    // Date code 1 asks for 10 characters, since (1 - 1) % 6 is 0 and so below 3.
    if (name == QLatin1String("date after"))
        return {{{"Code", 4, 0}}, 44, 1};
    // Date code 7 asks for 10 characters, since (7 - 1) % 6 is 0. Time code 6 asks for 5, since (6
    // - 1) % 4 + 1 is 2 and that entry of the length table is 5. A line is thus cut into 10, 5 and
    // 3 characters.
    if (name == QLatin1String("date and time before, fixed"))
        return {{{"Code", 3, 0}}, 0, 7, 6};
    if (name == QLatin1String("double-byte text 3"))
        return {{{"Name", 3, 0}, {"Code", 2, 0}}};
    return {};
}

// Gives count lines in all: count - 1 generated ones and then last, which is added as it stands
// and must bring its own line end. The keys are not padded, so as text K10 sorts before K2 and the
// keys are out of order.
QByteArray manyLines(int count, const QByteArray& last)
{
    QByteArray bytes;
    for (int i = 1; i < count; ++i)
        bytes += "K" + QByteArray::number(i) + ",Item,1,2.5\r\n";
    return bytes + last;
}

// count lines of the items layout with keys in order, where line n (1-based) of replaced is
// replaced by its text.
QByteArray orderedLines(int count, const QMap<int, QByteArray>& replaced = {})
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i) {
        // Padding to five digits makes the text order of the keys the order of the lines: K00009
        // comes before K00010. With the K the key is 6 characters long for up to 99999 lines,
        // which just fits the Code field of the items layout.
        const QByteArray key = "K" + QByteArray::number(i).rightJustified(5, '0');
        // A replacement stands for the whole line, its key included, but not for the line end,
        // which is added here in both cases.
        bytes += replaced.value(i, key + ",Item " + QByteArray::number(i) + ",1,2.5") + "\r\n";
    }
    return bytes;
}

// One value the database file itself answers, read past the access layer.
QString fileValue(const QString& path, const QString& statement)
{
    // Stays empty when the file cannot be opened or the statement gives no row, so a comparison
    // with an expected text then fails instead of passing unnoticed.
    QString value;
    {
        // The inner block makes the query and the connection object go before removeDatabase is
        // called. Qt warns that the connection is still in use when one of them is alive at that
        // point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test_file_value"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                value = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test_file_value"));
    return value;
}

} // namespace

class TestConvert : public QObject
{
    Q_OBJECT

private:
    // Lives from init() to cleanup(), and holds the records, files and scripted dialogs of one
    // run.
    std::unique_ptr<TestProgram> m_program;

    // Converts file into lookup 1 of layout; the result and the warnings shown.
    bool convert(const Layout& layout, const QByteArray& bytes, const QString& fileName = QStringLiteral("items.txt"))
    {
        // The lookup is declared anew on each call, so one test can convert two files with
        // different layouts. The table takes its name from the file, which keeps their rows apart.
        defineLookup(m_program->run().records(), 1, layout);
        const QString path = m_program->path(fileName);
        writeBytes(path, bytes);
        // The conversion is not given the path but gets it from the file dialog, so the answer
        // must be queued before the call.
        m_program->dialogs().fileNames.enqueue(path);
        m_program->run().records().CurrentLookup = 1;
        return ConvertTexttoDatabase(1);
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
    }
    void cleanup()
    {
        // The manager is reset while the program still exists. The clock is set through a free
        // function and would outlive the program, so a time fixed by one test has to be taken back
        // here before the next one.
        m_program->manager().reset();
        setClock({});
        m_program.reset();
    }

    void checkFieldDataProperty_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("warningText"); // 0 fits, -1 prompt alone, otherwise the kind's text

        QTest::newRow("text takes any printable character") << 0 << "A b-\xe9!" << 0;
        // A NUL inside a plain literal would end the text after the A, so it is appended as a
        // character of its own.
        QTest::newRow("text refuses NUL") << 0 << QString(QStringLiteral("A") + QChar(0)) << 212;
        QTest::newRow("text refuses a line feed") << 0 << "A\nB" << 212;
        QTest::newRow("integer takes digits") << 1 << "00123" << 0;
        QTest::newRow("integer refuses a sign") << 1 << "-5" << 213;
        QTest::newRow("integer refuses a point") << 1 << "1.5" << 213;
        // The check looks at which characters occur and not at the form of the number, so 1.2.3
        // passes. It is the database that refuses such a value, as
        // decimalTheDatabaseRefusesIsLogged() shows.
        QTest::newRow("decimal takes several points") << 2 << "1.2.3" << 0;
        QTest::newRow("decimal refuses a comma") << 2 << "1,5" << 214;
        QTest::newRow("letters take both cases") << 3 << "AbZz" << 0;
        QTest::newRow("letters refuse a digit") << 3 << "A1" << 215;
        QTest::newRow("letters refuse an accented letter") << 3 << "\xc9t\xe9" << 215;
        QTest::newRow("yes/no takes Y") << 4 << "Y" << 0;
        QTest::newRow("yes/no takes 0") << 4 << "0" << 0;
        QTest::newRow("yes/no refuses yes") << 4 << "yes" << 216;
        QTest::newRow("yes/no refuses 10") << 4 << "10" << 216;
        QTest::newRow("yes/no refuses x") << 4 << "x" << 216;
        // Kind 7 has no rule of its own: even the NUL that kind 0 refuses gets through.
        QTest::newRow("kinds past 4 take anything") << 7 << QString(QChar(0)) << 0;
        QTest::newRow("an empty value gets the prompt alone") << 1 << "" << -1;
    }
    void checkFieldDataProperty()
    {
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(int, warningText);

        // Outside a conversion the prompt ends with the dialogs' text, during one with the conversion's.
        m_program->run().records().CurrentLookup = 2;
        // The same value is checked twice and must get the same verdict. The two calls differ in
        // their title alone: the second passes the conversion title of lookup 2, which is the
        // current lookup set above.
        const QString dialogTitle = QStringLiteral("Add record");
        QCOMPARE(CheckFieldDataProperty(m_program->run().records(), m_program->dialogs(), dialogTitle, kind,
                                        QStringLiteral("Qty"), value),
                 warningText == 0);
        QCOMPARE(CheckFieldDataProperty(m_program->run().records(), m_program->dialogs(), ConvertText::title(2), kind,
                                        QStringLiteral("Qty"), value),
                 warningText == 0);

        const QStringList shown = m_program->dialogs().texts();
        if (warningText == 0) {
            QVERIFY(shown.isEmpty());
            return;
        }
        // For a refused integer the first call shows Qty, text 199 and text 213, and the second
        // Qty, text 198 and text 213. With -1 the last part is empty, so the prompt stands alone.
        const QString kindText = warningText > 0 ? RT(warningText) : QString();
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("Qty") + RT(199) + kindText, QStringLiteral("Qty") + RT(198) + kindText}));
        QCOMPARE(m_program->dialogs().shown[0].caption, dialogTitle);
        QCOMPARE(m_program->dialogs().shown[0].icon, Dialogs::Icon::Warning);
    }

    void tableNameOf_data()
    {
        QTest::addColumn<QString>("fileTitle");
        QTest::addColumn<QString>("table");
        QTest::newRow("name and extension") << "items.txt"
                                            << "items";
        QTest::newRow("first point counts") << "a.b.txt"
                                            << "a";
        QTest::newRow("no point gives the first character") << "items"
                                                            << "i";
    }
    void tableNameOf()
    {
        QFETCH(QString, fileTitle);
        QFETCH(QString, table);
        QCOMPARE(ConvertText::tableNameOf(fileTitle), table);
    }

    void nextDelimitedSplitsAsInStrDelimiter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("last value repeats") << "A,B";
        QTest::newRow("empty line") << "";
        QTest::newRow("empty values") << ",,X";
        QTest::newRow("trailing delimiter") << "A,";
        QTest::newRow("no delimiter") << "ABC";
    }
    void nextDelimitedSplitsAsInStrDelimiter()
    {
        QFETCH(QString, line);
        // Two splitters run side by side over the same line, each keeping its own position between
        // calls. No line here has more than three values, so the four calls also go past the end,
        // where both must still agree.
        int found = 0, start = 1, length = 0, viewStart = 1;
        for (int call = 0; call < 4; ++call) {
            const QString expected = InStrDelimiter(found, start, length, line, ',');
            QCOMPARE(nextDelimited(line, viewStart, QLatin1Char(',')).toString(), expected);
            // The position is compared as well as the value, because the next call starts from it;
            // a difference here would show in the text one call later at best.
            QCOMPARE(viewStart, start);
        }
    }

    // Lines split across the blocks the reader holds.
    void readerLineEnds_data()
    {
        const int block = int(ConvertTextReader::BlockSize);
        // One byte short of a block, so that whatever follows the filler starts on the last byte
        // of the first block. In the first row the CR is that byte, and its LF opens the second
        // block.
        const QByteArray filler(block - 1, 'X');
        const QString line = QString::fromLatin1(filler);
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF across two blocks") << QByteArray(filler + "\r\nY\r\n") << QStringList{line, "Y"};
        // At the end of the first block it is still open whether an LF belongs to the CR. The next
        // block starts with Z, so the CR ends the line by itself and the Z must not be swallowed.
        QTest::newRow("lone CR at a block's end") << QByteArray(filler + "\rZ") << QStringList{line, "Z"};
        // The line is 2 * BlockSize - 2 bytes long, so its start has to be kept while the next
        // block is fetched.
        QTest::newRow("line longer than a block")
            << QByteArray(filler + filler + "\nW") << QStringList{line + line, "W"};
        QTest::newRow("mixed ends, last line unended") << QByteArray("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
        // The literal is split after the mark because a hex escape takes in all hex digits that
        // follow it, and the a would be read as one of them.
        QTest::newRow("UTF-8 byte-order mark skipped") << QByteArray("\xEF\xBB\xBF"
                                                                     "a\r\nb")
                                                       << QStringList{"a", "b"};
        // Later in the file the same three bytes are ordinary data and come back as three Latin-1
        // characters in front of the b.
        QTest::newRow("byte-order mark only at the start") << QByteArray("a\r\n\xEF\xBB\xBF"
                                                                         "b")
                                                           << QStringList{"a",
                                                                          QString::fromLatin1("\xEF\xBB\xBF"
                                                                                              "b")};
        // Nothing is left after the mark, which gives no line at all and not one empty line.
        QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << QStringList();
    }
    void readerLineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        const QString path = m_program->path(QStringLiteral("lines.txt"));
        writeBytes(path, bytes);
        ConvertTextReader reader;
        QVERIFY(reader.open(path));
        QStringList got;
        QString line;
        while (reader.readLine(&line))
            got << line;
        QCOMPARE(got, lines);
    }

    // A file that a writer is still filling is read as long as it was when the reading began.
    void readerStopsAtTheLengthItWasOpenedWith()
    {
        const QString path = m_program->path(QStringLiteral("growing.txt"));
        writeBytes(path, "a\r\nb\r\nc");
        ConvertTextReader reader;
        // open() has to come before the append, since it fixes the length up to which the file is
        // read.
        QVERIFY(reader.open(path));
        QFile writer(path);
        QVERIFY(writer.open(QIODevice::Append));
        // Without that limit the unended last line c would become cd, and two more lines would
        // follow. The long one fills a whole block by itself, so a reader that fetches block after
        // block would have to go back to the file for it.
        writer.write("d\r\n" + QByteArray(int(ConvertTextReader::BlockSize), 'e') + "\r\nf\r\n");
        writer.close();
        QStringList got;
        QList<qint64> numbers;
        QString line;
        while (reader.readLine(&line)) {
            got << line;
            numbers << reader.lineNumber();
        }
        QCOMPARE(got, (QStringList{"a", "b", "c"}));
        QCOMPARE(numbers, (QList<qint64>{1, 2, 3}));
    }

    // Keys longer than their field are cut to it (the layout's rule); where that makes a key equal
    // to another, the conversion still succeeds and names the lines whose key was cut.
    void cutKeysThatEqualOthersAreNamed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("named"); // "line:whole:stored"

        // Code is 6 characters wide, so A000011 and A000012 both become A00001, and both lines are
        // named. The rows are stored all the same, with equal keys.
        QTest::newRow("two keys cut to one")
            << QByteArray("A000011,1,x\r\nA000012,2,x\r\nB1,3,x\r\n")
            << QStringList{"A00001|1|x", "A00001|2|x", "B1|3|x"} << QStringList{"1:A000011:A00001", "2:A000012:A00001"};
        QTest::newRow("a cut key equal to a whole one, empty lines counted")
            << QByteArray("A00001,1,x\r\n\r\nB1,2,x\r\nA000011,3,x\r\n")
            << QStringList{"A00001|1|x", "B1|2|x", "A00001|3|x"} << QStringList{"4:A000011:A00001"};
        // The order must not matter: here the cut key comes first, and the whole key that it
        // equals is met later.
        QTest::newRow("a whole key after the cut one")
            << QByteArray("A000011,1,x\r\nA00001,2,x\r\n") << QStringList{"A00001|1|x", "A00001|2|x"}
            << QStringList{"1:A000011:A00001"};
        QTest::newRow("cut keys that stay apart")
            << QByteArray("A000011,1,x\r\nB000012,2,x\r\n") << QStringList{"A00001|1|x", "B00001|2|x"} << QStringList();
        QTest::newRow("equal keys that were not cut")
            << QByteArray("A1,1,x\r\nA1,2,x\r\n") << QStringList{"A1|1|x", "A1|2|x"} << QStringList();
        QTest::newRow("a cut field that is not the key") << QByteArray("A1,1,LongNameHere\r\nA2,2,LongNameThere\r\n")
                                                         << QStringList{"A1|1|LongNa", "A2|2|LongNa"} << QStringList();
    }
    void cutKeysThatEqualOthersAreNamed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, named);

        // The layout has no explicit key and so uses field 1, Code. Name is as narrow as the key,
        // which lets one of the cases cut a field that is not the key.
        const Layout layout{{{"Code", 6, 0}, {"Qty", 3, 1}, {"Name", 6, 0}}};
        QVERIFY(convert(layout, bytes));
        QStringList expected;
        if (!named.isEmpty()) {
            QStringList lines;
            for (const QString& entry : std::as_const(named)) {
                const QStringList part = entry.split(QLatin1Char(':'));
                // The entry 1:A000011:A00001 becomes text 479, the line number 1, the key as the
                // file has it, text 475 and the key as stored.
                lines << RT(479) + " " + part[0] + ": " + part[1] + RT(475) + part[2];
            }
            expected << RT(476) + "\r\n" + lines.join(";\r\n");
        }
        QCOMPARE(m_program->dialogs().texts(), expected);
        if (!named.isEmpty())
            QCOMPARE(m_program->dialogs().shown[0].caption, ConvertText::title(1));
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 rows);
    }

    // The warning stays short for a file whose key field is too narrow throughout: the first lines
    // are listed and the rest counted; past the keys kept for the check, cut keys are only counted.
    void manyCutKeys_data()
    {
        QTest::addColumn<int>("pairs"); // lines cut in pairs to one key
        QTest::addColumn<int>("apart"); // lines cut to keys of their own, after the pairs
        // With an even limit this gives six lines more than are listed. For a limit of 10 it would
        // be 8 pairs, so 16 lines, of which 10 are listed and 6 counted.
        QTest::newRow("more lines than the warning lists") << ConvertText::CutKeysShown / 2 + 3 << 0;
        // Three keys more than are kept for the check. No two of them are equal, so the warning
        // consists of the count alone.
        QTest::newRow("more cut keys than are checked") << 0 << ConvertText::CutKeysChecked + 3;
    }
    void manyCutKeys()
    {
        QFETCH(int, pairs);
        QFETCH(int, apart);
        QByteArray bytes;
        QStringList listed;
        int line = 0;
        for (int i = 0; i < pairs; ++i) {
            // P00000a and P00000b are both cut to P00000, so the two lines of a pair meet in one
            // key and both belong in the warning.
            for (const char* end : {"a", "b"}) {
                const QByteArray whole = "P" + QByteArray::number(i).rightJustified(5, '0') + end;
                bytes += whole + ",1\r\n";
                ++line;
                if (listed.size() < ConvertText::CutKeysShown)
                    listed << RT(479) + " " + QString::number(line) + ": " + whole + RT(475) + whole.left(6);
            }
        }
        // With a number of up to five digits the cut to 6 characters takes off just the z, and no
        // two keys become equal.
        for (int i = 0; i < apart; ++i)
            bytes += "Q" + QByteArray::number(i).rightJustified(5, '0') + "z,1\r\n";

        QVERIFY(convert({{{"Code", 6, 0}, {"Qty", 3, 1}}}, bytes));
        QStringList expected;
        if (pairs > 0) {
            // What is counted is lines, two to a pair, less the ones already listed.
            listed << RT(474) + QString::number(2 * pairs - ConvertText::CutKeysShown);
            expected << RT(476) << listed.join(";\r\n");
        }
        if (apart > ConvertText::CutKeysChecked)
            expected << RT(473) + QString::number(apart - ConvertText::CutKeysChecked);
        // However many parts the warning has, they must come in a single box.
        QCOMPARE(m_program->dialogs().texts(), QStringList{expected.join("\r\n")});
    }

    // The cases a lookup file brings: the rows stored, or the one warning and nothing stored.
    void conversion_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("warning"); // after the file title, or the whole text with a leading "="

        QTest::newRow("delimited items") << "items" << QByteArray("A001,Bolt,12,0.25\r\nA002,Nut,7,0.1\r\n")
                                         << QStringList{"A001|Bolt|12|0.25", "A002|Nut|7|0.1"} << QString();
        QTest::newRow("A,B gives A, B and B")
            << "three texts" << QByteArray("A,B\r\n") << QStringList{"A|B|B"} << QString();
        // The short line takes its own last value, never the line before's.
        QTest::newRow("a line short of its last field") << "items" << QByteArray("A1,Bolt,12,0.25\r\nA2,Nut,7\r\n")
                                                        << QStringList{"A1|Bolt|12|0.25", "A2|Nut|7|7"} << QString();
        QTest::newRow("text cut to its width, integer kept whole")
            << "text 3, integer 3" << QByteArray("ABCDE,12345\r\n") << QStringList{"ABC|12345"} << QString();
        // ABCD leaves one character for the field of two, and that is enough. In the next case ABC
        // leaves nothing for it, so the whole file is refused, its good first line included.
        QTest::newRow("fixed widths, short last field")
            << "fixed 3 and 2" << QByteArray("ABCDE\r\nABCD\r\n") << QStringList{"ABC|DE", "ABC|D"} << QString();
        QTest::newRow("fixed widths, field beyond the line")
            << "fixed 3 and 2" << QByteArray("ABCDE\r\nABC\r\n") << QStringList() << "=items.txt+L2+198";
        QTest::newRow("trailing blanks removed")
            << "three texts" << QByteArray("A  ,B,C \r\n") << QStringList{"A|B|C"} << QString();
        // Trailing blanks go before the check, so three blanks end up as an empty value. The
        // warning then names the field, F2, and has no text for the kind. A value that is empty in
        // the file itself is reported under the file's name instead, as the next case shows.
        QTest::newRow("blank-only field refused with its prompt alone")
            << "three texts" << QByteArray("A,   ,C\r\n") << QStringList() << "=F2+L1+198";
        QTest::newRow("empty delimited value")
            << "three texts" << QByteArray("A,,C\r\n") << QStringList() << "=items.txt+L1+198";
        // The refused value is in the second line that holds anything, but the warning must say 4,
        // the number an editor would show.
        QTest::newRow("empty lines count in the line number")
            << "three texts" << QByteArray("\r\nA,B,C\r\n\r\nD,,F\r\n") << QStringList() << "=items.txt+L4+198";
        QTest::newRow("empty lines skipped anywhere")
            << "three texts" << QByteArray("\r\nA,B,C\r\n\r\n\r\nD,E,F\r\n\r\n") << QStringList{"A|B|C", "D|E|F"}
            << QString();
        QTest::newRow("only empty lines") << "three texts" << QByteArray("\r\n\r\n\r\n") << QStringList() << "217";
        QTest::newRow("0-byte file") << "three texts" << QByteArray() << QStringList() << "217";
        QTest::newRow("CR-only line ends")
            << "three texts" << QByteArray("A,B,C\rD,E,F\r") << QStringList{"A|B|C", "D|E|F"} << QString();
        QTest::newRow("LF-only line ends")
            << "three texts" << QByteArray("A,B,C\nD,E,F") << QStringList{"A|B|C", "D|E|F"} << QString();
        // The length of 9 bytes is given because the array would otherwise stop at the NUL after
        // the A.
        QTest::newRow("NUL byte in a text field")
            << "three texts" << QByteArray("A\0B,C,D\r\n", 9) << QStringList() << "=F1+L1+198+212";
        QTest::newRow("yes/no takes Y and 0")
            << "yes/no" << QByteArray("Y\r\n0\r\n") << QStringList{"Y", "0"} << QString();
        QTest::newRow("yes/no refuses yes")
            << "yes/no" << QByteArray("Y\r\nyes\r\n") << QStringList() << "=Flag+L2+198+216";
        QTest::newRow("yes/no refuses 10") << "yes/no" << QByteArray("10\r\n") << QStringList() << "=Flag+L1+198+216";
        QTest::newRow("letters refuse a digit")
            << "letters" << QByteArray("AB1\r\n") << QStringList() << "=Code+L1+198+215";
        QTest::newRow("integer refuses a letter")
            << "items" << QByteArray("A1,B,1x,2\r\n") << QStringList() << "=Qty+L1+198+213";
        // The 149 lines before the refused one are all good, and still none of them may be found
        // in the table.
        QTest::newRow("a refusal in the second batch stores nothing")
            << "items" << manyLines(150, "K150,Item,x,1\r\n") << QStringList() << "=Qty+L150+198+213";
        QTest::newRow("a missing value at line 250 stores nothing")
            << "items" << manyLines(250, "K250,Item,,1\r\n") << QStringList() << "=items.txt+L250+198";
        QTest::newRow("date after the fields")
            << "date after" << QByteArray("A1,2024/03/05\r\n") << QStringList{"A1|2024/03/05"} << QString();
        // 2024/3/05 has 9 characters where date code 1 asks for 10. It counts as no date at all,
        // so the warning names the file and not the date field.
        QTest::newRow("date of the wrong length is missing")
            << "date after" << QByteArray("A1,2024/3/05\r\n") << QStringList() << "=items.txt+L1+198";
        // The length is right, so the value is taken as a date and then refused for its month 13.
        // The warning =Date is a marker that conversion() looks for, not a text for
        // expectedWarning().
        QTest::newRow("date out of range refused")
            << "date after" << QByteArray("A1,2024/13/05\r\n") << QStringList() << "=Date";
        QTest::newRow("fixed date and time before the fields")
            << "date and time before, fixed" << QByteArray("2024/03/0509:07ABC\r\n")
            << QStringList{"2024/03/05|09:07|ABC"} << QString();
        // A byte-order mark of a file saved as UTF-8 is not part of the first key.
        QTest::newRow("UTF-8 byte-order mark skipped") << "items"
                                                       << QByteArray("\xEF\xBB\xBF"
                                                                     "A1,Bolt,12,0.25\r\n")
                                                       << QStringList{"A1|Bolt|12|0.25"} << QString();
        // Its fields cannot be told apart past the reader's cap: the line is refused as a whole.
        QTest::newRow("a line of 3 MB") << "items"
                                        << "A1,Bolt,12,0.25\r\nA2," + QByteArray(3 << 20, 'x')
                + ",7,0.1\r\nA3,Pin,1,1\r\n"
                                        << QStringList() << "=items.txt+L2+478+1048576+477";
    }
    void conversion()
    {
        QFETCH(QString, layout);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QFETCH(QString, warning);
        Records& r = m_program->run().records();

        const bool converted = convert(layoutNamed(layout), bytes);
        // The warnings, without the stamp question of the layouts with a date.
        QStringList shown;
        QList<ScriptedDialogs::Shown> warnings;
        for (const ScriptedDialogs::Shown& s : std::as_const(m_program->dialogs().shown)) {
            // The stamp question has Yes and No buttons, so a box with OK alone is a warning.
            if (s.buttons == Dialogs::Buttons::Ok) {
                shown << s.text;
                warnings << s;
            }
        }
        QCOMPARE(converted, warning.isEmpty());
        if (warning.isEmpty()) {
            QCOMPARE(shown, QStringList());
            QCOMPARE(r.lookup[1].TableName, QStringLiteral("items"));
            QCOMPARE(r.lookup[1].SelectList, QStringLiteral("Select *"));
            QCOMPARE(r.lookup[1].TableNo, 1);
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(warnings[0].caption, ConvertText::title(1));
            if (warning == QLatin1String("=Date")) {
                // Just the beginning is compared, up to text 200; what follows it is left open
                // here.
                QVERIFY(shown[0].startsWith(RT(1) + ConvertText::lineMark(1) + RT(198) + RT(200)));
            } else {
                QCOMPARE(shown[0], ConvertTest::expectedWarning(warning));
            }
            // After a refusal the lookup must not point to a table, since no rows were stored for
            // it.
            QCOMPARE(r.lookup[1].TableName, QString());
            QCOMPARE(r.lookup[1].SelectList, QString());
            QCOMPARE(r.lookup[1].TableNo, 0);
        }
        // Compared after a refusal too: the expected list is then empty, so the good lines before
        // the refused one must be gone as well.
        QCOMPARE(tableRows(r.atf.ConnectionString, QStringLiteral("Select * From [items]")), rows);
    }

    // The conversion itself asks and shows nothing: the stamp question goes to the caller, only
    // for a dated lookup whose file holds something, and the warnings come back in the result.
    void theConversionReturnsWhatItMet_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QStringList>("warnings"); // as conversion_data() writes a warning

        QTest::newRow("a refused value: its warning, no question")
            << "items" << QByteArray("A1,B,1x,2\r\n") << 0 << QStringList{"=Qty+L1+198+213"};
        QTest::newRow("a dated lookup: the stamp asked once")
            << "date after" << QByteArray("A1,2024/03/05\r\nA2,2024/03/06\r\n") << 1 << QStringList();
        QTest::newRow("an empty file of a dated lookup: nothing asked")
            << "date after" << QByteArray() << 0 << QStringList{"217"};
    }
    void theConversionReturnsWhatItMet()
    {
        QFETCH(QString, layout);
        QFETCH(QByteArray, bytes);
        QFETCH(int, asked);
        QFETCH(QStringList, warnings);
        Records& r = m_program->run().records();

        defineLookup(r, 1, layoutNamed(layout));
        const QString path = m_program->path(QStringLiteral("items.txt"));
        writeBytes(path, bytes);
        r.CurrentLookup = 1;
        int questions = 0;
        ConvertText::Options options;
        // Counts how often it is asked and declines the stamps, which leaves the dates to the
        // lines of the file.
        options.stampRecords = [&questions] {
            ++questions;
            return false;
        };
        TaskProgress progress;
        const ConvertText::Result result =
            ConvertText::convertFile(r, m_program->run().files(), 1, path, options, progress);

        QCOMPARE(questions, asked);
        // Unlike in convert(), no dialog may appear here, not even for a refused value; the caller
        // finds the warnings in the result.
        QCOMPARE(m_program->dialogs().shown.size(), 0);
        QStringList expected;
        for (const QString& warning : std::as_const(warnings))
            expected << ConvertTest::expectedWarning(warning);
        QCOMPARE(result.warnings, expected);
        QVERIFY(!result.fault);
        QCOMPARE(result.converted(), warnings.isEmpty());
        // Checked after a success alone, because a refusal may stop at any line.
        if (result.converted())
            QCOMPARE(progress.value(), progress.maximum());
    }

    void columnsFollowTheLayoutOrder()
    {
        // Texts 1 and 2 are the names of the date and time columns. Date code 7 puts them before
        // the fields and code 1 puts the date after them, so the columns follow the order of the
        // values in a line.
        QVERIFY(convert(layoutNamed(QStringLiteral("date and time before, fixed")), "2024/03/0509:07ABC\r\n"));
        QCOMPARE(columnNames(m_program->run().records().atf.ConnectionString, QStringLiteral("items")),
                 (QStringList{RT(1), RT(2), "Code"}));
        QVERIFY(convert(layoutNamed(QStringLiteral("date after")), "A1,2024/03/05\r\n", QStringLiteral("dated.txt")));
        QCOMPARE(columnNames(m_program->run().records().atf.ConnectionString, QStringLiteral("dated")),
                 (QStringList{"Code", RT(1)}));
    }

    // Answering Yes takes the date and time from the clock instead of the line.
    void stampsReplaceTheLinesDates()
    {
        // A fixed clock makes the stamps the same in every run and lets the rows below name them
        // to the second.
        setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); });
        m_program->dialogs().answers.enqueue(Dialogs::Answer::Yes);
        // After the delimiter come date code 1 and time code 1. The lines hold the key and nothing
        // else, so they can be stored just when the stamps are taken from the clock.
        Layout layout{{{"Code", 4, 0}}, 44, 1, 1};
        QVERIFY(convert(layout, "A1\r\nA2\r\n"));
        // Two lines are converted but one box is expected: the question is asked for the file, not
        // for each line.
        QCOMPARE(m_program->dialogs().shown.size(), 1);
        const ScriptedDialogs::Shown& question = m_program->dialogs().shown[0];
        QCOMPARE(question.buttons, Dialogs::Buttons::YesNo);
        QCOMPARE(question.icon, Dialogs::Icon::Question);
        QCOMPARE(question.text, RT(196) + "\r\n\r\n" + RT(197) + "\r\n");
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 (QStringList{"A1|2024/03/05|09:07:03", "A2|2024/03/05|09:07:03"}));
    }

    // A lookup file written on a Japanese system: widths count characters, not bytes.
    void shiftJisFileOnAJapaneseSystem()
    {
        // The language must be set before the conversion, as it decides how the bytes of the file
        // are turned into characters.
        m_program->run().language().setName(QStringLiteral("Japanese"));
        QTextCodec* sjis = QTextCodec::codecForName("Shift_JIS");
        // codecForName gives null when Qt has no such codec; the test then ends here instead of
        // calling through a null pointer below.
        QVERIFY(sjis);
        const QString name =
            QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf");
        // Each character of the name takes two bytes in Shift_JIS, so a cut after 3 bytes would
        // split the second one. The field of width 3 has to keep three whole characters.
        QVERIFY(convert(layoutNamed(QStringLiteral("double-byte text 3")), sjis->fromUnicode(name + ",X1\r\n")));
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 QStringList{name.left(3) + "|X1"});
    }

    // Long files are stored while the next lines are read and checked. Whatever fails first in
    // the file is what the user hears of, and a failure stores nothing.
    void failuresAfterManyStoredLines_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<QString>("warning"); // as in conversion()

        QTest::newRow("a refused value at line 3000")
            << "items" << orderedLines(3000, {{3000, "K3000,Item,x,1"}}) << false << "=Qty+L3000+198+213";
        QTest::newRow("a missing value at line 2600")
            << "items" << orderedLines(3000, {{2600, "K2600,,1,1"}}) << false << "=items.txt+L2600+198";
        // The check lets 1.2.3 pass, so the refusal comes from the database while storing. Such a
        // failure is thrown and logged, and no warning box is shown, hence the empty warning.
        QTest::newRow("a decimal the database refuses at line 2500")
            << "items" << orderedLines(3000, {{2500, "K2500,Item,1,1.2.3"}}) << true << QString();
        // 2147483648 is one more than the largest signed 32-bit number. It consists of digits
        // alone, so the check passes it and the column refuses it.
        QTest::newRow("an integer past 32 bits at line 2500")
            << "items" << orderedLines(3000, {{2500, "K2500,Item,2147483648,1"}}) << true << QString();
        // Letters are not cut to their width: the column refuses the longer value when it is
        // stored, and that comes before the refused value of a later line.
        QByteArray letters;
        for (int i = 1; i <= 3000; ++i)
            letters += (i == 1500 ? "ABCDEF" : i == 2900 ? "AB1" : "ABCD") + QByteArray("\r\n");
        QTest::newRow("a value too long for its column, then a refused one")
            << "letters" << letters << true << QString();
        // Past a megabyte the rows go in behind a rollback journal instead of the log.
        QTest::newRow("a refused value at the last of 50000 lines")
            << "items" << orderedLines(50000, {{50000, "K50000,Item,1,x"}}) << false << "=Price+L50000+198+214";
        // No further line is read after the bad one, so the failure has to come out of the storing
        // that is still under way when the reading ends.
        QTest::newRow("a value too long for its column at the last line")
            << "letters" << QByteArray("ABCD\r\n").repeated(2999) + "ABCDEF\r\n"
            << true << QString();
    }
    void failuresAfterManyStoredLines()
    {
        QFETCH(QString, layout);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, logged);
        QFETCH(QString, warning);

        bool caught = false;
        // A refused value makes the conversion return false, while a failure of the database
        // leaves it as an exception. The QVERIFY therefore speaks for the first kind alone, and
        // caught tells the two apart.
        try {
            QVERIFY(!convert(layoutNamed(layout), bytes));
        } catch (const LoggedError&) {
            caught = true;
        }
        QCOMPARE(caught, logged);
        QStringList shown;
        for (const ScriptedDialogs::Shown& s : std::as_const(m_program->dialogs().shown)) {
            if (s.buttons == Dialogs::Buttons::Ok && s.icon == Dialogs::Icon::Warning)
                shown << s.text;
        }
        if (logged) {
            // The log must name the routine together with the number of the lookup.
            QVERIFY(m_program->readFile(QStringLiteral("Error.lst")).contains("ConvertTexttoDatabase(1)"));
            QCOMPARE(shown, QStringList());
        } else {
            QCOMPARE(shown, QStringList{ConvertTest::expectedWarning(warning)});
        }
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 QStringList());
        // A long file may have switched the journal mode for its rows. The usual one has to be
        // back after a failure too, and it is asked from the file itself.
        QCOMPARE(fileValue(m_program->run().files().dbfMdb, QStringLiteral("PRAGMA journal_mode")),
                 QStringLiteral("wal"));
    }

    // Long files go in several rows to a statement, with the rest of a batch row by row: every
    // line arrives once and in order, the key column is indexed, and the file is left in its
    // usual log mode.
    void longFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("5000 lines, keys in order") << orderedLines(5000);
        // The unpadded keys do not sort in the order of the lines, and the last key, K0, sorts
        // before all the others. The rows must still come back in the order of the file.
        QTest::newRow("3001 lines, keys out of order") << manyLines(3001, "K0,Item,1,2.5\r\n");
        // All keys are the same, so the index on the key column has to accept equal values.
        QTest::newRow("1057 lines, equal keys") << QByteArray("K1,Item,1,2.5\r\n").repeated(1057);
        QTest::newRow("31 lines") << orderedLines(31);
        QTest::newRow("50000 lines, more than a megabyte") << orderedLines(50000);
    }
    void longFiles()
    {
        QFETCH(QByteArray, bytes);

        QVERIFY(convert(itemsLayout(), bytes));
        QStringList expected;
        // The expected rows are made from the input by turning commas into bars. That works
        // because no value in these files is cut, blank at its end or written differently by the
        // database. The last split leaves an empty piece after the final LF, which is skipped.
        for (const QByteArray& line : bytes.split('\n')) {
            if (!line.trimmed().isEmpty())
                expected << QString::fromLatin1(line.trimmed()).replace(QLatin1Char(','), QLatin1Char('|'));
        }
        // The lists are compared in order and length, so a line lost, stored twice or out of place
        // fails the test.
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 expected);
        const QString path = m_program->run().files().dbfMdb;
        // The index carries the names of the table and the key column. Were it absent, the
        // statement would find no columns and the value would be empty.
        QCOMPARE(fileValue(path, QStringLiteral("SELECT group_concat(name) FROM pragma_index_info('ix_items_Code')")),
                 QStringLiteral("Code"));
        // SQLite answers ok when it finds no damage, and otherwise a description of it.
        QCOMPARE(fileValue(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(fileValue(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        // A rollback journal left beside the database would be taken by SQLite for an unfinished
        // transaction the next time the file is opened.
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }

    // Two points pass the character check, but the decimal column cannot take the value.
    void decimalTheDatabaseRefusesIsLogged()
    {
        bool logged = false;
        try {
            // The returned value does not matter here, since the conversion is expected to leave
            // by an exception.
            convert(layoutNamed(QStringLiteral("decimal")), "A1,1.5\r\nA2,1.2.3\r\n");
        } catch (const LoggedError&) {
            logged = true;
        }
        QVERIFY(logged);
        QVERIFY(m_program->readFile(QStringLiteral("Error.lst")).contains("ConvertTexttoDatabase(1)"));
        // A1 was good and came first, but it must not remain once A2 has been refused.
        QCOMPARE(tableRows(m_program->run().records().atf.ConnectionString, QStringLiteral("Select * From [items]")),
                 QStringList());
    }
};

// No windows are opened, because the dialogs are scripted, so the tests run without a GUI
// application and need no display.
QTEST_GUILESS_MAIN(TestConvert)
#include "TestConvert.moc"
