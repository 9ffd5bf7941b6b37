/*
 * Fills the texts and enabled flags of a template viewer from the loaded records. Form_Load sets
 * the captions, fills the two selection lists and then calls their click handlers for the first
 * entry. Each handler stores the current number and refills its whole page, so a page always
 * follows the last valid choice. List positions count from 0, but records, lines and fields count
 * from 1. The window for more details is opened for a line of the current form.
 */
#include "template/AtfFileProperties.h"

#include "shell/ResourceText.h"
#include "template/Records.h"

namespace {

// The display name of a code; a code the table has no name for shows as its number, because the
// loader keeps codes it does not check and the viewer is where a person looks at them.
template <size_t N>
QString nameOf(const std::array<QString, N>& names, int code)
{
    // Both ends are checked: with a table of five names, code 4 gives the last name, while 5 and
    // -1 come back as digits.
    if (code >= 0 && code < int(N))
        return names[size_t(code)];
    return QString::number(code);
}

ViewerBox box(const QString& text, bool enabled = true)
{
    return {text, enabled};
}

} // namespace

bool templateViewable(const AtfProperty& a)
{
    // One of the three is enough to have something to show: a template with no forms and no
    // lookups still passes when RFReadingForm is set.
    if (a.FormQuantity <= 0 && a.LookupQuantity <= 0 && !a.RFReadingForm)
        return false;
    // Every lookup counted must exist, up to the three the viewer can list: a quantity of 2 checks
    // entries 1 and 2, and 0 checks none.
    for (int n = 1; n <= qMin(a.LookupQuantity, 3); ++n) {
        if (!a.LookupExists[size_t(n)])
            return false;
    }
    return true;
}

void AtfFileProperties::Form_Load()
{
    // InitialAtfCaption
    caption = RT(377);
    lblfamATF = RT(378);
    lblATFname = RT(379);
    lblATFversion = RT(380);
    cmdOK = GetAccelerator(RT(381));
    txtATFname = box(m_records.atf.AtfFileName);
    txtATFversion = box(m_records.atf.AtfVersion);

    // InitialFormCaption
    tabVisible[0] = true;
    tabCaption[0] = RT(382);
    lblFormTitle = {RT(382), RT(398)};
    lblFormID = GetAccelerator(RT(383));
    lblFont = RT(384);
    lblEsc = RT(385);
    lblNext = RT(386);
    lblLookupFile = RT(387);
    lblNoMatch = RT(388);
    lblLine = RT(389);
    lblFormType = RT(390);
    lblPrompt = RT(391);
    lblInput = RT(392);
    lblMinLen = RT(393);
    lblMaxLen = RT(394);
    lblLookupField = RT(395);
    lblProperties = RT(396);
    cmdMoreCaption = RT(397);
    for (int i = 1; i <= Lines; ++i)
        lines[size_t(i)].lblLines = QLatin1Char('#') + QString::number(i);
    for (int i = 1; i <= Fields; ++i)
        fields[size_t(i)].lblFields = QLatin1Char('#') + QString::number(i);
    const DisplayNames names;
    // Emptied first, so that loading again does not list the forms twice.
    cboFormID.clear();
    for (int n = 1; n <= 5; ++n)
        cboFormID.append(names.FormIDName[size_t(n)]);
    // Sets the current form to 1 and fills its boxes, so the page has content before the user
    // picks anything.
    cboFormID_Click(0);

    // InitialLookupCaption
    tabVisible[1] = true;
    tabCaption[1] = RT(398);
    lblLookupTitle = {RT(382), RT(398)};
    lblLookupID = GetAccelerator(RT(399));
    lblLookupName = RT(400);
    lblFieldNo = RT(401);
    lblfamField = RT(402);
    optFieldCaption = {RT(403), RT(404)};
    lblDelimiter = RT(405);
    lblDate = RT(406);
    lblTime = RT(407);
    lblField = RT(408);
    lblLookupType = RT(409);
    lblFieldName = RT(410);
    lblLength = RT(411);
    lblKeyField = RT(413);
    cboLookupID.clear();
    for (int n = 1; n <= 3; ++n)
        cboLookupID.append(names.LookupName[size_t(n)]);
    cboLookupID_Click(0);

    tab = tabVisible[0] ? 0 : 1;
    sstATFVisible = true;
}

void AtfFileProperties::cboFormID_Click(int index)
{
    // A list with nothing selected may report -1; the form shown before then stays.
    if (index < 0 || index >= 5)
        return;
    formIndex = index;
    currentForm = index + 1;
    ShowFormProperties();
}

void AtfFileProperties::cboLookupID_Click(int index)
{
    if (index < 0 || index >= 3)
        return;
    lookupIndex = index;
    currentLookup = index + 1;
    ShowLookupProperties();
}

void AtfFileProperties::ShowFormProperties()
{
    const FormProperty& f = m_records.form[currentForm];
    const DisplayNames names;
    txtFont = box(nameOf(names.FontName, f.Font));
    txtEsc = box(nameOf(names.FormTargetName, f.Esc));
    txtNext = box(nameOf(names.FormTargetName, f.Next));
    // 0 and numbers above 4 are shown as entry 1, so a stored 7 reads the same as 1. The result d,
    // not the stored number, also decides the enabling below: with 4 the no-match box and the
    // lookup fields are disabled.
    const int d = f.LookupFile == 0 || f.LookupFile > 4 ? 1 : f.LookupFile;
    txtLookupFile = box(names.LookupFileName[size_t(d)]);
    txtNoMatch = box(nameOf(names.NoMatchName, f.NoMatch), d != 4);

    for (int l = 1; l <= Lines; ++l) {
        const size_t i = size_t(l);
        FormLine& line = lines[i];
        const int type = f.FormType[i];
        // Which of prompt, input source, lengths, lookup field and More a line of this type uses.
        bool prompt = false, input = false, lookupField = false;
        // Types 1 to 5 use everything, 6 has no input source or lengths, and 7 and 9 have a prompt
        // alone. Any other type, 0 and 8 included, leaves all three flags off. Boxes that are off
        // still get their stored values and are only disabled.
        if (type >= 1 && type <= 5)
            prompt = input = lookupField = true;
        else if (type == 6)
            prompt = lookupField = true;
        else if (type == 7 || type == 9)
            prompt = true;
        line.txtFormType = box(nameOf(names.FormTypeName, type));
        line.txtPrompt = box(f.Prompt[i], prompt);
        line.txtInputSource = box(nameOf(names.InputSourceName, f.InputSource[i]), input);
        line.txtMinLen = box(QString::number(f.MinLen[i]), input);
        line.txtMaxLen = box(QString::number(f.MaxLen[i]), input);
        const int action = f.LookupAction[i];
        // Actions 1 to 3 show their name with the field number behind it: action 2 on field 5
        // gives the second name followed by "5". Any other action shows entry 0 without a number.
        const QString field = action >= 1 && action <= 3
            ? names.LookupActionName[size_t(action)] + QString::number(f.LookupField[i])
            : names.LookupActionName[0];
        line.txtLookupField = box(field, lookupField && d != 4);
        line.cmdMoreEnabled = input;
        // The small font has room for four lines only.
        line.txtFormType.enabled = f.Font != 1 || l <= 4;
    }
}

void AtfFileProperties::ShowLookupProperties()
{
    const LookupProperty& p = m_records.lookup[currentLookup];
    const DisplayNames names;
    txtFieldNo = box(QString::number(p.FieldNo));
    txtLookupName = box(p.TableName, p.FieldNo > 0);

    // A delimiter of 0 means the fields are not delimited. One option of the pair is set and only
    // that one is enabled, so the choice can be seen but not switched.
    const bool delimited = p.FieldDelimiter != 0;
    optField = {!delimited, delimited};
    optFieldEnabled = {!delimited, delimited};
    lblDelimiterEnabled = delimited;
    txtDelimiter = box(QString::number(p.FieldDelimiter), delimited);

    txtDate = box(nameOf(names.DateName, p.Date));
    txtTime = box(nameOf(names.TimeName, p.Time));

    for (int f = 1; f <= Fields; ++f) {
        const size_t i = size_t(f);
        LookupField& row = fields[i];
        // With a FieldNo of 3, rows 1 to 3 are enabled; later rows are filled too, but disabled.
        const bool shown = f <= p.FieldNo;
        row.txtLookupType = box(nameOf(names.LookupTypeName, p.LookupType[i]), shown);
        row.txtFieldName = box(p.FieldName[i], shown);
        row.txtLength = box(QString::number(p.Length[i]), shown);
        row.optKeyField = p.KeyField == f;
        // Only the key field's own button is enabled, so no other row can be picked. A KeyField
        // beyond FieldNo stays marked but is disabled.
        row.optKeyFieldEnabled = shown && row.optKeyField;
    }
}

void AtfFileProperties::selectTab(int index)
{
    if (index < 0 || index > 1 || index == tab)
        return;
    const int previous = tab;
    tab = index;
    // With two tabs and the same tab ruled out above, leaving tab 1 means arriving at tab 0. The
    // focus goes to the selection list of the page just opened.
    focus = previous == 1 ? Focus::cboFormID : Focus::cboLookupID;
}

AtfFilePropertiesMore AtfFileProperties::more(int i) const
{
    // The line number is not checked here, so a caller must pass 1 to Lines, as cmdMore_Click
    // makes sure of.
    AtfFilePropertiesMore dialog(m_records);
    dialog.showLine(currentForm, i);
    return dialog;
}

void AtfFileProperties::cmdMore_Click(int i)
{
    if (i < 1 || i > Lines)
        return;
    AtfFilePropertiesMore dialog = more(i);
    // The dialog is a local object, so nothing may keep a reference to it once exec returns.
    m_dialogs.exec(dialog);
}
