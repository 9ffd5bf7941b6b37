/*
 * Moves the RF reading settings into the dialog's control values and back. Form_Load fills the
 * controls and captions, then builds the date and time samples from them. cmdOK_Click runs its
 * checks in order and stops at the first refusal; the settings change only after all have passed,
 * and are then written to the settings file. Boxes of unused options are repaired from the stored
 * settings instead of being refused, so those settings must stay untouched until the checks are
 * over.
 */
#include "reading/RFReadingDialog.h"

#include "reading/CharacterCode.h"
#include "reading/LeadingNumber.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

// The selection of a list for a stored position; a position the list lacks selects nothing.
int listPosition(int value, const QStringList& items)
{
    return value >= 0 && value < items.size() ? value : -1;
}

int storedFlag(bool checked)
{
    // Loading counts any nonzero value as checked, but a checked box is always stored as 255.
    return checked ? 255 : 0;
}

// A list without a selection stores its first position.
int storedPosition(int index)
{
    return qMax(index, 0);
}

bool validCode(qint64 code)
{
    // 0 is left out because it is what an empty or non-numeric text reads as.
    return code >= 1 && code <= 255;
}

bool validSeparator(const QString& text)
{
    // Only the first character counts. A double-byte character has a code above 255 and is
    // refused.
    return !text.isEmpty() && validCode(codeOfFirstCharacter(text));
}

// Characters a file name cannot hold on any of the systems the file may be read on.
bool hasForbiddenCharacter(const QString& name)
{
    // The list includes both slashes, so an accepted name cannot lead into another folder.
    static const QString forbidden = QStringLiteral("\"|><?*:/\\");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return true;
    }
    return false;
}

// Whether the received-data file can be opened for writing at path, tried without changing it: a
// name that is a folder, too long, or in a folder that cannot be written would only fail once the
// settings are stored and the file is made.
bool canBeWritten(const QString& path)
{
    QFile file(path);
    if (QFileInfo(path).isDir())
        return false;
    if (file.exists()) {
        // Append keeps the existing contents; opening with WriteOnly alone would empty the file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        file.close();
        return true;
    }
    // NewOnly fails if the file has appeared since the test above, so the removal below deletes
    // only a file this probe created.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

// Puts separator in front of every present part that follows another present one.
QString joinParts(const QList<std::pair<bool, QString>>& parts, const QString& separator)
{
    // With year and day present, month absent and "-" as separator, the result is year-day with a
    // single "-".
    QString result;
    bool first = true;
    for (const auto& [present, token] : parts) {
        if (!present)
            continue;
        if (!first)
            result += separator;
        result += token;
        first = false;
    }
    return result;
}

} // namespace

void RFReadingDialog::Form_Load(bool settingsConfirmed)
{
    // The controls must be filled first, because both samples are built from their values.
    // InitializeCaption resets the toggle caption, which has to agree with the narrow width set
    // here.
    InitialProperty();
    InitializeCaption();
    UpdateDateFormat();
    UpdateTimeFormat();
    width = NarrowWidth;
    cancelEnabled = settingsConfirmed;
    m_stored = false;
}

void RFReadingDialog::InitialProperty()
{
    const RFReadingProperty& rf = m_rf;
    txtDirectory = rf.Directory;
    txtFileName = rf.FileName;
    cboFileModeItems = {RT(162), RT(163), RT(164)};
    // The items are set before the selection because listPosition checks the stored position
    // against their count; the same holds for the other lists.
    cboFileMode = listPosition(rf.FileMode, cboFileModeItems);
    chkAddReturn = rf.AddReturn != 0;
    chkAddLineFeed = rf.AddLineFeed != 0;
    chkAddReplace = rf.AddReplace != 0;
    chkAddTimeStamp = rf.AddTimeStamp != 0;
    chkAddSeparate = rf.AddSeparate != 0;
    txtReplace1 = QString::number(rf.Replace1);
    txtReplace2 = QString::number(rf.Replace2);
    cboTimeStampStyleItems = {RT(165), RT(166)};
    cboTimeStampStyle = listPosition(rf.TimeStampStyle, cboTimeStampStyleItems);
    chkAddYear = rf.AddYear != 0;
    chkAddMonth = rf.AddMonth != 0;
    chkAddDay = rf.AddDay != 0;
    chkAddDateSeparator = rf.AddDateSeparator != 0;
    chkAddHour = rf.AddHour != 0;
    chkAddMinute = rf.AddMinute != 0;
    chkAddSecond = rf.AddSecond != 0;
    chkAddTimeSeparator = rf.AddTimeSeparator != 0;
    // The settings hold separators as character codes, while the boxes show the characters
    // themselves.
    txtDateSeparator = characterFromCode(rf.DateSeparator);
    txtTimeSeparator = characterFromCode(rf.TimeSeparator);
    cboYearStyleItems = {RT(167), RT(168)};
    cboYearStyle = listPosition(rf.YearStyle, cboYearStyleItems);
    cboDateStyleItems = {RT(169), RT(170), RT(171)};
    cboDateStyle = listPosition(rf.DateStyle, cboDateStyleItems);
}

void RFReadingDialog::InitializeCaption()
{
    caption = RT(135);
    captions.clear();
    const std::pair<const char*, int> accelerated[] = {
        {"lblDirectory", 136}, {"cmdDirectory", 137},   {"lblFileName", 138},   {"lblFileMode", 139},
        {"chkAddReturn", 140}, {"chkAddLineFeed", 141}, {"chkAddReplace", 142}, {"chkAddTimeStamp", 144},
        {"cmdOK", 160},        {"cmdCancel", 161},
    };
    for (const auto& [name, text] : accelerated)
        captions.insert(QLatin1String(name), GetAccelerator(RT(text)));
    // These captions skip GetAccelerator and get a null access key, so their text is shown exactly
    // as stored.
    const std::pair<const char*, int> plain[] = {
        {"lblReplace", 143},  {"lblTimeStampStyle", 147}, {"chkAddSeparate", 148},      {"chkAddYear", 150},
        {"chkAddMonth", 151}, {"chkAddDay", 152},         {"chkAddDateSeparator", 153}, {"lblDateStyle", 154},
        {"chkAddHour", 156},  {"chkAddMinute", 157},      {"chkAddSecond", 158},        {"chkAddTimeSeparator", 159},
    };
    for (const auto& [name, text] : plain)
        captions.insert(QLatin1String(name), Accelerated{RT(text), QChar()});
    // The toggle starts with the caption that matches the narrow window.
    cmdTimeStampCaption = RT(145);
}

void RFReadingDialog::UpdateDateFormat()
{
    // Without a valid date order there is nothing to arrange, so the sample shows only its title
    // and dots.
    if (cboDateStyle < 0 || cboDateStyle > 2) {
        lblfrmDate = RT(149) + QStringLiteral("...");
        return;
    }
    const std::pair<bool, QString> year{chkAddYear, RT(cboYearStyle == 0 ? 172 : 173)};
    const std::pair<bool, QString> month{chkAddMonth, RT(174)};
    const std::pair<bool, QString> day{chkAddDay, RT(175)};
    QList<std::pair<bool, QString>> parts;
    switch (cboDateStyle) {
    case 1:
        parts = {month, day, year};
        break;
    case 2:
        parts = {day, month, year};
        break;
    default:
        parts = {year, month, day};
        break;
    }
    // With the separator option off the parts are joined directly, whatever the separator box
    // holds.
    lblfrmDate = RT(149) + joinParts(parts, chkAddDateSeparator ? txtDateSeparator : QString());
}

void RFReadingDialog::UpdateTimeFormat()
{
    const QList<std::pair<bool, QString>> parts = {
        {chkAddHour, RT(176)}, {chkAddMinute, RT(177)}, {chkAddSecond, RT(178)}};
    lblfrmTime = RT(155) + joinParts(parts, chkAddTimeSeparator ? txtTimeSeparator : QString());
}

void RFReadingDialog::cmdTimeStamp_Click()
{
    // The caption itself is the state of the toggle: text 146 means the window is wide. Caption
    // and width must therefore change together.
    if (cmdTimeStampCaption != RT(146)) {
        cmdTimeStampCaption = RT(146);
        width = WideWidth;
    } else {
        cmdTimeStampCaption = RT(145);
        width = NarrowWidth;
    }
}

void RFReadingDialog::cmdDirectory_Click()
{
    // filter carries data both ways: the file types go in, and the chosen name comes out.
    QString filter = QStringLiteral("Text Files(.TXT)|*.TXT");
    const QString path = SaveAsDialog(m_dialogs, m_files, caption, filter);
    if (path.isEmpty())
        return;
    // SaveAsDialog leaves the chosen file's name in filter; on Linux "/" ends its folder.
    const QString name = filter;
    // For "/data/a.txt" with the name "a.txt" the match is at 5, so the first five characters,
    // "/data", become the folder. Searching with the slash included keeps it out of both boxes.
    const qsizetype at = path.indexOf(QLatin1Char('/') + name);
    // If the path cannot be split, both boxes keep their texts, so folder and name never come from
    // different choices.
    if (name.isEmpty() || at < 0)
        return;
    txtDirectory = path.left(at);
    txtFileName = name;
}

void RFReadingDialog::refuse(int text, const QString& control)
{
    refuse(RT(text), control);
}

void RFReadingDialog::refuse(const QString& text, const QString& control)
{
    // Uses the window caption as title, so Form_Load must have set it. The caller still has to
    // return false itself.
    m_dialogs.warning(caption, text);
    focus = control;
}

bool RFReadingDialog::cmdOK_Click()
{
    RFReadingProperty& rf = m_rf;

    // The order of the checks matters: the folder must be known to exist before a path is built
    // from it, and the name must be free of forbidden characters before canBeWritten tries to
    // create a file under it.
    if (txtDirectory.isEmpty()) {
        refuse(179, QStringLiteral("txtDirectory"));
        return false;
    }
    if (!QFileInfo(txtDirectory).isDir()) {
        refuse(txtDirectory + RT(180), QStringLiteral("txtDirectory"));
        return false;
    }
    if (txtFileName.isEmpty()) {
        refuse(181, QStringLiteral("txtFileName"));
        return false;
    }
    // File mode 2 accepts only a name that does not exist yet; the focus goes to the mode list,
    // not to the name.
    if (cboFileMode == 2 && QFileInfo::exists(txtDirectory + QLatin1Char('/') + txtFileName)) {
        refuse(txtFileName + RT(182), QStringLiteral("cboFileMode"));
        return false;
    }
    if (hasForbiddenCharacter(txtFileName)) {
        refuse(181, QStringLiteral("txtFileName"));
        return false;
    }
    if (!canBeWritten(txtDirectory + QLatin1Char('/') + txtFileName)) {
        refuse(txtFileName + RT(468), QStringLiteral("txtFileName"));
        return false;
    }

    // A box of an option that is not in use never blocks OK: it silently gets the stored value back.
    if (!validCode(leadingWholeNumber(txtReplace1))) {
        if (chkAddReplace) {
            refuse(183, QStringLiteral("txtReplace1"));
            return false;
        }
        // The box now holds the stored number, so the common store step below writes the old value
        // back unchanged.
        txtReplace1 = QString::number(rf.Replace1);
    }
    if (!validCode(leadingWholeNumber(txtReplace2))) {
        if (chkAddReplace) {
            refuse(184, QStringLiteral("txtReplace2"));
            return false;
        }
        txtReplace2 = QString::number(rf.Replace2);
    }
    if (!validSeparator(txtDateSeparator)) {
        // A separator counts as in use only when its own option and the time stamp option are both
        // on. With stamps off, a bad separator is replaced without a warning.
        if (chkAddDateSeparator && chkAddTimeStamp) {
            refuse(185, QStringLiteral("txtDateSeparator"));
            return false;
        }
        txtDateSeparator = characterFromCode(rf.DateSeparator);
    }
    if (!validSeparator(txtTimeSeparator)) {
        if (chkAddTimeSeparator && chkAddTimeStamp) {
            refuse(186, QStringLiteral("txtTimeSeparator"));
            return false;
        }
        txtTimeSeparator = characterFromCode(rf.TimeSeparator);
    }

    // Must run before the new name is stored below, or the two would always be equal. Only the
    // name is compared, so moving the same name to another folder keeps the record count.
    if (txtFileName != rf.FileName) {
        rf.RecordCount = 0;
        m_countReset = true;
    }

    rf.Directory = txtDirectory;
    rf.FileName = txtFileName;
    rf.FileMode = storedPosition(cboFileMode);
    rf.AddReturn = storedFlag(chkAddReturn);
    rf.AddLineFeed = storedFlag(chkAddLineFeed);
    rf.AddReplace = storedFlag(chkAddReplace);
    // The text is parsed again with the same rounding as in the check, so "64.5" passes as 64 and
    // is stored as 64.
    rf.Replace1 = int(leadingWholeNumber(txtReplace1));
    rf.Replace2 = int(leadingWholeNumber(txtReplace2));
    rf.AddTimeStamp = storedFlag(chkAddTimeStamp);
    rf.TimeStampStyle = storedPosition(cboTimeStampStyle);
    rf.AddSeparate = storedFlag(chkAddSeparate);
    rf.AddYear = storedFlag(chkAddYear);
    rf.YearStyle = storedPosition(cboYearStyle);
    rf.AddMonth = storedFlag(chkAddMonth);
    rf.AddDay = storedFlag(chkAddDay);
    rf.AddDateSeparator = storedFlag(chkAddDateSeparator);
    // Only the first character's code is kept; further characters in the box are dropped.
    rf.DateSeparator = codeOfFirstCharacter(txtDateSeparator);
    rf.DateStyle = storedPosition(cboDateStyle);
    rf.AddHour = storedFlag(chkAddHour);
    rf.AddMinute = storedFlag(chkAddMinute);
    rf.AddSecond = storedFlag(chkAddSecond);
    rf.AddTimeSeparator = storedFlag(chkAddTimeSeparator);
    rf.TimeSeparator = codeOfFirstCharacter(txtTimeSeparator);

    // The settings in memory have already changed at this point. If the write fails, the exception
    // leaves before m_stored is set, so stored() does not report success.
    if (std::optional<ProcedureFailure> failure = SaveRFReadingIniProperty(rf, m_files))
        throw *failure;
    m_stored = true;
    return true;
}
