/*
 * Checks that the five settings files are written with an exact layout and read back without loss,
 * and how readers and savers behave when a file is absent, damaged or cannot be written. A typical
 * test gets its own TestProgram, changes the program's Records, saves them through its
 * RuntimeFiles, edits the bytes on disk if the case needs it, reads them back and compares. The
 * Atf, Form and Dbf readers hand back a result that holds a failure or the missing path; the other
 * two readers and the savers hand back an optional failure. Showing dialogs and logging happen
 * outside the readers, so tests look at these steps separately.
 */
#include "SampleRecords.h"
#include "app/DatabaseConnection.h"
#include "app/Program.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "template/PasswordHash.h"
#include "template/SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// The stored file carries the mark @VERSION@ where the running program's version belongs, so the
// test data stays valid when the version changes. A file that cannot be opened gives empty bytes,
// which then fail the comparison with a saved file that has content.
QByteArray expectedFile(const QString& name)
{
    QFile file(templateTestData(QStringLiteral("settings/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    bytes.replace("@VERSION@", ProgramVersion().toLatin1());
    return bytes;
}

// The failures that the savers hand back are dropped here; a test notices a failed save through
// the file bytes it compares later. The Form and Dbf savers take the whole records, the others
// just their own part.
void saveAll(const Records& r, const RuntimeFiles& files)
{
    SaveAtfIniProperty(r.atf, files);
    SaveFormIniProperty(r, files);
    SaveDatabaseIniProperty(r, files);
    SaveRFReadingIniProperty(r.rf, files);
    SaveWinsockIniProperty(r.link, files);
}

// The last line gets its line break too: {"5000", "12"} becomes "5000\r\n12\r\n". An empty list
// gives an empty file.
QByteArray crlfLines(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The lines of a saved file with one line replaced.
QByteArray withLine(const QByteArray& file, int line, const QByteArray& value)
{
    // Splitting at "\n" leaves the "\r" on each piece and an empty piece after the final line
    // break, so joining with "\n" gives back the untouched lines byte for byte.
    QList<QByteArray> lines = file.split('\n');
    lines[line - 1] = value + '\r';
    return lines.join('\n');
}

// Every text of the records that a settings file keeps, the password aside (it is kept hashed):
// those that stand alone on their lines, and those of list lines, each the next one of its kind.
void setEveryText(Records& r, const std::function<QString()>& nextAlone, const std::function<QString()>& nextInList)
{
    // One call takes 20 texts from nextAlone (3 here, 5 for each of 3 lookups, 2 for rf) and 248
    // from nextInList (16 for each of 3 lookups, 40 for each of 5 forms). A text field added to
    // the records needs a line here, or the any-bytes test will not cover it.
    AtfProperty& a = r.atf;
    a.AtfFileName = nextAlone();
    a.AtfVersion = nextAlone();
    a.ConnectionString = nextAlone();
    for (int n = 1; n <= 3; ++n) {
        LookupProperty& l = r.lookup[n];
        l.TableName = nextAlone();
        l.DateField = nextAlone();
        l.TimeField = nextAlone();
        l.SortOrder = nextAlone();
        l.SelectList = nextAlone();
        for (int f = 1; f <= 8; ++f) {
            l.FieldName[f] = nextInList();
            l.MappingField[f] = nextInList();
        }
    }
    r.rf.Directory = nextAlone();
    r.rf.FileName = nextAlone();
    for (int n = 1; n <= 5; ++n) {
        FormProperty& f = r.form[n];
        // The loop goes over the addresses of the five arrays, so the texts land in the form
        // itself and not in copies. Entries count from 1; entry 0 is left alone.
        for (auto* texts : {&f.Prompt, &f.InitializeText, &f.PrefixText, &f.SuffixText, &f.LeadingText}) {
            for (int l = 1; l <= 8; ++l)
                (*texts)[l] = nextInList();
        }
    }
}

// Texts made of every byte of the system code page: each byte alone, in order and in reverse.
// Shift_JIS has no character for a lone lead byte, so each lead byte comes with a trail byte; a
// sequence that the code page itself cannot carry (no file in it could) is left out.
QStringList everyByteTexts()
{
    // The result depends on the code page that TextCodec uses at the time of the call, so the
    // language must be set before.
    QList<QByteArray> characters;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        if (!TextCodec::isLeadByte(uchar(b))) {
            characters.append(QByteArray(1, byte));
            continue;
        }
        // The search stops at the first trail byte that survives decoding and encoding, so a lead
        // byte adds one pair at most. A lead byte without such a partner adds nothing.
        for (int trail = 0x40; trail < 256; ++trail) {
            const QByteArray pair = QByteArray(1, byte) + char(trail);
            if (TextCodec::encode(TextCodec::decode(pair)) == pair) {
                characters.append(pair);
                break;
            }
        }
    }
    // Every trail byte behind one lead byte.
    if (TextCodec::japanese()) {
        // All 256 values are tried behind 0x88, valid or not; the round trip check below throws
        // out the pairs that the code page cannot carry.
        for (int trail = 0; trail < 256; ++trail)
            characters.append(QByteArray("\x88") + char(trail));
    }
    QByteArray forward;
    QStringList texts;
    for (const QByteArray& c : characters) {
        // A text that changes when decoded and encoded again could not pass a file test whatever
        // the settings code does, so it must not get into the list.
        if (TextCodec::encode(TextCodec::decode(c)) != c)
            continue;
        forward += c;
        texts.append(TextCodec::decode(c));
    }
    // One long text of all the characters kept above, so that they also meet as neighbours within
    // a single field.
    texts.append(TextCodec::decode(forward));
    QString backward = TextCodec::decode(forward);
    // The text is reversed after decoding, so characters change places and not bytes. Reversing
    // the bytes would tear a lead byte from its trail byte.
    std::reverse(backward.begin(), backward.end());
    texts.append(backward);
    return texts;
}

using Operation = std::function<void(Program&)>;
// An operation that hands back its failure.
using Attempt = std::function<std::optional<ProcedureFailure>(Program&)>;

} // namespace

// Qt Test carries column values as QVariant, so both function types must be known to the meta type
// system before addColumn and QFETCH can use them. The macro specializes a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Attempt)

class TestSettingsFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the function with the _data ending first and then the test of the same name
    // once for each row. The name and type given to QFETCH must match a column.
    void savedFilesHaveTheExactLayout_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void savedFilesHaveTheExactLayout()
    {
        QFETCH(QString, file);
        TestProgram program;
        Records& r = program.run().records();
        fillSampleRecords(r);
        // All five files are saved in each row although one is compared, so a layout fault in one
        // file fails its own row and leaves the other rows to report for themselves.
        saveAll(r, program.run().files());
        QCOMPARE(program.readFile(file), expectedFile(file));
    }

    // Saves, wipes the records, reads and compares, then saves again and compares the bytes. The
    // first comparison finds fields that a reader loses, the second finds values that read back
    // equal but would be written differently.
    void roundTripKeepsEveryFieldAndEveryByte()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // Without a data link the database reader reports an absent Dbf.mdb as missing and the
        // read counts as unsuccessful. The test needs the file to be there, not a real database in
        // it.
        program.writeFile(QStringLiteral("Dbf.mdb"), "db");
        fillSampleRecords(r);
        // A plain password would come back as a hash and the comparison of r.atf with the saved
        // copy would fail, so the record holds the hash from the start.
        r.atf.Password = PasswordHash::make(QStringLiteral("s3cret"));
        // Three texts that the file format could mistake for its own signs: a comma inside a list
        // entry, a text that merely begins with the empty mark "*****", and a lone quote.
        r.lookup[2].MappingField[1] = QStringLiteral("Item, code");
        r.lookup[2].TableName = QStringLiteral("*****x");
        r.form[5].Prompt[8] = QStringLiteral("\"");
        // A full copy, because r itself is wiped and filled again from the files below.
        const Records saved = r;
        saveAll(r, files);
        QStringList names = {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"};
        QList<QByteArray> first;
        for (const QString& name : names)
            first.append(program.readFile(name));

        // Without the reset, a field that a reader skips would still hold its old value and the
        // comparison would pass for the wrong reason.
        r.resetAll(QStringLiteral("elsewhere"));
        QVERIFY(ReadAtfIniProperty(r.atf, files));
        QVERIFY(ReadFormIniProperty(r, files));
        QVERIFY(ReadDatabaseIniProperty(r, files));
        // The failures of these two readers are not looked at here; the comparisons of r.rf and of
        // the two link numbers below would show a failed read, since the records were reset.
        ReadRFReadingIniProperty(r.rf, files);
        ReadWinsockIniProperty(r.link, files);

        QVERIFY(r.atf == saved.atf);
        for (int n = 1; n <= 5; ++n)
            QVERIFY2(r.form[n] == saved.form[n], qPrintable(QStringLiteral("form %1").arg(n)));
        for (int n = 1; n <= 3; ++n)
            QVERIFY2(r.lookup[n] == saved.lookup[n], qPrintable(QStringLiteral("lookup %1").arg(n)));
        QVERIFY(r.rf == saved.rf);
        QCOMPARE(r.link.LocalPort, 5000);
        QCOMPARE(r.link.ClientQty, 12);
        // The hash itself must still accept the password after its way through the file, beyond
        // being equal as text.
        QVERIFY(PasswordHash::matches(QStringLiteral("s3cret"), r.atf.Password));

        saveAll(r, files);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(program.readFile(names[i]), first[i]);
    }

    // A text keeps every byte through its file, whatever field it is in: line breaks, commas,
    // quotes, the empty mark and the quote letters included.
    void textsOfAnyBytesReadBack_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::newRow("Windows-1252") << false;
        QTest::newRow("Shift_JIS") << true;
    }
    void textsOfAnyBytesReadBack()
    {
        QFETCH(bool, japanese);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // Setting the language switches the code page of TextCodec. It has to happen before
        // everyByteTexts and before any save, since both encode with it; the two checks that
        // follow make sure the switch took effect.
        program.run().language().setName(japanese ? QStringLiteral("Japanese") : QStringLiteral("English"));
        QCOMPARE(TextCodec::japanese(), japanese);
        if (japanese)
            QCOMPARE(TextCodec::decode("\x82\xA0"), QStringLiteral("\u3042"));
        program.writeFile(QStringLiteral("Dbf.mdb"), "db");
        QStringList texts = everyByteTexts();
        // Guards against a list that shrank unnoticed because the round trip check in
        // everyByteTexts dropped too many characters.
        QVERIFY(texts.size() >= 256);
        // Texts built from the format's own signs: line breaks, commas, quotes, a quote followed
        // by the letters r or n, and the empty mark both bare and quoted. The last two are a
        // single space, which trimming would lose, and the empty text.
        texts << "\r\n"
              << "a\r\nb\r\n"
              << "\""
              << "\"\""
              << "\"r"
              << "x\"n\""
              << "\"quoted\""
              << "\"\r"
              << "*****"
              << "\"*****\""
              << ","
              << ",\""
              << " " << QString();
        // Winsock.ini is left out because setEveryText puts nothing into r.link.
        const QStringList names = {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini"};
        // Round by round each text goes into fields of both kinds, until every text has been in both.
        qsizetype alone = 0;
        // The two counters run apart, because a round uses 20 texts alone but 248 in lists. With
        // 272 texts, for example, the lists are through after 2 rounds and the lone fields after
        // 14, so 14 rounds run.
        qsizetype inList = 0;
        while (alone < texts.size() || inList < texts.size()) {
            // The positions are kept before setEveryText moves the counters, so that a failure
            // message names the first text of the round in each kind of field.
            const qsizetype firstAlone = alone;
            const qsizetype firstInList = inList;
            fillSampleRecords(r);
            // The remainder lets the counter that finishes first start over from the beginning of
            // the list while the other one catches up.
            setEveryText(
                r, [&] { return texts[alone++ % texts.size()]; }, [&] { return texts[inList++ % texts.size()]; });
            const QString shown = QStringLiteral("texts %1.. alone, %2.. in lists").arg(firstAlone).arg(firstInList);
            const Records saved = r;
            saveAll(r, files);
            QList<QByteArray> first;
            for (const QString& name : names)
                first.append(program.readFile(name));

            r.resetAll(QStringLiteral("elsewhere"));
            // A file that does not read hands back its failure.
            const auto readAll = [&] {
                // The chain stops at the first reader that does not succeed, so the later ones may
                // not have run when the result is false.
                const bool read = ReadAtfIniProperty(r.atf, files) && ReadFormIniProperty(r, files)
                    && ReadDatabaseIniProperty(r, files);
                // This reader hands back an optional failure, where empty means success, so the
                // result is negated, unlike those of the three readers above.
                const bool rfRead = !ReadRFReadingIniProperty(r.rf, files);
                return read && rfRead;
            };
            QVERIFY2(readAll(), qPrintable(shown));
            QVERIFY2(r.atf == saved.atf, qPrintable(shown));
            for (int n = 1; n <= 5; ++n)
                QVERIFY2(r.form[n] == saved.form[n], qPrintable(QStringLiteral("form %1: %2").arg(n).arg(shown)));
            for (int n = 1; n <= 3; ++n)
                QVERIFY2(r.lookup[n] == saved.lookup[n], qPrintable(QStringLiteral("lookup %1: %2").arg(n).arg(shown)));
            QVERIFY2(r.rf == saved.rf, qPrintable(shown));

            // Saving what was just read must give the same bytes again; otherwise a file would
            // change with each load and save although no setting did.
            saveAll(r, files);
            for (int i = 0; i < names.size(); ++i)
                QVERIFY2(program.readFile(names[i]) == first[i], qPrintable(names[i] + QStringLiteral(": ") + shown));
        }
    }

    // Values as an older or hand-edited file may hold them.
    void readingAcceptsTheLooserForms_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list without the final comma") << 8 << QByteArray("1,6,2,6,0,0,0,9") << "FormType"
                                                      << "1,6,2,6,0,0,0,9";
        // Two numbers where eight are needed is a failure, while the next row shows that a short
        // text list is filled up with empty texts.
        QTest::newRow("short number list fails") << 8 << QByteArray("1,6") << "FormType"
                                                 << "error";
        // "A,B" gives A, B and six empty texts; eight entries have seven commas between them,
        // hence "A,B,,,,,,".
        QTest::newRow("short text list reads empty texts") << 9 << QByteArray("A,B") << "Prompt"
                                                           << "A,B,,,,,,";
        // Inside quotes a comma belongs to the text and a doubled quote stands for one quote. The
        // line "x,""y""",B, therefore reads as the two texts x,"y" and B.
        QTest::newRow("text list with a comma in quotes") << 9 << QByteArray("\"x,\"\"y\"\"\",B,") << "Prompt"
                                                          << "x,\"y\",B,,,,,,";
        // With no closing quote the opening one is an ordinary character and the comma separates
        // again, so the texts are "x with its quote, and B.
        QTest::newRow("unclosed quote is plain text") << 9 << QByteArray("\"x,B") << "Prompt"
                                                      << "\"x,B,,,,,,";
        // Inside quotes, a quote followed by r stands for a carriage return and one followed by n
        // for a line feed. The first entry becomes a, CR, LF, b; the second is a lone line feed
        // between its opening and closing quote.
        QTest::newRow("line breaks in quotes") << 9 << QByteArray("\"a\"r\"nb\",\"\"n\",") << "Prompt"
                                               << "a\r\nb,\n,,,,,,";
        QTest::newRow("quote letters past the closing quote are plain text") << 9 << QByteArray("\"x\"ry,B") << "Prompt"
                                                                             << "\"x\"ry,B,,,,,,";
    }
    void readingAcceptsTheLooserForms()
    {
        QFETCH(int, line);
        QFETCH(QByteArray, value);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // The reader gets a complete valid file with one line swapped, so a failure can be put
        // down to that line alone.
        SaveFormIniProperty(r, files);
        program.writeFile(QStringLiteral("Form.ini"),
                          withLine(program.readFile(QStringLiteral("Form.ini")), line, value));
        QStringList got;
        if (ReadFormIniProperty(r, files).failure)
            got.append(QStringLiteral("error"));
        // After a failure the entries are left out, so that "error" stands alone and compares
        // equal to the expected word.
        if (got.isEmpty()) {
            for (int l = 1; l <= 8; ++l)
                got.append(field == QLatin1String("Prompt") ? r.form[1].Prompt[l]
                                                            : QString::number(r.form[1].FormType[l]));
        }
        QCOMPARE(got.join(QLatin1Char(',')), expected);
    }

    void booleansAndCharacters_data()
    {
        QTest::addColumn<QByteArray>("atfLine8");
        QTest::addColumn<bool>("rfReadingForm");
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("-1") << QByteArray("-1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
    }
    void booleansAndCharacters()
    {
        QFETCH(QByteArray, atfLine8);
        QFETCH(bool, rfReadingForm);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        SaveAtfIniProperty(r.atf, files);
        program.writeFile(QStringLiteral("Atf.ini"),
                          withLine(program.readFile(QStringLiteral("Atf.ini")), 8, atfLine8));
        QVERIFY(ReadAtfIniProperty(r.atf, files));
        QCOMPARE(r.atf.RFReadingForm, rfReadingForm);
    }

    void starTextsAndCharacterLines()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        program.writeFile(QStringLiteral("Dbf.mdb"), "db");
        // The name must not be empty, so that its change to an empty text further down can come
        // from nothing but the edited file.
        r.lookup[1].TableName = QStringLiteral("t");
        SaveDatabaseIniProperty(r, files);
        QByteArray dbf = program.readFile(QStringLiteral("Dbf.ini"));
        // An empty text is written as the mark "*****", so its line is not blank in the file.
        QVERIFY(dbf.contains("\r\n*****\r\n*****\r\n"));
        program.writeFile(QStringLiteral("Dbf.ini"), withLine(dbf, 1, "*****"));
        QVERIFY(ReadDatabaseIniProperty(r, files));
        QCOMPARE(r.lookup[1].TableName, QString());
        QCOMPARE(r.lookup[1].SortOrder, QString());

        SaveRFReadingIniProperty(r.rf, files);
        const QByteArray rf = program.readFile(QStringLiteral("Rfreading.ini"));
        program.writeFile(QStringLiteral("Rfreading.ini"), withLine(withLine(rf, 7, ","), 8, " "));
        // A value set after the save and therefore not in the file; that it is still 9 after the
        // read shows the reader leaves RecordCount alone.
        r.rf.RecordCount = 9;
        ReadRFReadingIniProperty(r.rf, files);
        QCOMPARE(r.rf.Replace1, 44);
        QCOMPARE(r.rf.Replace2, 32);
        QCOMPARE(r.rf.RecordCount, 9);
    }

    void atfConsistency_data()
    {
        // The number of forms must equal the count of True among the form flags, and likewise for
        // lookups. "2" with True,False,True,False,False, agrees; "2" with a single True does not.
        QTest::addColumn<QByteArray>("formQuantity");
        QTest::addColumn<QByteArray>("formExists");
        QTest::addColumn<QByteArray>("lookupQuantity");
        QTest::addColumn<bool>("consistent");
        QTest::newRow("counts agree") << QByteArray("2") << QByteArray("True,False,True,False,False,")
                                      << QByteArray("0") << true;
        QTest::newRow("two forms, one flag")
            << QByteArray("2") << QByteArray("True,False,False,False,False,") << QByteArray("0") << false;
        QTest::newRow("lookups counted without flags")
            << QByteArray("0") << QByteArray("False,False,False,False,False,") << QByteArray("1") << false;
        // There are five flags, so a count of six cannot agree even when all of them are True.
        QTest::newRow("six forms") << QByteArray("6") << QByteArray("True,True,True,True,True,") << QByteArray("0")
                                   << false;
    }
    void atfConsistency()
    {
        QFETCH(QByteArray, formQuantity);
        QFETCH(QByteArray, formExists);
        QFETCH(QByteArray, lookupQuantity);
        QFETCH(bool, consistent);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        SaveAtfIniProperty(r.atf, files);
        QByteArray file = program.readFile(QStringLiteral("Atf.ini"));
        file = withLine(withLine(withLine(file, 4, formQuantity), 5, formExists), 6, lookupQuantity);
        program.writeFile(QStringLiteral("Atf.ini"), file);
        QCOMPARE(bool(ReadAtfIniProperty(r.atf, files)), consistent);
        QCOMPARE(r.atf.FormQuantity, formQuantity.toInt()); // the values read stay either way
    }

    void inconsistentSummaryLeavesNoAtfIni()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        SaveAtfIniProperty(r.atf, files);
        // Makes sure the file is there first, so that its absence at the end means the second save
        // removed it.
        QVERIFY(QFile::exists(program.path(QStringLiteral("Atf.ini"))));
        // One form counted but none flagged. The save does not write such a summary and takes the
        // existing file away as well, so no outdated one is left to be read.
        r.atf.FormQuantity = 1;
        SaveAtfIniProperty(r.atf, files);
        QVERIFY(!QFile::exists(program.path(QStringLiteral("Atf.ini"))));
    }

    void missingFiles_data()
    {
        // Each row carries its own read with its own checks. A QVERIFY that fails inside such a
        // function leaves just that function, but Qt Test still records the failure for the row.
        QTest::addColumn<Operation>("read");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("dataLink");
        const QStringList none;
        // The readers name the missing file and tell nobody; the commands' helper tells it.
        QTest::newRow("Atf.ini") << Operation([](Program& program) {
            QVERIFY(!tellMissingSettings(ReadAtfIniProperty(program.records().atf, program.files())));
        }) << none << "Atf.ini" << false;
        QTest::newRow("Form.ini") << Operation([](Program& program) {
            QVERIFY(!tellMissingSettings(ReadFormIniProperty(program.records(), program.files())));
        }) << none << "Form.ini" << false;
        // Both Dbf.ini and Dbf.mdb are absent here, and the settings file is the one that gets
        // named. The next row keeps Dbf.ini, so that Dbf.mdb is the first thing missing.
        QTest::newRow("Dbf.ini named first") << Operation([](Program& program) {
            QVERIFY(!tellMissingSettings(ReadDatabaseIniProperty(program.records(), program.files())));
        }) << none << "Dbf.ini" << false;
        QTest::newRow("Dbf.mdb of the own database") << Operation([](Program& program) {
            QVERIFY(!tellMissingSettings(ReadDatabaseIniProperty(program.records(), program.files())));
        }) << QStringList{"Dbf.ini"} << "Dbf.mdb" << false;
        // The same files as in the row before, but with DataLink set the reader does not ask for
        // Dbf.mdb and succeeds without a dialog.
        QTest::newRow("Dbf.mdb not needed with a data link") << Operation([](Program& program) {
            QVERIFY(tellMissingSettings(ReadDatabaseIniProperty(program.records(), program.files())));
        }) << QStringList{"Dbf.ini"} << "" << true;
        // For Rfreading.ini and Winsock.ini an absent file is no error: the reader fills in
        // defaults and no dialog appears.
        QTest::newRow("Rfreading.ini gives defaults") << Operation([](Program& program) {
            ReadRFReadingIniProperty(program.records().rf, program.files());
            QCOMPARE(program.records().rf.Directory, program.files().programDir);
            QCOMPARE(program.records().rf.Replace1, 44);
        }) << none << "" << false;
        QTest::newRow("Winsock.ini gives defaults") << Operation([](Program& program) {
            ReadWinsockIniProperty(program.records().link, program.files());
            QCOMPARE(program.records().link.LocalPort, 1024);
            QCOMPARE(program.records().link.ClientQty, 0);
        }) << none << "" << false;
    }
    void missingFiles()
    {
        QFETCH(Operation, read);
        QFETCH(QStringList, present);
        QFETCH(QString, missing);
        QFETCH(bool, dataLink);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // The dialog's caption comes from resource text 218, and its message is the path followed
        // by text 219. Setting both here gives the checks below known words.
        resourceText().set(218, QStringLiteral("Settings"));
        resourceText().set(219, QStringLiteral(" is missing."));
        // Dbf.ini is written for every row and removed again unless the row lists it as present;
        // the other files are absent because nothing in this test writes them.
        SaveDatabaseIniProperty(r, files);
        for (const char* name : {"Dbf.ini"}) {
            if (!present.contains(name))
                QFile::remove(program.path(name));
        }
        // Values other than the defaults, so that the 44 and 1024 which the rows expect must have
        // been set by the reader.
        r.rf.Replace1 = 1;
        r.link.LocalPort = 7;
        r.atf.DataLink = dataLink;
        read(program.run());
        if (missing.isEmpty()) {
            QCOMPARE(program.dialogs().shown.size(), 0);
        } else {
            QCOMPARE(program.dialogs().shown.size(), 1);
            QCOMPARE(program.dialogs().shown[0].icon, Dialogs::Icon::Warning);
            QCOMPARE(program.dialogs().shown[0].caption, QStringLiteral("Settings"));
            // The helper names the file by its full path, not just by its name.
            QCOMPARE(program.dialogs().shown[0].text, program.path(missing) + QStringLiteral(" is missing."));
        }
    }

    void readerOfAMissingFileTellsNobody()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // Form.ini may not exist in a new program at all; removing it makes the starting point
        // certain, and a remove that finds nothing does no harm.
        QFile::remove(program.path(QStringLiteral("Form.ini")));
        const SettingsRead read = ReadFormIniProperty(r, files);
        QVERIFY(!read);
        QCOMPARE(read.missing, program.path(QStringLiteral("Form.ini")));
        QVERIFY(program.dialogs().shown.isEmpty());
    }

    // The optional access lines of Winsock.ini: read only when there, written only when set, so
    // that a file without them keeps its two lines byte for byte.
    void winsockAccessLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("proxies");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("two lines") << crlfLines({"5000", "12"}) << QString() << QStringList() << QStringList()
                                   << crlfLines({"5000", "12"});
        QTest::newRow("listen address only") << crlfLines({"5000", "12", "10.1.0.2"}) << "10.1.0.2" << QStringList()
                                             << QStringList() << crlfLines({"5000", "12", "10.1.0.2"});
        QTest::newRow("allowed only") << crlfLines({"5000", "12", "", "10.1.0.0/16,10.2.0.7,"}) << QString()
                                      << QStringList{"10.1.0.0/16", "10.2.0.7"} << QStringList()
                                      << crlfLines({"5000", "12", "", "10.1.0.0/16,10.2.0.7,"});
        QTest::newRow("both, IPv6 too") << crlfLines({"5000", "12", "::", "fd00::/8,10.0.0.0/8,"})
                                        << "::" << QStringList{"fd00::/8", "10.0.0.0/8"} << QStringList()
                                        << crlfLines({"5000", "12", "::", "fd00::/8,10.0.0.0/8,"});
        // Spaces around addresses are ignored and the final comma may be absent; the save writes
        // the tidy form, without spaces and with the comma.
        QTest::newRow("looser forms") << crlfLines({"5000", "12", " 10.1.0.2 ", " 10.1.0.0/16 , 10.2.0.7"})
                                      << "10.1.0.2" << QStringList{"10.1.0.0/16", "10.2.0.7"} << QStringList()
                                      << crlfLines({"5000", "12", "10.1.0.2", "10.1.0.0/16,10.2.0.7,"});
        QTest::newRow("load balancers only")
            << crlfLines({"5000", "12", "", "", "10.9.0.5,fd00::7,"}) << QString() << QStringList()
            << QStringList{"10.9.0.5", "fd00::7"} << crlfLines({"5000", "12", "", "", "10.9.0.5,fd00::7,"});
        QTest::newRow("all three") << crlfLines({"5000", "12", "10.1.0.2", "10.1.0.0/16,", "10.9.0.0/29,"})
                                   << "10.1.0.2" << QStringList{"10.1.0.0/16"} << QStringList{"10.9.0.0/29"}
                                   << crlfLines({"5000", "12", "10.1.0.2", "10.1.0.0/16,", "10.9.0.0/29,"});
        // The blank fifth line disappears on saving, but the blank third one stays, because
        // without it the allowed list would move up into the listen address line.
        QTest::newRow("empty balancer line")
            << crlfLines({"5000", "12", "", "10.1.0.0/16,", ""}) << QString() << QStringList{"10.1.0.0/16"}
            << QStringList() << crlfLines({"5000", "12", "", "10.1.0.0/16,"});
        QTest::newRow("empty access lines") << crlfLines({"5000", "12", "", ""}) << QString() << QStringList()
                                            << QStringList() << crlfLines({"5000", "12"});
    }
    void winsockAccessLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, listen);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, proxies);
        QFETCH(QByteArray, saved);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // Old values that must be gone after the read, even when the file has no access lines: a
        // reader that merely skipped absent lines would leave "stale" behind.
        r.link.ListenAddress = QStringLiteral("stale");
        r.link.AllowedTerminals = {QStringLiteral("stale")};
        r.link.Proxies = {QStringLiteral("stale")};
        program.writeFile(QStringLiteral("Winsock.ini"), file);
        ReadWinsockIniProperty(r.link, files);
        QCOMPARE(r.link.LocalPort, 5000);
        QCOMPARE(r.link.ClientQty, 12);
        QCOMPARE(r.link.ListenAddress, listen);
        QCOMPARE(r.link.AllowedTerminals, allowed);
        QCOMPARE(r.link.Proxies, proxies);
        SaveWinsockIniProperty(r.link, files);
        QCOMPARE(program.readFile(QStringLiteral("Winsock.ini")), saved);
        InitialWinsockProperty(r.link);
        QVERIFY(r.link.ListenAddress.isEmpty() && r.link.AllowedTerminals.isEmpty() && r.link.Proxies.isEmpty());
    }

    // A damaged file ends the program through the error log, naming the operation.
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Attempt>("read");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<int>("number");
        // These small functions bring the readers to one type: two take the failure out of a
        // larger result, the other two hand back the optional failure directly.
        const Attempt atf = [](Program& program) {
            return ReadAtfIniProperty(program.records().atf, program.files()).failure;
        };
        const Attempt form = [](Program& program) {
            return ReadFormIniProperty(program.records(), program.files()).failure;
        };
        const Attempt rf = [](Program& program) {
            return ReadRFReadingIniProperty(program.records().rf, program.files());
        };
        const Attempt winsock = [](Program& program) {
            return ReadWinsockIniProperty(program.records().link, program.files());
        };
        // The number depends on the kind of damage: 62 when the lines run out, 13 when a text does
        // not have the form needed, 6 when a number is too large, and 5 for an empty character
        // line.
        QTest::newRow("Atf.ini with too few lines")
            << "Atf.ini" << crlfLines({"1.00.00", "a.ulv", "UlvS-1.11"}) << atf << "ReadAtfIniProperty" << 62;
        QTest::newRow("empty Atf.ini") << "Atf.ini" << QByteArray() << atf << "ReadAtfIniProperty" << 62;
        QTest::newRow("Form.ini with a word for a number")
            << "Form.ini" << QByteArray("two\r\n") << form << "ReadFormIniProperty" << 13;
        // 256 is the first number past the largest byte, 255. The port row below does the same
        // with 32768, one above 32767.
        QTest::newRow("Form.ini number above a byte")
            << "Form.ini" << QByteArray("256\r\n") << form << "ReadFormIniProperty" << 6;
        QTest::newRow("Form.ini empty number")
            << "Form.ini" << QByteArray("\r\n") << form << "ReadFormIniProperty" << 13;
        QTest::newRow("Rfreading.ini empty character line")
            << "Rfreading.ini" << QByteArray() << rf << "ReadRFReadingIniProperty" << 5;
        QTest::newRow("Winsock.ini port above 32767")
            << "Winsock.ini" << QByteArray("32768\r\n4\r\n") << winsock << "ReadWinsockIniProperty" << 6;
        QTest::newRow("Winsock.ini with one line")
            << "Winsock.ini" << QByteArray("1024\r\n") << winsock << "ReadWinsockIniProperty" << 62;
        QTest::newRow("Winsock.ini not a number")
            << "Winsock.ini" << QByteArray("port\r\n4\r\n") << winsock << "ReadWinsockIniProperty" << 13;
        // A damaged access line must not open the link to everyone.
        QTest::newRow("Winsock.ini listen address a name")
            << "Winsock.ini" << QByteArray("1024\r\n4\r\nserver.local\r\n") << winsock << "ReadWinsockIniProperty"
            << 13;
        // An IPv4 address has 32 bits, so a prefix of 33 is refused. In the rows that follow, the
        // netmask form and an address cut short are refused too, the latter even though a good
        // address stands before it on the line.
        QTest::newRow("Winsock.ini allowed prefix too long")
            << "Winsock.ini" << QByteArray("1024\r\n4\r\n\r\n10.0.0.0/33,\r\n") << winsock << "ReadWinsockIniProperty"
            << 13;
        QTest::newRow("Winsock.ini allowed with a netmask")
            << "Winsock.ini" << QByteArray("1024\r\n4\r\n\r\n10.0.0.0/255.0.0.0,\r\n") << winsock
            << "ReadWinsockIniProperty" << 13;
        QTest::newRow("Winsock.ini allowed address cut short")
            << "Winsock.ini" << QByteArray("1024\r\n4\r\n\r\n10.0.0.1,10.0.,\r\n") << winsock
            << "ReadWinsockIniProperty" << 13;
        QTest::newRow("Winsock.ini load balancer a name")
            << "Winsock.ini" << QByteArray("1024\r\n4\r\n\r\n\r\nhaproxy.local,\r\n") << winsock
            << "ReadWinsockIniProperty" << 13;
    }
    void damagedFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(Attempt, read);
        QFETCH(QString, procedure);
        QFETCH(int, number);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // A valid file with its first lines replaced, or the whole content for Atf.ini and Winsock.ini.
        QByteArray bytes = content;
        if (file == QLatin1String("Form.ini")) {
            SaveFormIniProperty(r, files);
            // The content ends in "\r\n", which has to come off because withLine puts the line
            // break back itself: "two\r\n" goes in as "two", and "\r\n" as an empty line.
            bytes = withLine(program.readFile(file), 1, content.chopped(2));
        } else if (file == QLatin1String("Rfreading.ini")) {
            SaveRFReadingIniProperty(r.rf, files);
            bytes = withLine(program.readFile(file), 7, "");
        }
        program.writeFile(file, bytes);
        // The read ends nothing itself; the command ends the program with what it hands back.
        const std::optional<ProcedureFailure> failure = read(program.run());
        QVERIFY(failure);
        // Neither an error log nor a dialog may exist before LogError is called, which shows that
        // the reader reports through its return value alone.
        QVERIFY(!QFile::exists(program.path(QStringLiteral("Error.lst"))));
        QVERIFY(program.dialogs().shown.isEmpty());
        // LogError writes Error.lst and then throws LoggedError. The file is read after this line,
        // so the order matters.
        QVERIFY_THROWS_EXCEPTION(LoggedError, LogError(*failure));
        const QStringList errorLog =
            QString::fromLatin1(program.readFile(QStringLiteral("Error.lst"))).split(QStringLiteral("\r\n"));
        // One matching line means the failure was logged once and not repeated.
        QVERIFY2(errorLog.filter(QStringLiteral("DataProperty")).size() == 1,
                 qPrintable(errorLog.join(QLatin1Char('|'))));
        QCOMPARE(errorLog.filter(procedure).size(), 1);
        // The number has to end its line and begin at a word boundary, so looking for 6 does not
        // match a line that ends in 16. The log was split at the full "\r\n", so no "\r" stands
        // between the number and the end.
        QCOMPARE(errorLog.filter(QRegularExpression(QStringLiteral("\\b%1$").arg(number))).size(), 1);
    }

    // A save that the disk cannot take keeps the old file whole, says so and ends through the
    // error log; once there is room again the same save goes through.
    void saveOnAFullDiskKeepsTheOldFile_data()
    {
        // Each row's function returns the saver's own optional failure, and the procedure column
        // is the name that this failure must carry.
        QTest::addColumn<QString>("file");
        QTest::addColumn<Attempt>("save");
        QTest::addColumn<QString>("procedure");
        QTest::newRow("Atf.ini") << "Atf.ini" << Attempt([](Program& program) {
            return SaveAtfIniProperty(program.records().atf, program.files());
        }) << "SaveAtfIniProperty";
        QTest::newRow("Form.ini") << "Form.ini" << Attempt([](Program& program) {
            return SaveFormIniProperty(program.records(), program.files());
        }) << "SaveFormIniProperty";
        QTest::newRow("Dbf.ini") << "Dbf.ini" << Attempt([](Program& program) {
            return SaveDatabaseIniProperty(program.records(), program.files());
        }) << "SaveDatabaseIniProperty";
        QTest::newRow("Rfreading.ini") << "Rfreading.ini" << Attempt([](Program& program) {
            return SaveRFReadingIniProperty(program.records().rf, program.files());
        }) << "SaveRFReadingIniProperty";
        QTest::newRow("Winsock.ini") << "Winsock.ini" << Attempt([](Program& program) {
            return SaveWinsockIniProperty(program.records().link, program.files());
        }) << "SaveWinsockIniProperty";
    }
    void saveOnAFullDiskKeepsTheOldFile()
    {
        QFETCH(QString, file);
        QFETCH(Attempt, save);
        QFETCH(QString, procedure);
        TestProgram program;
        Records& r = program.run().records();
        SmallDisk disk;
        // The small disk is mounted on the program's directory, so this has to come before any
        // file is saved there. Where mounting is not possible the row is skipped with the reason
        // instead of failing.
        if (!disk.mount(program.dir()))
            QSKIP(qPrintable(disk.reason()));
        fillSampleRecords(r);
        saveAll(r, program.run().files());
        const QByteArray old = program.readFile(file);
        QVERIFY(!old.isEmpty());
        // Hidden files are listed too, so that a leftover with a leading dot would also be
        // noticed.
        const QStringList before = QDir(program.dir()).entryList(QDir::Files | QDir::Hidden);

        // Something of every file changes, so that a save would write other bytes.
        r.atf.AtfFileName = QStringLiteral("changed.ulv");
        r.form[1].Prompt[1] = QStringLiteral("changed");
        r.lookup[1].TableName = QStringLiteral("changed");
        r.rf.FileName = QStringLiteral("changed.txt");
        r.link.LocalPort = 2999;
        // The disk is filled after the first save, which needs room, and after the directory was
        // listed.
        QVERIFY(disk.fill());
        const std::optional<ProcedureFailure> failure = save(program.run());
        QVERIFY(failure);
        QCOMPARE(failure->procedure(), procedure);
        QVERIFY_THROWS_EXCEPTION(LoggedError, LogError(*failure));
        // The failed save must not have shortened or emptied the file: it still holds the bytes of
        // the first save.
        QCOMPARE(program.readFile(file), old);
        const QList<ScriptedDialogs::Shown>& shown = program.dialogs().shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, Dialogs::Icon::Critical);
        // The message has to name the file, the system's reason and the saving procedure, so that
        // a user can tell what was not saved and why.
        QVERIFY2(shown[0].text.contains(file) && shown[0].text.contains(QLatin1String("No space left on device"))
                     && shown[0].text.contains(procedure),
                 qPrintable(shown[0].text));
        // Nothing half-written beside it: the error log aside (the disk may take its first bytes).
        QStringList after = QDir(program.dir()).entryList(QDir::Files | QDir::Hidden);
        after.removeOne(QStringLiteral("Error.lst"));
        // The filler takes up the room on the disk and is no product of the save, so it is taken
        // out of both lists before they are compared.
        after.removeOne(QStringLiteral(".filler"));
        QStringList expected = before;
        expected.removeOne(QStringLiteral(".filler"));
        QCOMPARE(after, expected);

        disk.free();
        // The same save with the same records now succeeds, so the earlier failure left nothing
        // behind that blocks a retry. An empty optional means success, hence the negation.
        QVERIFY(!save(program.run()));
        QVERIFY(program.readFile(file) != old);
    }

    void initialAtfPropertyKeepsPreferencesWhileAtfIniExists()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        r.atf.AtfFileName = QStringLiteral("a.ulv");
        // Startup 1 and SpecChar 0 are the opposite of the defaults checked at the end (0 and 1),
        // so kept values and reset values can be told apart.
        r.atf.Startup = 1;
        r.atf.SpecChar = 0;
        r.atf.Password = PasswordHash::make(QStringLiteral("pw"));
        SaveAtfIniProperty(r.atf, files);
        // With Atf.ini on disk the reset clears the file name but keeps Startup, SpecChar and the
        // password.
        InitialAtfProperty(r.atf, files);
        QCOMPARE(r.atf.AtfFileName, QString());
        QCOMPARE(r.atf.Startup, 1);
        QCOMPARE(r.atf.SpecChar, 0);
        QVERIFY(!r.atf.Password.isEmpty());

        // Once the file is gone, the same call resets the preferences and the password as well.
        QFile::remove(program.path(QStringLiteral("Atf.ini")));
        InitialAtfProperty(r.atf, files);
        QCOMPARE(r.atf.Startup, 0);
        QCOMPARE(r.atf.SpecChar, 1);
        QVERIFY(r.atf.Password.isEmpty());
    }

    // A database password in the connection string (an older or hand-edited file) is used for the
    // run and dropped from the file at the next save.
    void connectionPasswordIsNeverSaved()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        fillSampleRecords(r);
        const QString withPassword = QStringLiteral("Provider=PostgreSQL;Host=db;User ID=stock;PWD=Hunter2;Database=d");
        r.atf.ConnectionString = withPassword;
        SaveAtfIniProperty(r.atf, files);
        QVERIFY(!program.readFile(QStringLiteral("Atf.ini")).contains("Hunter2"));
        // The save takes the password out of what it writes, not out of the record: the running
        // program still needs it to connect.
        QCOMPARE(r.atf.ConnectionString, withPassword);
        QVERIFY(ReadAtfIniProperty(r.atf, files));
        // The whole PWD entry goes together with its semicolon; the entries around it keep their
        // order and text.
        QCOMPARE(r.atf.ConnectionString, QStringLiteral("Provider=PostgreSQL;Host=db;User ID=stock;Database=d"));
    }

    void plainPasswordOfAnOlderFileIsHashedOnSave()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        SaveAtfIniProperty(r.atf, files);
        program.writeFile(QStringLiteral("Atf.ini"),
                          withLine(program.readFile(QStringLiteral("Atf.ini")), 18, "letmein"));
        QVERIFY(ReadAtfIniProperty(r.atf, files));
        // The word is already a hash in the record after the read, before any save, and it still
        // matches the old password.
        QVERIFY(PasswordHash::isHashForm(r.atf.Password));
        QVERIFY(PasswordHash::matches(QStringLiteral("letmein"), r.atf.Password));
        SaveAtfIniProperty(r.atf, files);
        const QByteArray saved = program.readFile(QStringLiteral("Atf.ini"));
        QVERIFY(!saved.contains("letmein"));
        QVERIFY(PasswordHash::isHashForm(QString::fromLatin1(saved.split('\n')[17].trimmed())));
    }
};

// Creates a main function that needs no display; the dialogs of these tests are scripted ones. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "TestSettingsFiles.moc"
