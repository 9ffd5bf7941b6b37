/*
 * Fills the further properties of one form line: captions come from the resource texts, values
 * from the form's record, and a check box decides whether the boxes that belong to it are shown or
 * greyed. Form and line index the record directly, without a range check, so callers must pass a
 * pair that exists.
 */
#include "template/AtfFilePropertiesMore.h"

#include "shell/ResourceText.h"
#include "template/Records.h"

namespace {

ViewerBox box(const QString& text, bool enabled)
{
    return {text, enabled};
}

ViewerCheck check(int n, int value)
{
    return {RT(n), value == 1, value == 1};
}

} // namespace

void AtfFilePropertiesMore::InitialCaption()
{
    caption = RT(414);
    lblForm = RT(415);
    lblLine = RT(416);
    lblfamFieldData = RT(417);
    chkInitialize.caption = RT(418);
    chkPrefix.caption = RT(419);
    chkSuffix.caption = RT(420);
    lblfamBarcodeInput = RT(421);
    chkExtractBarcode.caption = RT(422);
    lblBarcodeStart = RT(423);
    lblBarcodeLength = RT(424);
    chkLeading.caption = RT(425);
    chkAutoEnter.caption = RT(426);
    cmdOK = GetAccelerator(RT(427));
}

void AtfFilePropertiesMore::showLine(int form, int line)
{
    // Puts the two labels back to their bare captions, because the numbers are appended to them;
    // without it a second call would add its number behind the first.
    InitialCaption();
    lblForm += QString::number(form);
    lblLine += QString::number(line);
    const FormProperty& f = m_records.form[form];
    const size_t i = size_t(line);

    chkInitialize = check(418, f.Initialize[i]);
    txtInitialize = box(f.InitializeText[i], chkInitialize.checked);
    chkPrefix = check(419, f.Prefix[i]);
    txtPrefix = box(f.PrefixText[i], chkPrefix.checked);
    chkSuffix = check(420, f.Suffix[i]);
    txtSuffix = box(f.SuffixText[i], chkSuffix.checked);

    chkExtractBarcode = check(422, f.ExtractBarcode[i]);
    const bool barcode = chkExtractBarcode.checked;
    lblBarcodeStartEnabled = barcode;
    lblBarcodeLengthEnabled = barcode;
    // A stored start of 0 is shown as 1, and a length outside 1..50 as 50: a line storing 0 and 0
    // shows 1 and 50. The record itself is not changed.
    const int start = f.BarcodeStart[i] == 0 ? 1 : f.BarcodeStart[i];
    const int length = f.BarcodeLength[i] >= 1 && f.BarcodeLength[i] <= 50 ? f.BarcodeLength[i] : 50;
    txtBarcodeStart = box(QString::number(start), barcode);
    txtBarcodeLength = box(QString::number(length), barcode);

    chkLeading = check(425, f.Leading[i]);
    txtLeading = box(f.LeadingText[i], chkLeading.checked);
    chkAutoEnter = check(426, f.AutoEnter[i]);
}
