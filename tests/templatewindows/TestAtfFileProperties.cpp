/*
 * Tests the model behind the template viewer without drawing a window. Most tests build a template
 * in memory, let open() load it into a fresh TestProgram and run Form_Load on a viewer over that
 * program's records, then call the click handlers as the controls would and read the model's
 * public members; menuEntry fills the records directly instead. The greying tests compare the
 * complete list of disabled controls of one tab, so a control wrongly greyed and one wrongly
 * enabled both show up. Handlers set on the program's dialogs receive the dialogs that the code
 * opens.
 */
#include "ViewerTestSupport.h"

#include "app/DesktopCommands.h"
#include "app/Program.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <functional>
#include <optional>

using namespace ViewerTest;

namespace {

// Prefixes are enough because the controls of a line carry its number, as in txtPrompt(2).
// formGreying keeps the names this accepts and lookupGreying keeps the rest, so a new control of
// the forms tab has to be added here, or it turns up in the lookup rows.
bool onFormsTab(const QString& name)
{
    static const QStringList prefixes = {"txtFont",    "txtEsc",      "txtNext",        "txtLookupFile",
                                         "txtNoMatch", "txtFormType", "txtPrompt",      "txtInputSource",
                                         "txtMinLen",  "txtMaxLen",   "txtLookupField", "cmdMore"};
    for (const QString& prefix : prefixes) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

// Orders only the expected names; the names read from the viewer are compared as they come and so
// have to arrive in the same order.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// Every box of lines first..last that a line of type 0 greys.
QStringList emptyLines(int first, int last)
{
    QStringList names;
    // txtFormType is left out because a line of type 0 still shows its type.
    for (const char* name : {"txtPrompt", "txtInputSource", "txtMinLen", "txtMaxLen", "txtLookupField", "cmdMore"})
        names << range(name, first, last);
    return names;
}

// The four controls of each lookup field from first up to 8, the last row on the tab. A lookup of
// two fields leaves rows 3 to 8 greyed, hence absentFields(3); absentFields(1) is every row.
QStringList absentFields(int first)
{
    QStringList names;
    for (const char* name : {"txtLookupType", "txtFieldName", "txtLength", "optKeyField"})
        names << range(name, first, 8);
    return names;
}

Ulv::Template withLine(Ulv::Template t, int line, std::function<void(Ulv::Line&)> change)
{
    change(t.forms[0]->lines[size_t(line - 1)]);
    return t;
}

// Types 1 to 5 once each and then 1 to 3 again, so all eight lines take input and none is greyed.
// It is built before main runs, so form() must not depend on an application object.
const Ulv::Form allInput = form({1, 2, 3, 4, 5, 1, 2, 3});

} // namespace

// The template viewer's model: what each control shows, and which are greyed, for a loaded template.
class TestAtfFileProperties : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;

    // The viewer as the Help menu opens it, over the template t.
    std::unique_ptr<AtfFileProperties> open(const Ulv::Template& t)
    {
        if (!load(*m_program, t))
            return nullptr;
        // The viewer works on the records and dialogs of m_program, so it has to go before the
        // program does; as a local of the test it is destroyed before cleanup() runs.
        auto viewer = std::make_unique<AtfFileProperties>(m_program->run().records(), m_program->run().dialogs());
        viewer->Form_Load();
        return viewer;
    }

private Q_SLOTS:
    // Qt Test calls init and cleanup around every data row as well as every plain test, so
    // records, dialog handlers and the list of dialogs shown start afresh each time.
    void init() { m_program = std::make_unique<TestProgram>(); }
    void cleanup() { m_program.reset(); }

    void openingShowsTheTemplateAndFirstTab()
    {
        Ulv::Template t = ulv({allInput}, {lookup(2, 44)});
        t.header = "UlvX-1.11";
        const auto viewer = open(t);
        QVERIFY(viewer);
        QCOMPARE(viewer->caption, RT(377));
        QCOMPARE(viewer->txtATFname.text, m_program->path(QStringLiteral("t.ulv")));
        QCOMPARE(viewer->txtATFversion.text, QStringLiteral("UlvX-1.11"));
        const DisplayNames names;
        // The chooser lists five forms although this template holds one; a number the template
        // lacks can still be chosen.
        QCOMPARE(viewer->cboFormID,
                 (QStringList{names.FormIDName[1], names.FormIDName[2], names.FormIDName[3], names.FormIDName[4],
                              names.FormIDName[5]}));
        QCOMPARE(viewer->cboLookupID, (QStringList{names.LookupName[1], names.LookupName[2], names.LookupName[3]}));
        // These are list positions from 0, while currentForm and currentLookup hold numbers from
        // 1.
        QCOMPARE(viewer->formIndex, 0);
        QCOMPARE(viewer->lookupIndex, 0);
        QVERIFY(viewer->sstATFVisible);
        QCOMPARE(viewer->tab, 0);
        QCOMPARE(viewer->tabCaption, (std::array<QString, 2>{RT(382), RT(398)}));
        QCOMPARE(viewer->lines[3].lblLines, QStringLiteral("#3"));
        QCOMPARE(viewer->fields[8].lblFields, QStringLiteral("#8"));
        QCOMPARE(viewer->lblKeyField, RT(413));
    }

    void formGreying_data()
    {
        QTest::addColumn<Ulv::Template>("t");
        QTest::addColumn<int>("form");
        QTest::addColumn<QStringList>("greyed");
        const Ulv::Lookup l = lookup(8, 44);
        QTest::newRow("lines of types 1 to 5 show every box") << ulv({allInput}, {l}) << 1 << QStringList();
        QTest::newRow("a line of type 6 shows its prompt and lookup field")
            << ulv({form({1, 6, 1, 1, 1, 1, 1, 1})}, {l}) << 1
            << QStringList{"txtInputSource(2)", "txtMinLen(2)", "txtMaxLen(2)", "cmdMore(2)"};
        QTest::newRow("lines of types 7 and 9 show their prompt only")
            << ulv({form({7, 9, 1, 1, 1, 1, 1, 1})}, {l}) << 1
            << QStringList{"txtInputSource(1)", "txtMinLen(1)", "txtMaxLen(1)", "txtLookupField(1)", "cmdMore(1)",
                           "txtInputSource(2)", "txtMinLen(2)", "txtMaxLen(2)", "txtLookupField(2)", "cmdMore(2)"};
        QTest::newRow("lines of types 0 and 8 show their type only")
            << ulv({form({1, 0, 8, 1, 1, 1, 1, 1})}, {l}) << 1 << emptyLines(2, 3);
        QTest::newRow("a line of an unknown type shows its type only")
            << ulv({form({1, 12, 1, 1, 1, 1, 1, 1})}, {l}) << 1 << emptyLines(2, 2);
        // The 3 is the stored lookup file that makes this an RF reading form. All eight lookup
        // fields are greyed although lines of type 2 show theirs in other forms.
        QTest::newRow("an RF reading form greys no-match and every lookup field")
            << ulv({form({2, 2, 2, 2, 2, 2, 2, 2}, 0, 3)}, {l}) << 1
            << (QStringList{"txtNoMatch"} + range("txtLookupField", 1, 8));
        QTest::newRow("the small font greys the types of lines 5 to 8")
            << ulv({form({1, 2, 3, 4, 5, 1, 2, 3}, 1)}, {l}) << 1 << range("txtFormType", 5, 8);
        QTest::newRow("the small font on empty lines greys their types too")
            << ulv({form({1, 2, 3, 4}, 1)}, {l}) << 1 << (range("txtFormType", 5, 8) + emptyLines(5, 8));
        // The template has forms 1 and 2, and form 3 is chosen. It is shown like a form of eight
        // type 0 lines, with the type boxes enabled.
        QTest::newRow("a form the template lacks shows empty lines")
            << ulv({allInput, allInput}, {l}) << 3 << emptyLines(1, 8);
    }
    void formGreying()
    {
        QFETCH(Ulv::Template, t);
        QFETCH(int, form);
        QFETCH(QStringList, greyed);
        const auto viewer = open(t);
        QVERIFY(viewer);
        // The handler takes the position in the list, so form 3 is passed as 2.
        viewer->cboFormID_Click(form - 1);
        QCOMPARE(viewer->currentForm, form);
        // Qualified because QFETCH has declared a local variable greyed, which hides the function.
        QStringList names = ViewerTest::greyed(*viewer);
        // Controls of the lookups tab are greyed at the same time and would mix into the list.
        names.removeIf([](const QString& name) { return !onFormsTab(name); });
        QCOMPARE(names, sorted(greyed));
    }

    void lookupGreying_data()
    {
        QTest::addColumn<Ulv::Template>("t");
        QTest::addColumn<int>("lookup");
        QTest::addColumn<QStringList>("greyed");
        // optField(0) is fixed length and optField(1) delimited, and delimiter 0 means fixed
        // length. In each option group the buttons not selected are greyed, so key 1 greys
        // optKeyField(2), while the six rows after the two fields are greyed whole.
        QTest::newRow("fixed-length fields, key on field 1")
            << ulv({allInput}, {lookup(2, 0, 1)}) << 1
            << (QStringList{"optField(1)", "lblDelimiter", "txtDelimiter", "optKeyField(2)"} + absentFields(3));
        QTest::newRow("delimited fields, key on field 2")
            << ulv({allInput}, {lookup(2, 44, 2)}) << 1
            << (QStringList{"optField(0)", "optKeyField(1)"} + absentFields(3));
        // All eight rows are in use, so only the key buttons 1 to 7 are greyed along with
        // optField(0).
        QTest::newRow("eight fields, key on field 8")
            << ulv({allInput}, {lookup(8, 59, 8)}) << 1 << (QStringList{"optField(0)"} + range("optKeyField", 1, 7));
        // Key 5 matches neither of the two fields, so neither button is selected and both go grey.
        QTest::newRow("a key beyond the fields greys every key button")
            << ulv({allInput}, {lookup(2, 44, 5)}) << 1
            << (QStringList{"optField(0)", "optKeyField(1)", "optKeyField(2)"} + absentFields(3));
        // Without a lookup the tab looks like a fixed-length lookup with no fields: optField(0)
        // stays enabled, and the name is greyed as well.
        QTest::newRow("only RF reading forms: every row greyed")
            << ulv({form({2}, 0, 3)}, {}) << 1
            << (QStringList{"txtLookupName", "optField(1)", "lblDelimiter", "txtDelimiter"} + absentFields(1));
        QTest::newRow("a lookup the template lacks")
            << ulv({allInput}, {lookup(8, 44)}) << 3
            << (QStringList{"txtLookupName", "optField(1)", "lblDelimiter", "txtDelimiter"} + absentFields(1));
    }
    void lookupGreying()
    {
        QFETCH(Ulv::Template, t);
        QFETCH(int, lookup);
        QFETCH(QStringList, greyed);
        const auto viewer = open(t);
        QVERIFY(viewer);
        viewer->cboLookupID_Click(lookup - 1);
        QCOMPARE(viewer->currentLookup, lookup);
        QStringList names = ViewerTest::greyed(*viewer);
        names.removeIf(onFormsTab);
        QCOMPARE(names, sorted(greyed));
    }

    // Each row chooses a form and a lookup, then reads one control by name. Option buttons and
    // check boxes read "1" when selected and empty otherwise.
    void shownTexts_data()
    {
        QTest::addColumn<Ulv::Template>("t");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("lookup");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        const DisplayNames names;
        const Ulv::Template base = ulv({allInput, allInput}, {lookup(3, 44, 2)});
        // Code 20 is 16 + 4, add on field 4; code 9 below is 8 + 1, subtract on field 1.
        QTest::newRow("field code 20 shows add and field 4")
            << withLine(base, 1, [](Ulv::Line& l) { l.fieldCode = 20; }) << 1 << 1 << "txtLookupField(1)"
            << names.LookupActionName[2] + "4";
        QTest::newRow("field code 9 shows subtract and field 1")
            << withLine(base, 1, [](Ulv::Line& l) { l.fieldCode = 9; }) << 1 << 1 << "txtLookupField(1)"
            << names.LookupActionName[3] + "1";
        QTest::newRow("a line bound to no field shows the name of action 0 alone") << withLine(
            base, 1, [](Ulv::Line& l) {
                l.type = 7;
                l.fieldCode = 0;
            }) << 1 << 1 << "txtLookupField(1)" << names.LookupActionName[0];
        QTest::newRow("the prompt") << base << 1 << 1 << "txtPrompt(2)"
                                    << "Line 2";
        QTest::newRow("the line type") << base << 1 << 1 << "txtFormType(4)" << names.FormTypeName[4];
        QTest::newRow("an unknown line type shows its number") << withLine(base, 2,
                                                                           [](Ulv::Line& l) {
                                                                               l.type = 12;
                                                                               l.fieldCode = 0;
                                                                           })
                                                               << 1 << 1 << "txtFormType(2)"
                                                               << "12";
        QTest::newRow("the input source") << base << 1 << 1 << "txtInputSource(1)" << names.InputSourceName[2];
        QTest::newRow("the maximum length")
            << withLine(base, 1, [](Ulv::Line& l) { l.maxLen = 13; }) << 1 << 1 << "txtMaxLen(1)"
            << "13";
        Ulv::Template small = base;
        small.forms[0]->font = 1;
        small.forms[0]->esc = 6;
        small.forms[0]->noMatch = 2;
        QTest::newRow("the font") << small << 1 << 1 << "txtFont" << names.FontName[1];
        QTest::newRow("Esc to target 6") << small << 1 << 1 << "txtEsc" << names.FormTargetName[6];
        QTest::newRow("no match action 2") << small << 1 << 1 << "txtNoMatch" << names.NoMatchName[2];
        QTest::newRow("Next of a form the template lacks names that form")
            << base << 3 << 1 << "txtNext" << names.FormTargetName[3];
        QTest::newRow("the lookup file of a form") << base << 1 << 1 << "txtLookupFile" << names.LookupFileName[1];
        // The stored value counts from 0 and the names from 1, so 3 becomes LookupFileName[4].
        QTest::newRow("the lookup file of an RF reading form")
            << ulv({form({2}, 0, 3)}, {}) << 1 << 1 << "txtLookupFile" << names.LookupFileName[4];
        QTest::newRow("the delimiter as its code, not its character") << base << 1 << 1 << "txtDelimiter"
                                                                      << "44";
        QTest::newRow("the field count") << base << 1 << 1 << "txtFieldNo"
                                         << "3";
        QTest::newRow("the key field selected") << base << 1 << 1 << "optKeyField(2)"
                                                << "1";
        QTest::newRow("another field not selected") << base << 1 << 1 << "optKeyField(1)"
                                                    << "";
        QTest::newRow("delimited fields selected") << base << 1 << 1 << "optField(1)"
                                                   << "1";
        QTest::newRow("the field name") << base << 1 << 1 << "txtFieldName(3)"
                                        << "Field 3";
        QTest::newRow("the field length") << base << 1 << 1 << "txtLength(1)"
                                          << "6";
        // Lookup 1 has three fields, so row 4 is greyed; its box still names type 0 instead of
        // going blank.
        QTest::newRow("a greyed field keeps its type name")
            << base << 1 << 1 << "txtLookupType(4)" << names.LookupTypeName[0];
        Ulv::Template typed = base;
        typed.lookups[0]->fields[1].type = 7;
        typed.lookups[0]->date = 8;
        typed.lookups[0]->time = 3;
        QTest::newRow("an unknown field type shows its number") << typed << 1 << 1 << "txtLookupType(2)"
                                                                << "7";
        QTest::newRow("the date code") << typed << 1 << 1 << "txtDate" << names.DateName[8];
        QTest::newRow("the time code") << typed << 1 << 1 << "txtTime" << names.TimeName[3];
    }
    void shownTexts()
    {
        QFETCH(Ulv::Template, t);
        QFETCH(int, form);
        QFETCH(int, lookup);
        QFETCH(QString, control);
        QFETCH(QString, text);
        const auto viewer = open(t);
        QVERIFY(viewer);
        viewer->cboFormID_Click(form - 1);
        viewer->cboLookupID_Click(lookup - 1);
        const QMap<QString, ViewerBox> c = controls(*viewer);
        // A misspelt name would give a default box with empty text and pass the rows that expect
        // an empty text.
        QVERIFY(c.contains(control));
        QCOMPARE(c.value(control).text, text);
    }

    void moreProperties_data()
    {
        QTest::addColumn<Ulv::Line>("line");
        QTest::addColumn<QStringList>("greyed");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        Ulv::Line plain;
        plain.type = 1;
        plain.fieldCode = 1;
        // The controls greyed when no option is on; chkAutoEnter is not among them because a plain
        // line has auto enter on.
        const QStringList allOff = {"chkInitialize",   "txtInitialize",    "chkPrefix",         "txtPrefix",
                                    "chkSuffix",       "txtSuffix",        "chkExtractBarcode", "lblBarcodeStart",
                                    "txtBarcodeStart", "lblBarcodeLength", "txtBarcodeLength",  "chkLeading",
                                    "txtLeading"};
        // The barcode length is greyed, yet a line that sets no length still shows 20.
        QTest::newRow("a plain line") << plain << allOff << "txtBarcodeLength"
                                      << "20";
        Ulv::Line all = plain;
        all.initialize = 1;
        all.initializeText = "INIT";
        all.prefix = 1;
        all.prefixText = "PRE";
        all.suffix = 1;
        all.suffixText = "SUF";
        all.extractBarcode = 1;
        all.barcodeStart = 3;
        all.barcodeLength = 7;
        all.leading = 1;
        all.leadingText = "00";
        QTest::newRow("every option on: the start") << all << QStringList() << "txtBarcodeStart"
                                                    << "3";
        QTest::newRow("every option on: the prefix") << all << QStringList() << "txtPrefix"
                                                     << "PRE";
        QTest::newRow("every option on: the leading text") << all << QStringList() << "txtLeading"
                                                           << "00";
        QTest::newRow("every option on: initialize ticked") << all << QStringList() << "chkInitialize"
                                                            << "1";
        // The length shown stays within 1 to 50: 0 and 60 both come out as 50, and a start of 0
        // comes out as 1. Each row takes the value barcode has at that moment, so the variable can
        // be changed between rows.
        Ulv::Line barcode = all;
        barcode.barcodeLength = 0;
        QTest::newRow("barcode length 0 shows 50") << barcode << QStringList() << "txtBarcodeLength"
                                                   << "50";
        barcode.barcodeLength = 60;
        QTest::newRow("barcode length 60 shows 50") << barcode << QStringList() << "txtBarcodeLength"
                                                    << "50";
        barcode.barcodeLength = 50;
        QTest::newRow("barcode length 50 shows 50") << barcode << QStringList() << "txtBarcodeLength"
                                                    << "50";
        barcode.barcodeStart = 0;
        QTest::newRow("barcode start 0 shows 1") << barcode << QStringList() << "txtBarcodeStart"
                                                 << "1";
        // Only 1 counts as on. The value 2 unticks and greys the box, and greys its text without
        // clearing it.
        Ulv::Line two = all;
        two.initialize = 2;
        QTest::newRow("Initialize 2 is unticked and disabled")
            << two << QStringList{"chkInitialize", "txtInitialize"} << "chkInitialize"
            << "";
        QTest::newRow("a greyed text keeps its text")
            << two << QStringList{"chkInitialize", "txtInitialize"} << "txtInitialize"
            << "INIT";
        Ulv::Line manual = all;
        manual.autoEnter = 0;
        QTest::newRow("no auto enter") << manual << QStringList{"chkAutoEnter"} << "chkAutoEnter"
                                       << "";
    }
    void moreProperties()
    {
        QFETCH(Ulv::Line, line);
        QFETCH(QStringList, greyed);
        QFETCH(QString, control);
        QFETCH(QString, text);
        Ulv::Template t = ulv({allInput, allInput}, {lookup(3, 44)});
        t.forms[1]->lines[2] = line;
        const auto viewer = open(t);
        QVERIFY(viewer);
        viewer->cboFormID_Click(1);
        std::optional<AtfFilePropertiesMore> shown;
        m_program->dialogs().setDialogHandler(QStringLiteral("frmAtfFilePropertiesMore"), [&shown](ModalDialog& d) {
            // Keeps a copy, as the dialog itself may be gone once cmdMore_Click returns. The cast
            // to a reference throws when a dialog of another type arrives.
            shown.emplace(dynamic_cast<AtfFilePropertiesMore&>(d));
            return true;
        });
        viewer->cmdMore_Click(3);
        QCOMPARE(m_program->dialogs().dialogsShown, QStringList{"frmAtfFilePropertiesMore"});
        QVERIFY(shown);
        QCOMPARE(shown->caption, RT(414));
        QCOMPARE(shown->lblForm, RT(415) + "2");
        QCOMPARE(shown->lblLine, RT(416) + "3");
        QCOMPARE(ViewerTest::greyed(*shown), sorted(greyed));
        QCOMPARE(controls(*shown).value(control).text, text);
    }

    void tabHeaders_data()
    {
        QTest::addColumn<int>("from");
        // Both tabs carry a pair of headers with their own click handler; lookupHeader picks the
        // handler and index the header clicked, 0 for forms and 1 for lookups.
        QTest::addColumn<bool>("lookupHeader");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("focus");
        const int none = int(AtfFileProperties::Focus::None);
        const int forms = int(AtfFileProperties::Focus::cboFormID);
        const int lookups = int(AtfFileProperties::Focus::cboLookupID);
        QTest::newRow("the lookups header on the forms tab") << 0 << false << 1 << 1 << lookups;
        QTest::newRow("the forms header on the lookups tab") << 1 << true << 0 << 0 << forms;
        // Clicking the header of the tab already shown moves neither the tab nor the focus.
        QTest::newRow("the header of the tab shown") << 0 << false << 0 << 0 << none;
        QTest::newRow("the lookups tab's own header") << 1 << true << 1 << 1 << none;
    }
    void tabHeaders()
    {
        QFETCH(int, from);
        QFETCH(bool, lookupHeader);
        QFETCH(int, index);
        QFETCH(int, tab);
        QFETCH(int, focus);
        const auto viewer = open(ulv({allInput}, {lookup(2, 44)}));
        QVERIFY(viewer);
        viewer->selectTab(from);
        // Cleared so that the focus checked below comes from the click alone and not from
        // selectTab or the opening.
        viewer->focus = AtfFileProperties::Focus::None;
        if (lookupHeader)
            viewer->lblLookupTitle_Click(index);
        else
            viewer->lblFormTitle_Click(index);
        QCOMPARE(viewer->tab, tab);
        QCOMPARE(int(viewer->focus), focus);
    }

    // The Help menu opens the viewer only over a template whose lookups have no gap.
    void menuEntry_data()
    {
        QTest::addColumn<int>("forms");
        QTest::addColumn<QList<int>>("lookups");
        QTest::addColumn<bool>("rfReading");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no template") << 0 << QList<int>{} << false << false;
        QTest::newRow("a form and lookup 1") << 1 << QList<int>{1} << false << true;
        QTest::newRow("lookups 1 and 2 without a form") << 0 << QList<int>{1, 2} << false << true;
        QTest::newRow("only an RF reading form") << 1 << QList<int>{} << true << true;
        QTest::newRow("the RF reading flag alone") << 0 << QList<int>{} << true << true;
        // The count is 1 but lookup 1 is absent; in the next row the count is 2 and lookup 2 is
        // absent. Both leave a gap, and the menu entry opens nothing.
        QTest::newRow("only lookup 2") << 1 << QList<int>{2} << false << false;
        QTest::newRow("lookups 1 and 3") << 1 << QList<int>{1, 3} << false << false;
    }
    void menuEntry()
    {
        QFETCH(int, forms);
        QFETCH(QList<int>, lookups);
        QFETCH(bool, rfReading);
        QFETCH(bool, opens);
        AtfProperty& a = m_program->run().records().atf;
        // Filled directly, so that a row can combine flags and counts freely, such as the RF
        // reading flag with no form at all.
        a.FormQuantity = forms;
        for (int n = 1; n <= forms; ++n)
            a.FormExists[size_t(n)] = true;
        a.LookupQuantity = int(lookups.size());
        for (int n : std::as_const(lookups))
            a.LookupExists[size_t(n)] = true;
        a.RFReadingForm = rfReading;
        AtfFileProperties* shown = nullptr;
        m_program->dialogs().setDialogHandler(QStringLiteral("frmAtfFileProperties"), [&shown](ModalDialog& d) {
            shown = dynamic_cast<AtfFileProperties*>(&d);
            return shown && shown->sstATFVisible;
        });
        mnuHelpAboutATF_Click();
        QCOMPARE(m_program->dialogs().dialogsShown, opens ? QStringList{"frmAtfFileProperties"} : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAtfFileProperties)
#include "TestAtfFileProperties.moc"
