/*
 * Checks how template files are decoded and opened, from one form or lookup block up to the whole
 * open command. Templates are built in memory with the Ulv writer, given one change per case, and
 * then either decoded as a single block or written into a TestProgram's directory and opened.
 * Accepted cases look at the decoded records. Rejected ones look at the message shown and at what
 * is left in the records. The command-line template path lives outside the TestProgram, so a test
 * that sets it also clears it again.
 */
#include "SampleRecords.h"
#include "UlvWriter.h"
#include "app/Program.h"
#include "database/RFManager.h"
#include "app/Program.h"
#include "reading/RFReadingFile.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "support/TestSupport.h"
#include "app/OpenTemplateCommand.h"
#include "template/OpenTemplate.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"
#include "template/TemplateDecoder.h"

#include <QFile>
#include <QTest>

#include <functional>

namespace {

// Lines sit in the Ulv form from index 0, while the decoded records count from 1: what is put in
// lines[1] is read back as Prompt[2].
Ulv::Line inputLine(int type, int field, const char* prompt = "")
{
    Ulv::Line line;
    line.type = type;
    line.fieldCode = field;
    line.prompt = prompt;
    return line;
}

// A form on lookup file 1 with a key line and a shown line.
Ulv::Form lookupForm()
{
    Ulv::Form form;
    form.lines[0] = inputLine(1, 1, "Code");
    form.lines[1] = inputLine(6, 2, "Name");
    form.lastLine = 1;
    return form;
}

// File code 3 is what makes this an RF reading form; it decodes to LookupFile 4. Its type 2 line
// has no lookup field, which would get an ordinary form rejected.
Ulv::Form rfForm()
{
    Ulv::Form form;
    form.lookupFileCode = 3;
    form.lines[0] = inputLine(2, 0, "Count");
    form.lastLine = 1;
    return form;
}

// The field count has to agree with the number of fields that have a length, here 6 and 20, so 2.
// Cases that add a field or change the count rely on this starting point.
Ulv::Lookup twoFieldLookup()
{
    Ulv::Lookup lookup;
    lookup.fieldNo = 2;
    lookup.fieldDelimiter = ',';
    lookup.fields[0] = {"Code", 6, 0};
    lookup.fields[1] = {"Name", 20, 0};
    return lookup;
}

// One form on lookup 1, and lookup 1.
Ulv::Template validTemplate()
{
    // Form 1 and lookup 1 are both needed: with either one taken away, the template is turned down
    // with text 134.
    Ulv::Template t;
    t.forms[0] = lookupForm();
    t.lookups[0] = twoFieldLookup();
    return t;
}

using Change = std::function<void(Ulv::Template&)>;
using Check = std::function<void(const Records&)>;

// The number is the form's place counted from 1, so a fault put in forms[1] is reported as form 2.
QString formRejected(int n)
{
    return RT(130) + QString::number(n) + RT(131);
}
// Counted from 1 as well: lookups[1] is reported as lookup 2.
QString lookupRejected(int n)
{
    return RT(132) + QString::number(n) + RT(133);
}

// Compares with records reset for the same program directory, because the reset takes that
// directory as input. Covers the template's own data, five forms and three lookups, numbered from
// 1. The RF reading settings and the DatabaseOpen flag are not compared.
bool recordsAreReset(const Program& program)
{
    Records fresh;
    fresh.resetAll(program.files().programDir);
    const Records& r = program.records();
    bool same = r.atf == fresh.atf;
    for (int n = 1; n <= 5; ++n)
        same = same && r.form[n] == fresh.form[n];
    for (int n = 1; n <= 3; ++n)
        same = same && r.lookup[n] == fresh.lookup[n];
    return same;
}

// The directory macro has to expand to a quoted string, as it is joined to the slash by literal
// concatenation.
QString examplePath(const QString& name)
{
    return QStringLiteral(FERRO_EXAMPLES_DIR "/") + name;
}

// A block decoded on its own; what it would tell is not looked at.
int decodeForm(Records& r, int n, QByteArrayView block)
{
    BlockTrouble trouble;
    return GetAtfFormProperty(r, n, block, trouble);
}

// The number picks the slot in the records that gets filled, counted from 1. The result tells
// whether the block was decoded.
int decodeLookup(Records& r, int n, QByteArrayView block)
{
    BlockTrouble trouble;
    return GetAtfLookupProperty(r, n, block, trouble);
}

// Answers the RF reading settings dialog by naming a received-data file.
void answerReadingDialog(TestProgram& program, const QString& fileName)
{
    // The handler keeps a reference to the program's records, so it may only run while that
    // program lives; the file name is copied into it. An empty name makes the handler return
    // false, which counts as cancelling the dialog.
    program.dialogs().setDialogHandler(QStringLiteral("frmRFReading"),
                                       [&r = program.run().records(), fileName](ModalDialog&) {
                                           r.rf.FileName = fileName;
                                           return !fileName.isEmpty();
                                       });
}

} // namespace

// Makes the two function types known to Qt's meta-type system, through which test data columns
// store their values. The macro specialises a Qt template, so it stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Check)

class TestTemplateLoader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One code holds both a field number and an action, in runs of eight: up to 8 replaces, 9 to
    // 16 subtracts, 17 to 24 adds. Code 16 is the last of the second run, 16 - 8 = 8, so field 8
    // with action 3; 17 starts the next run at field 1 with action 2. Codes 0 and 25 lie outside
    // the runs and give no field and no action.
    void lookupFieldCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("action");
        QTest::newRow("0: none") << 0 << 0 << 0;
        QTest::newRow("5: replace field 5") << 5 << 5 << 1;
        QTest::newRow("9: subtract from field 1") << 9 << 1 << 3;
        QTest::newRow("16: subtract from field 8") << 16 << 8 << 3;
        QTest::newRow("17: add to field 1") << 17 << 1 << 2;
        QTest::newRow("24: add to field 8") << 24 << 8 << 2;
        QTest::newRow("25: none") << 25 << 0 << 0;
    }
    void lookupFieldCodes()
    {
        QFETCH(int, code);
        QFETCH(int, field);
        QFETCH(int, action);
        TestProgram program;
        Records& r = program.run().records();
        Ulv::Form form = lookupForm();
        form.lines[7] = inputLine(7, code); // a prompt-only line is not checked
        QCOMPARE(decodeForm(r, 1, Ulv::formBlock(form)), int(BlockDecoded));
        // Slot 8 is lines[7], since the records count lines from 1.
        QCOMPARE(r.form[1].LookupField[8], field);
        QCOMPARE(r.form[1].LookupAction[8], action);
    }

    // The lowest accepted version depends on the fourth letter. For UlvS the rows pin it down
    // exactly, with 1.10 refused and 1.11 taken; for UlvX they only show that it lies above 1.10
    // and not above 2.00. The match is case-sensitive and needs the full text.
    void headers_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("UlvS 1.10 is too old") << QByteArray("UlvS-1.10") << false;
        QTest::newRow("UlvS 1.11") << QByteArray("UlvS-1.11") << true;
        QTest::newRow("UlvS 1.12") << QByteArray("UlvS-1.12") << true;
        QTest::newRow("UlvX 1.10 is too old") << QByteArray("UlvX-1.10") << false;
        QTest::newRow("UlvX 2.00") << QByteArray("UlvX-2.00") << true;
        QTest::newRow("UlvT has no minimum") << QByteArray("UlvT-0.00") << true;
        QTest::newRow("lower-case u") << QByteArray("ulvS-1.11") << false;
        QTest::newRow("UlvS cut short") << QByteArray("UlvS-1.1") << false;
        QTest::newRow("no header") << QByteArray() << false;
    }
    void headers()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, accepted);
        TestProgram program;
        Records& r = program.run().records();
        Ulv::Template t = validTemplate();
        t.header = header;
        program.writeFile(QStringLiteral("t.ulv"), Ulv::write(t));
        // A marker that shows whether the records were touched. The header is judged before
        // anything is reset, so the 1 is still there after a rejection, unlike after a bad block,
        // which leaves the records reset.
        r.atf.Startup = 1; // a rejected header leaves the records alone
        const QString name = openTemplateFile(program.path(QStringLiteral("t.ulv")));
        if (accepted) {
            // A file opened by path is reported with that whole path; one picked in the dialog is
            // reported by its file name alone, as blocks() shows.
            QCOMPARE(name, program.path(QStringLiteral("t.ulv")));
            QCOMPARE(r.atf.AtfVersion.toLatin1(), header);
            QVERIFY(program.dialogs().shown.isEmpty());
        } else {
            QCOMPARE(name, QString());
            QCOMPARE(program.dialogs().texts(), QStringList{program.path(QStringLiteral("t.ulv")) + RT(129)});
            QCOMPARE(program.dialogs().shown[0].caption, RT(128));
            QCOMPARE(r.atf.Startup, 1);
        }
    }

    // A short file is not an error in itself: what counts is whether the header can be read and
    // whether a form and a lookup are found. An empty file therefore gets the same message as a
    // missing one, text 129, while 200 bytes pass the header check and fail later with text 134. A
    // size of -1 means that no file is written.
    void fileSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("rejection"); // resource text of the message, 0 when the file loads
        QTest::newRow("0 bytes") << 0 << 129;
        QTest::newRow("header only: no form blocks") << 200 << 134;
        QTest::newRow("3,695 bytes: the missing byte reads as zero") << 3695 << 0;
        QTest::newRow("10,000 bytes: the rest is ignored") << 10000 << 0;
        QTest::newRow("missing file") << -1 << 129;
    }
    void fileSizes()
    {
        QFETCH(int, size);
        QFETCH(int, rejection);
        TestProgram program;
        Records& r = program.run().records();
        QByteArray bytes = Ulv::write(validTemplate());
        // Cuts the template down or pads it with 0xFF bytes. The padding is deliberately not zero,
        // so a decoder that read on past the template would meet data it could not take for empty
        // blocks.
        bytes = size <= bytes.size() ? bytes.left(size) : bytes + QByteArray(size - bytes.size(), '\xff');
        if (size >= 0)
            program.writeFile(QStringLiteral("t.ulv"), bytes);
        const QString path = program.path(QStringLiteral("t.ulv"));
        const QString name = openTemplateFile(path);
        if (rejection == 0) {
            QCOMPARE(name, path);
            QCOMPARE(r.atf.FormQuantity, 1);
            QCOMPARE(r.atf.LookupQuantity, 1);
        } else {
            QCOMPARE(name, QString());
            QCOMPARE(program.dialogs().texts(), QStringList{path + RT(rejection)});
            QVERIFY(recordsAreReset(program.run()));
        }
        if (size < 0)
            QVERIFY(!QFile::exists(path)); // nothing is created for a missing file
    }

    // Each row makes one change to the valid template. An empty message means that it must load,
    // and then the check runs on the records; with a message the check is not called, so those
    // rows pass the do-nothing one.
    void blocks_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message"); // empty when the template loads
        QTest::addColumn<Check>("check");
        const Check nothing = [](const Records&) {};

        // The last line is raised to 3 along with the new input line, so the missing lookup field
        // is the only fault left in form 2.
        QTest::newRow("type 2 line without a lookup field") << Change([](Ulv::Template& t) {
            t.forms[1] = lookupForm();
            t.forms[1]->lines[2] = inputLine(2, 0);
            t.forms[1]->lastLine = 3;
        }) << formRejected(2) << nothing;
        QTest::newRow("last input line 4 with byte 566 = 3") << Change([](Ulv::Template& t) {
            t.forms[0]->lines[3] = inputLine(3, 4);
            t.forms[0]->lastLine = 3;
        }) << formRejected(1) << nothing;
        QTest::newRow("last input line 4 with byte 566 = 4") << Change([](Ulv::Template& t) {
            t.forms[0]->lines[3] = inputLine(3, 4);
            t.forms[0]->lines[5] = inputLine(6, 3);
            t.forms[0]->lastLine = 4;
        }) << QString() << Check([](const Records& r) {
            QCOMPARE(r.form[1].LastLine, 4);
            QCOMPARE(r.form[1].DataLines, 6); // a shown line after the last input line
        });
        QTest::newRow("type 9 counts as an input line") << Change([](Ulv::Template& t) {
            t.forms[0]->lines[4] = inputLine(9, 0);
            t.forms[0]->lastLine = 1;
        }) << formRejected(1) << nothing;
        // With no input line there is nothing to compare the stored 200 with. Form 2 is left
        // empty, so this also shows that forms may have gaps: two exist, numbered 1 and 3. The
        // prompt-only line adds nothing to DataLines.
        QTest::newRow("no input line: any last line") << Change([](Ulv::Template& t) {
            t.forms[2] = Ulv::Form();
            t.forms[2]->lines[0] = inputLine(7, 0, "Welcome");
            t.forms[2]->lastLine = 200;
        }) << QString() << Check([](const Records& r) {
            QCOMPARE(r.atf.FormQuantity, 2);
            QCOMPARE(r.atf.FormExists[3], true);
            QCOMPARE(r.form[3].DataLines, 0);
        });
        QTest::newRow("RF reading form skips the line checks") << Change([](Ulv::Template& t) {
            t.forms[0] = rfForm();
            t.forms[0]->lines[1] = inputLine(1, 0);
            t.forms[0]->lastLine = 7;
            t.lookups[0].reset();
        }) << QString() << Check([](const Records& r) {
            QVERIFY(r.atf.RFReadingForm);
            QCOMPARE(r.atf.LookupQuantity, 0);
            QCOMPARE(r.form[1].LookupFile, 4);
            QCOMPARE(r.form[1].DataLines, 0);
        });
        // Fields 1 to 4 now all have a length, so four are found where the count says three.
        QTest::newRow("FieldNo 3 with four lengths") << Change([](Ulv::Template& t) {
            t.lookups[0]->fieldNo = 3;
            t.lookups[0]->fields[2] = {"C", 1, 0};
            t.lookups[0]->fields[3] = {"D", 1, 0};
        }) << lookupRejected(1) << nothing;
        // Only the number of lengths matters, not their places: fields 1, 2 and 5 make three, and
        // the empty fields 3 and 4 between them are allowed.
        QTest::newRow("FieldNo 3 with lengths in fields 1, 2 and 5") << Change([](Ulv::Template& t) {
            t.lookups[0]->fieldNo = 3;
            t.lookups[0]->fields[4] = {"E", 2, 9};
        }) << QString() << Check([](const Records& r) {
            QCOMPARE(r.lookup[1].FieldNo, 3);
            QCOMPARE(r.lookup[1].Length[5], 2);
            QCOMPARE(r.lookup[1].LookupType[5], 9); // type codes are not checked
        });
        // Codes 12 and 13 lie on either side of the upper limit. Codes 9 and 12 are both accepted
        // but give different lengths, 10 and 8.
        QTest::newRow("date code 13") << Change([](Ulv::Template& t) { t.lookups[0]->date = 13; }) << lookupRejected(1)
                                      << nothing;
        QTest::newRow("date code 12") << Change([](Ulv::Template& t) { t.lookups[0]->date = 12; }) << QString()
                                      << Check([](const Records& r) { QCOMPARE(r.lookup[1].DateLength, 8); });
        QTest::newRow("date code 9") << Change([](Ulv::Template& t) { t.lookups[0]->date = 9; }) << QString()
                                     << Check([](const Records& r) { QCOMPARE(r.lookup[1].DateLength, 10); });
        // The upper limit for time codes is 8. As with dates, the code decides the length: 4 for
        // code 8 and 6 for code 3.
        QTest::newRow("time code 9") << Change([](Ulv::Template& t) { t.lookups[0]->time = 9; }) << lookupRejected(1)
                                     << nothing;
        QTest::newRow("time code 8") << Change([](Ulv::Template& t) { t.lookups[0]->time = 8; }) << QString()
                                     << Check([](const Records& r) { QCOMPARE(r.lookup[1].TimeLength, 4); });
        QTest::newRow("time code 3") << Change([](Ulv::Template& t) { t.lookups[0]->time = 3; }) << QString()
                                     << Check([](const Records& r) { QCOMPARE(r.lookup[1].TimeLength, 6); });
        // Lookup 2 has two lengths but a count of 1. Form 1 and lookup 1 are sound, yet blocks()
        // expects the records to be fully reset, so one bad block discards the good ones as well.
        QTest::newRow("rejected second lookup") << Change([](Ulv::Template& t) {
            t.lookups[1] = twoFieldLookup();
            t.lookups[1]->fieldNo = 1;
        }) << lookupRejected(2) << nothing;
        QTest::newRow("no lookup and no RF reading form")
            << Change([](Ulv::Template& t) { t.lookups[0].reset(); }) << QStringLiteral("t.ulv") + RT(134) << nothing;
        QTest::newRow("no form") << Change([](Ulv::Template& t) { t.forms[0].reset(); })
                                 << QStringLiteral("t.ulv") + RT(134) << nothing;
        // Lookups keep their own numbers and do not move up to fill a gap. Element 0 of
        // LookupExists is unused, so the third element stands for lookup 2.
        QTest::newRow("only lookup 2") << Change([](Ulv::Template& t) {
            t.lookups[1] = t.lookups[0];
            t.lookups[0].reset();
        }) << QString() << Check([](const Records& r) {
            QCOMPARE(r.atf.LookupQuantity, 1);
            QCOMPARE(r.atf.LookupExists, (std::array<bool, 4>{false, false, true, false}));
        });
        QTest::newRow("delimiter byte 4") << Change([](Ulv::Template& t) { t.delimiter = 4; }) << QString()
                                          << Check([](const Records& r) { QCOMPARE(r.atf.Delimiter, 4); });
        // An unknown delimiter does not reject the template; it falls back to 0.
        QTest::newRow("delimiter byte 7 reads as 0") << Change([](Ulv::Template& t) { t.delimiter = 7; }) << QString()
                                                     << Check([](const Records& r) { QCOMPARE(r.atf.Delimiter, 0); });
    }
    void blocks()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        QFETCH(Check, check);
        TestProgram program;
        Records& r = program.run().records();
        Ulv::Template t = validTemplate();
        change(t);
        program.writeFile(QStringLiteral("t.ulv"), Ulv::write(t));
        // Through the dialog, so that the reported name is the file's name.
        program.dialogs().fileNames.enqueue(program.path(QStringLiteral("t.ulv")));
        // An empty argument makes the function ask for a file, and the dialog takes the name
        // queued above.
        const QString name = openTemplateFile(QString());
        if (message.isEmpty()) {
            QCOMPARE(name, QStringLiteral("t.ulv"));
            QCOMPARE(r.atf.AtfFileName, QStringLiteral("t.ulv"));
            QVERIFY(program.dialogs().shown.isEmpty());
            check(r);
        } else {
            QCOMPARE(name, QString());
            QCOMPARE(program.dialogs().texts(), QStringList{message});
            QCOMPARE(program.dialogs().shown[0].caption, RT(128));
            QVERIFY(recordsAreReset(program.run()));
        }
    }

    // Prompts and field names follow different rules for which bytes lead a pair, so each row says
    // which of the two holds the bytes. A lead byte with no partner is dropped, whether it stands
    // in the last place or before the ending zero.
    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("fieldName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        const QString en = QStringLiteral("English");
        const QString ja = QStringLiteral("Japanese");
        QTest::newRow("21 bytes without a zero")
            << en << false << QByteArray("ABCDEFGHIJKLMNOPQRSTU") << "ABCDEFGHIJKLMNOPQRSTU";
        // The place holds 21 bytes. Byte 0x81 in the last one has no room for a second byte, so 20
        // characters remain.
        QTest::newRow("lead byte in the last place")
            << en << false << QByteArray("ABCDEFGHIJKLMNOPQRST\x81") << "ABCDEFGHIJKLMNOPQRST";
        // The length 6 is given because the literal contains a zero byte. Text ends at that zero,
        // so the Z is not read, and 0xE9 before it is dropped.
        QTest::newRow("lead byte before the zero") << en << false << QByteArray("Qty\xe9\0Z", 6) << "Qty";
        // 0xE9 and the s are taken together as a pair, but the Western code page turns them into
        // two characters, so nothing is lost.
        QTest::newRow("Western pair decodes as two characters")
            << en << false << QByteArray("Qt\xe9s") << QString::fromUtf8("Qtés");
        // The literal is split because A is a hex digit: written as one piece, it would be
        // swallowed by the \xb1 escape. The same holds for the split literals below.
        QTest::newRow("0xB1 leads elsewhere") << en << true
                                              << QByteArray("\xb1"
                                                            "A")
                                              << QString::fromUtf8("±A");
        QTest::newRow("0xB1 alone is dropped elsewhere") << en << true << QByteArray("A\xb1") << "A";
        // In a Japanese field name 0xB1 is a whole character, so the two bytes give two katakana
        // letters. In a prompt the same byte is treated as a lead.
        QTest::newRow("Japanese katakana field name")
            << ja << true << QByteArray("\xb1\xb2") << QString::fromUtf8("ｱｲ");
        QTest::newRow("Japanese prompt takes 0xB1 as a lead") << ja << false
                                                              << QByteArray("\xb1"
                                                                            "A")
                                                              << QString::fromUtf8("ｱA");
        QTest::newRow("Japanese double-byte prompt") << ja << false
                                                     << QByteArray("\x82\xa0\x82\xa2"
                                                                   "1")
                                                     << QString::fromUtf8("あい1");
        // The first two bytes form a full pair; the third would start another and is dropped.
        QTest::newRow("Japanese lead byte at the end")
            << ja << true << QByteArray("\x82\xa0\x82") << QString::fromUtf8("あ");
    }
    void texts()
    {
        QFETCH(QString, language);
        QFETCH(bool, fieldName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        TestProgram program;
        Records& r = program.run().records();
        // The language has to be set before decoding, as it decides the lead bytes and the code
        // page.
        program.run().language().setName(language);
        if (fieldName) {
            Ulv::Lookup lookup = twoFieldLookup();
            lookup.fields[1].name = bytes;
            QCOMPARE(decodeLookup(r, 1, Ulv::lookupBlock(lookup)), int(BlockDecoded));
            QCOMPARE(r.lookup[1].FieldName[2], expected);
        } else {
            Ulv::Form form = lookupForm();
            form.lines[1].prompt = bytes;
            QCOMPARE(decodeForm(r, 1, Ulv::formBlock(form)), int(BlockDecoded));
            QCOMPARE(r.form[1].Prompt[2], expected);
        }
    }

    // These three texts are read byte by byte, without the lead-byte rule. The prefix ends in
    // 0xE9, which a prompt would drop, but here it stays.
    void singleByteTextsKeepEveryByte()
    {
        TestProgram program;
        Records& r = program.run().records();
        Ulv::Form form = lookupForm();
        form.lines[0].initializeText = "0123456789";
        form.lines[0].prefixText = "\x81\xe9";
        form.lines[0].leadingText = "ABCDEF";
        QCOMPARE(decodeForm(r, 1, Ulv::formBlock(form)), int(BlockDecoded));
        QCOMPARE(r.form[1].InitializeText[1], QStringLiteral("0123456789"));
        QCOMPARE(r.form[1].PrefixText[1], QString::fromUtf8("\u0081é"));
        QCOMPARE(r.form[1].LeadingText[1], QStringLiteral("ABCDEF"));
    }

    // The decoder tells nobody: it returns the error log's entry, and the opening logs it.
    void unconvertiblePairIsLogged()
    {
        TestProgram program;
        program.run().language().setName(QStringLiteral("Japanese"));
        Ulv::Form form = lookupForm();
        // A space is no valid second byte after 0x81 in the Japanese code page. The pair is
        // complete, so it is not dropped like a lone lead byte; the conversion fails instead.
        form.lines[0].prompt = "\x81 ";
        BlockTrouble trouble;
        QCOMPARE(GetAtfFormProperty(program.run().records(), 2, Ulv::formBlock(form), trouble), int(BlockFailed));
        QCOMPARE(trouble.module, QStringLiteral("DataProperty"));
        // The number in the entry is the form number passed in, 2 here. The opening below meets
        // the same block as form 1 and so logs (1).
        QCOMPARE(trouble.procedure, QStringLiteral("GetAtfFormProperty (2)"));
        QCOMPARE(trouble.number, ErrorNumber::InvalidProcedureCall);
        QVERIFY(trouble.warning.isEmpty());
        QVERIFY(program.dialogs().shown.isEmpty());
        QVERIFY(!QFile::exists(program.path(QStringLiteral("Error.lst"))));

        Ulv::Template t = validTemplate();
        t.forms[0] = form;
        program.writeFile(QStringLiteral("t.ulv"), Ulv::write(t));
        // The error is thrown on to the caller after its entry has gone into Error.lst in the
        // program directory.
        QVERIFY_THROWS_EXCEPTION(LoggedError, openTemplateFile(program.path(QStringLiteral("t.ulv"))));
        QVERIFY(program.readFile(QStringLiteral("Error.lst")).contains("GetAtfFormProperty (1)"));
    }

    // Loading, saving, a restart and a second save give the same records and the same bytes.
    void exampleSurvivesARestart()
    {
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        const QString path = examplePath(QStringLiteral("stock.ulv"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(openTemplateFile(path), path);
        QCOMPARE(r.atf.FormQuantity, 3);
        QCOMPARE(r.atf.LookupQuantity, 1);
        QVERIFY(r.atf.RFReadingForm);
        QCOMPARE(r.form[1].LookupAction[3], 2);
        QCOMPARE(r.form[2].LookupAction[2], 3);
        QCOMPARE(r.lookup[1].FieldName[4], QStringLiteral("Price"));
        // These values are set by hand so that the saved lookup and RF reading settings carry more
        // than what the template supplied.
        r.lookup[1].TableName = QStringLiteral("items");
        r.lookup[1].SelectList = QStringLiteral("Select *");
        r.rf.FileName = QStringLiteral("counts.txt");
        SaveAtfIniProperty(r.atf, files);
        SaveFormIniProperty(r, files);
        SaveDatabaseIniProperty(r, files);
        SaveRFReadingIniProperty(r.rf, files);
        // A full copy is needed, as r refers to the program's own records, which the reset below
        // empties.
        const Records loaded = r;
        const QStringList names = {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini"};
        QList<QByteArray> first;
        for (const QString& name : names)
            first.append(program.readFile(name));

        // Stands for the restart: from here on the values can only come back from the saved files.
        r.resetAll(program.dir());
        program.writeFile(QStringLiteral("Dbf.mdb"), "db");
        QVERIFY(ReadAtfIniProperty(r.atf, files));
        QVERIFY(ReadFormIniProperty(r, files));
        QVERIFY(ReadDatabaseIniProperty(r, files));
        ReadRFReadingIniProperty(r.rf, files);
        QVERIFY(r.atf == loaded.atf);
        for (int n = 1; n <= 5; ++n)
            QVERIFY(r.form[n] == loaded.form[n]);
        for (int n = 1; n <= 3; ++n)
            QVERIFY(r.lookup[n] == loaded.lookup[n]);
        QVERIFY(r.rf == loaded.rf);

        // Saving what was just read back must reproduce the first files byte for byte, so that
        // repeated starts do not slowly change the settings.
        SaveAtfIniProperty(r.atf, files);
        SaveFormIniProperty(r, files);
        SaveDatabaseIniProperty(r, files);
        SaveRFReadingIniProperty(r.rf, files);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(program.readFile(names[i]), first[i]);
    }

    void openCommandWithLookupsAndReading()
    {
        TestProgram program;
        Records& r = program.run().records();
        // The example has an RF reading form and no data file name is stored yet, so the command
        // shows the reading dialog and needs this answer.
        answerReadingDialog(program, QStringLiteral("counts.txt"));
        setCommandLineTemplatePath(examplePath(QStringLiteral("stock.ulv")));
        initialMenuToolbar();
        QVERIFY(mnuFileOpenATF_Click());
        // The path outlives this TestProgram, so it is cleared before another test can pick it up.
        setCommandLineTemplatePath(QString());

        MainWindowState& w = program.mainWindow();
        QVERIFY(!w.menu(Menu::mnuFileOpenATF).enabled);
        QVERIFY(!w.menu(Menu::mnuFileOpenDatabase).enabled);
        QVERIFY(w.menu(Menu::mnuFileClose).enabled);
        // From the command line the caption drops the extension.
        QCOMPARE(w.menu(Menu::mnuFileClose).caption, RT(85) + examplePath(QStringLiteral("stock")));
        // The convert entries follow the lookups that exist: the example has only lookup 1, so the
        // second entry stays disabled.
        QVERIFY(w.menu(Menu::mnuFileConvertDB1).enabled);
        QVERIFY(!w.menu(Menu::mnuFileConvertDB2).enabled);
        QVERIFY(w.buttonMenu(ButtonEntry::ConvertDB1).enabled);
        QCOMPARE(w.buttonMenu(ButtonEntry::Database).caption, RT(103));
        // Prints the key's name on failure, because the line number alone would not tell which
        // button of the loop was wrong.
        for (Button key :
             {Button::Convert, Button::DataLink, Button::Bar3, Button::Setting, Button::Stop, Button::Bar6})
            QVERIFY2(w.isVisible(key), qPrintable(keyName(key)));
        for (Button key : {Button::OpenFile, Button::Bar1, Button::Start})
            QVERIFY2(!w.isVisible(key), qPrintable(keyName(key)));
        QCOMPARE(program.dialogs().dialogsShown, QStringList{QStringLiteral("frmRFReading")});
        QVERIFY(program.run().readingFile().isOpen());
        QVERIFY(program.manager().blnActive);
        // Opening a template starts the reading side but leaves the database closed.
        QVERIFY(!r.DatabaseOpen);

        // A loaded template must be closed first: nothing happens, not even the dialog.
        program.dialogs().clear();
        QVERIFY(!mnuFileOpenATF_Click());
        QVERIFY(program.dialogs().filesAsked.isEmpty());
        QCOMPARE(r.atf.AtfFileName, examplePath(QStringLiteral("stock.ulv")));
    }

    // The remaining column lists which of the three files, all written beforehand, survive the
    // opening. Settings that the new template has no use for are removed: the database files
    // without a lookup, and the reading settings without an RF reading form.
    void openCommandFilesAndCaptions_data()
    {
        QTest::addColumn<bool>("lookups");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("openDatabase");
        QTest::newRow("lookups only: no reading settings")
            << true << false << QStringList{"Dbf.ini", "Dbf.mdb"} << RT(82);
        QTest::newRow("lookups and reading")
            << true << true << QStringList{"Dbf.ini", "Dbf.mdb", "Rfreading.ini"} << RT(82);
        QTest::newRow("reading only: no database") << false << true << QStringList{"Rfreading.ini"} << RT(83);
    }
    void openCommandFilesAndCaptions()
    {
        QFETCH(bool, lookups);
        QFETCH(bool, reading);
        QFETCH(QStringList, remaining);
        QFETCH(QString, openDatabase);
        TestProgram program;
        Records& r = program.run().records();
        const RuntimeFiles& files = program.run().files();
        // The answer differs from the stored name, so a dialog shown by mistake would put r.txt in
        // the records in place of kept.txt.
        answerReadingDialog(program, QStringLiteral("r.txt"));
        for (const char* name : {"Dbf.ini", "Dbf.mdb", "Rfreading.ini"})
            program.writeFile(QString::fromLatin1(name), "x");
        // Replaces the dummy Rfreading.ini with real settings, then clears the name in memory, so
        // kept.txt can only reach the records through the file.
        if (reading) {
            r.rf.FileName = QStringLiteral("kept.txt");
            SaveRFReadingIniProperty(r.rf, files);
            r.rf.FileName.clear();
        }
        Ulv::Template t = validTemplate();
        if (!lookups)
            t.lookups[0].reset();
        if (reading)
            t.forms[1] = rfForm();
        program.writeFile(QStringLiteral("a&b.ulv"), Ulv::write(t));
        program.dialogs().fileNames.enqueue(program.path(QStringLiteral("a&b.ulv")));
        initialMenuToolbar();
        QVERIFY(mnuFileOpenATF_Click());

        QStringList present;
        for (const char* name : {"Dbf.ini", "Dbf.mdb", "Rfreading.ini"}) {
            if (QFile::exists(program.path(QString::fromLatin1(name))))
                present.append(QString::fromLatin1(name));
        }
        QCOMPARE(present, remaining);
        MainWindowState& w = program.mainWindow();
        QCOMPARE(w.menu(Menu::mnuFileOpenDatabase).caption, openDatabase);
        // The ampersand is doubled because a single one in a menu caption marks the shortcut
        // letter and would not be shown.
        QCOMPARE(w.menu(Menu::mnuFileClose).caption, RT(85) + QStringLiteral("a&&b.ulv"));
        QCOMPARE(w.isEnabled(Menu::mnuHelpAboutATF), !lookups);
        QCOMPARE(w.isVisible(Button::Convert), lookups);
        QCOMPARE(w.isVisible(Button::Stop), reading);
        // With a file name in the stored reading settings the dialog is not needed.
        QVERIFY(program.dialogs().dialogsShown.isEmpty());
        QCOMPARE(r.rf.FileName, reading ? QStringLiteral("kept.txt") : QString());
    }

    // Three ways for the command to stop: before a file is chosen, after the template has loaded,
    // and at a path that leads nowhere. All must end in the same state, as if nothing had been
    // opened.
    void openCommandFails_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("file dialog cancelled") << "file dialog";
        QTest::newRow("reading dialog cancelled") << "reading dialog";
        QTest::newRow("missing file on the command line") << "command line";
    }
    void openCommandFails()
    {
        QFETCH(QString, how);
        TestProgram program;
        // An empty name cancels the reading dialog. Only the case that gets as far as loading the
        // template reaches it.
        answerReadingDialog(program, QString());
        Ulv::Template t = validTemplate();
        t.forms[1] = rfForm();
        program.writeFile(QStringLiteral("t.ulv"), Ulv::write(t));
        // A path from the command line is used without asking. In the other cases the file dialog
        // takes the queued entry, where an empty string means cancelled.
        if (how == QLatin1String("command line"))
            setCommandLineTemplatePath(program.path(QStringLiteral("gone.ulv")));
        else
            program.dialogs().fileNames.enqueue(
                how == QLatin1String("file dialog") ? QString() : program.path(QStringLiteral("t.ulv")));
        initialMenuToolbar();
        QVERIFY(!mnuFileOpenATF_Click());
        // Cleared ahead of the checks below, since a failed check returns from the function at
        // once.
        setCommandLineTemplatePath(QString());

        // When the reading dialog is cancelled the template has already been decoded, so its
        // records have to be emptied again.
        QVERIFY(recordsAreReset(program.run()));
        QVERIFY(program.mainWindow().isEnabled(Menu::mnuFileOpenATF));
        QVERIFY(!program.mainWindow().isEnabled(Menu::mnuFileClose));
        QVERIFY(program.mainWindow().isVisible(Button::OpenFile));
        QVERIFY(!program.manager().blnActive);
        QCOMPARE(program.dialogs().dialogsShown.size(), how == QLatin1String("reading dialog") ? 1 : 0);
        QCOMPARE(program.dialogs().filesAsked.size(), how == QLatin1String("command line") ? 0 : 1);
        // Cancelling is the user's own choice and brings no message; only the missing file is
        // reported.
        QCOMPARE(program.dialogs().texts(),
                 how == QLatin1String("command line") ? QStringList{program.path(QStringLiteral("gone.ulv")) + RT(129)}
                                                      : QStringList());
        QVERIFY(!QFile::exists(program.path(QStringLiteral("gone.ulv"))));
    }

    void initialMenuToolbarFollowsTheTerminalToolbar()
    {
        TestProgram program;
        // Set before the call, because initialMenuToolbar reads it to choose between the connect
        // and disconnect buttons.
        program.mainWindow().terminalToolbarVisible = true;
        initialMenuToolbar();
        QVERIFY(!program.mainWindow().isVisible(Button::ConnectRF));
        QVERIFY(program.mainWindow().isVisible(Button::DisconnectRF));
        QVERIFY(!program.mainWindow().isEnabled(Menu::mnuFileConvertDB3));
        QVERIFY(!program.mainWindow().isVisible(Button::Stop));
        QVERIFY(program.mainWindow().isEnabled(Menu::mnuRFLinkProperties));
    }
};

// Runs without a GUI application, so dialogs are answered by the TestProgram and window state is
// read from MainWindowState. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTemplateLoader)
#include "TestTemplateLoader.moc"
