#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QString>

struct Records;

// A read-only text box of the template viewer: shown (white and enabled) or greyed (button face
// and disabled). A greyed box keeps its text.
struct ViewerBox
{
    QString text;
    bool enabled = true;
};

// A read-only check box: ticked only when the stored value is exactly 1, and enabled with it.
struct ViewerCheck
{
    QString caption;
    bool checked = false;
    bool enabled = false;
};

// The window frmAtfFilePropertiesMore without its widgets: the further properties of one form line.
class AtfFilePropertiesMore : public ModalDialog
{
public:
    explicit AtfFilePropertiesMore(const Records& records) : m_records(records) {}

    QString dialogName() const override { return QStringLiteral("frmAtfFilePropertiesMore"); }

    QString caption;
    QString lblForm, lblLine;
    QString lblfamFieldData;
    ViewerCheck chkInitialize, chkPrefix, chkSuffix;
    ViewerBox txtInitialize, txtPrefix, txtSuffix;
    QString lblfamBarcodeInput;
    ViewerCheck chkExtractBarcode;
    QString lblBarcodeStart, lblBarcodeLength;
    bool lblBarcodeStartEnabled = true;
    bool lblBarcodeLengthEnabled = true;
    ViewerBox txtBarcodeStart, txtBarcodeLength;
    ViewerCheck chkLeading;
    ViewerBox txtLeading;
    ViewerCheck chkAutoEnter;
    Accelerated cmdOK;

    bool closed = false;

    // The captions, as every opening sets them anew.
    void InitialCaption();
    // Line `line` (1..8) of form `form` (1..5): its number in the two labels and its properties.
    void showLine(int form, int line);
    void cmdOK_Click() { closed = true; }

private:
    const Records& m_records;
};
