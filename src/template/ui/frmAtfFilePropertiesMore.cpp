/*
 * Builds a dialog that shows the settings of one model in two group boxes and lets the user change
 * none of them. The constructor creates the widgets, then InitialCaption writes the texts once and
 * refresh copies the checked, enabled and text values from the model. A click on a check box runs
 * refresh again, so the model stays the single source of what is shown. The OK button tells the
 * model first and then closes the dialog.
 */
#include "template/ui/frmAtfFilePropertiesMore.h"

#include "shell/ui/Accelerator.h"
#include "template/AtfFilePropertiesMore.h"
#include "template/ui/WindowControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WindowControls;

namespace {

void draw(QLineEdit* box, const ViewerBox& value)
{
    box->setText(value.text);
    box->setEnabled(value.enabled);
}

// setChecked emits toggled but not clicked, so calling this from a clicked handler cannot start
// that handler again.
void draw(QCheckBox* check, const ViewerCheck& value)
{
    check->setChecked(value.checked);
    check->setEnabled(value.enabled);
}

} // namespace

// The model is kept by reference and read again on later clicks, so it must outlive the dialog.
// Widgets are made before InitialCaption and refresh run, because both write through the member
// pointers.
frmAtfFilePropertiesMore::frmAtfFilePropertiesMore(AtfFilePropertiesMore& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
{
    setObjectName(QStringLiteral("frmAtfFilePropertiesMore"));
    m_lblForm = label(QStringLiteral("lblForm"), this);
    m_lblLine = label(QStringLiteral("lblLine"), this);

    // The group box is a local because only the layouts below need it; as a child of the dialog it
    // is deleted together with it, and so are the controls parented to it.
    auto* famFieldData = named(new QGroupBox(this), QStringLiteral("famFieldData"));
    m_lblfamFieldData = label(QStringLiteral("lblfamFieldData"), famFieldData);
    m_chkInitialize = named(new QCheckBox(famFieldData), QStringLiteral("chkInitialize"));
    m_txtInitialize = readOnlyBox(QStringLiteral("txtInitialize"), famFieldData);
    m_chkPrefix = named(new QCheckBox(famFieldData), QStringLiteral("chkPrefix"));
    m_txtPrefix = readOnlyBox(QStringLiteral("txtPrefix"), famFieldData);
    m_chkSuffix = named(new QCheckBox(famFieldData), QStringLiteral("chkSuffix"));
    m_txtSuffix = readOnlyBox(QStringLiteral("txtSuffix"), famFieldData);
    auto* data = new QGridLayout(famFieldData);
    // The heading label spans both columns, and each check box then shares a row with the text box
    // that belongs to it.
    data->addWidget(m_lblfamFieldData, 0, 0, 1, 2);
    data->addWidget(m_chkInitialize, 1, 0);
    data->addWidget(m_txtInitialize, 1, 1);
    data->addWidget(m_chkPrefix, 2, 0);
    data->addWidget(m_txtPrefix, 2, 1);
    data->addWidget(m_chkSuffix, 3, 0);
    data->addWidget(m_txtSuffix, 3, 1);

    auto* famBarcodeInput = named(new QGroupBox(this), QStringLiteral("famBarcodeInput"));
    m_lblfamBarcodeInput = label(QStringLiteral("lblfamBarcodeInput"), famBarcodeInput);
    m_chkExtractBarcode = named(new QCheckBox(famBarcodeInput), QStringLiteral("chkExtractBarcode"));
    m_lblBarcodeStart = label(QStringLiteral("lblBarcodeStart"), famBarcodeInput);
    m_txtBarcodeStart = readOnlyBox(QStringLiteral("txtBarcodeStart"), famBarcodeInput);
    m_lblBarcodeLength = label(QStringLiteral("lblBarcodeLength"), famBarcodeInput);
    m_txtBarcodeLength = readOnlyBox(QStringLiteral("txtBarcodeLength"), famBarcodeInput);
    m_chkLeading = named(new QCheckBox(famBarcodeInput), QStringLiteral("chkLeading"));
    m_txtLeading = readOnlyBox(QStringLiteral("txtLeading"), famBarcodeInput);
    m_chkAutoEnter = named(new QCheckBox(famBarcodeInput), QStringLiteral("chkAutoEnter"));
    // With a buddy set, a shortcut in the label's text moves the focus to the box beside it.
    m_lblBarcodeStart->setBuddy(m_txtBarcodeStart);
    m_lblBarcodeLength->setBuddy(m_txtBarcodeLength);
    auto* barcode = new QGridLayout(famBarcodeInput);
    barcode->addWidget(m_lblfamBarcodeInput, 0, 0, 1, 2);
    barcode->addWidget(m_chkExtractBarcode, 1, 0, 1, 2);
    barcode->addWidget(m_lblBarcodeStart, 2, 0);
    barcode->addWidget(m_txtBarcodeStart, 2, 1);
    barcode->addWidget(m_lblBarcodeLength, 3, 0);
    barcode->addWidget(m_txtBarcodeLength, 3, 1);
    barcode->addWidget(m_chkLeading, 4, 0);
    barcode->addWidget(m_txtLeading, 4, 1);
    barcode->addWidget(m_chkAutoEnter, 5, 0, 1, 2);

    m_cmdOK = named(new QPushButton(this), QStringLiteral("cmdOK"));
    // Enter presses this button while no other button has taken over as the default.
    m_cmdOK->setDefault(true);
    auto* heading = new QHBoxLayout;
    heading->addWidget(m_lblForm);
    heading->addWidget(m_lblLine);
    heading->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(famFieldData);
    layout->addWidget(famBarcodeInput);
    layout->addLayout(buttons);

    InitialCaption();
    refresh();

    // The check boxes only show the line's settings: a click puts the shown state back.
    for (QCheckBox* check :
         {m_chkInitialize, m_chkPrefix, m_chkSuffix, m_chkExtractBarcode, m_chkLeading, m_chkAutoEnter})
        connect(check, &QCheckBox::clicked, this, [this] { refresh(); });
    // The model hears of the click before accept ends the dialog, so it can still act while the
    // dialog is open.
    connect(m_cmdOK, &QPushButton::clicked, this, [this] {
        m_model.cmdOK_Click();
        accept();
    });
}

// Sets the texts that stay the same while the dialog is open. It runs once from the constructor,
// so a caption changed in the model later would not appear.
void frmAtfFilePropertiesMore::InitialCaption()
{
    const AtfFilePropertiesMore& m = m_model;
    setWindowTitle(m.caption);
    caption(m_lblForm, m.lblForm);
    caption(m_lblLine, m.lblLine);
    caption(m_lblfamFieldData, m.lblfamFieldData);
    caption(m_lblfamBarcodeInput, m.lblfamBarcodeInput);
    caption(m_lblBarcodeStart, m.lblBarcodeStart);
    caption(m_lblBarcodeLength, m.lblBarcodeLength);
    // The pairs point at the model's check values instead of copying them, which is fine because
    // the table lives only for this call.
    const std::pair<QCheckBox*, const ViewerCheck*> checks[] = {
        {m_chkInitialize, &m.chkInitialize},         {m_chkPrefix, &m.chkPrefix},   {m_chkSuffix, &m.chkSuffix},
        {m_chkExtractBarcode, &m.chkExtractBarcode}, {m_chkLeading, &m.chkLeading}, {m_chkAutoEnter, &m.chkAutoEnter}};
    for (const auto& [check, value] : checks) {
        // Qt reads an ampersand in button text as a shortcut mark but takes an accessible name
        // literally, so the caption goes through plainText here and is used as it stands below.
        check->setText(plainText(value->caption));
        check->setAccessibleName(value->caption);
    }
    // A line edit has no caption of its own, so a screen reader gets the text of the check box or
    // label next to it.
    const std::pair<QLineEdit*, QString> boxes[] = {
        {m_txtInitialize, m.chkInitialize.caption}, {m_txtPrefix, m.chkPrefix.caption},
        {m_txtSuffix, m.chkSuffix.caption},         {m_txtBarcodeStart, m.lblBarcodeStart},
        {m_txtBarcodeLength, m.lblBarcodeLength},   {m_txtLeading, m.chkLeading.caption}};
    for (const auto& [box, text] : boxes)
        box->setAccessibleName(text);
    m_cmdOK->setText(mnemonicText(m.cmdOK));
    m_cmdOK->setAccessibleName(m.cmdOK.caption);
}

// Copies the model's state to the widgets and changes nothing in the model, so it can run any
// number of times. For example, when the model has chkPrefix checked and the user clicks it, Qt
// unchecks the box, the clicked handler calls this, and the box is checked again.
void frmAtfFilePropertiesMore::refresh()
{
    const AtfFilePropertiesMore& m = m_model;
    draw(m_chkInitialize, m.chkInitialize);
    draw(m_txtInitialize, m.txtInitialize);
    draw(m_chkPrefix, m.chkPrefix);
    draw(m_txtPrefix, m.txtPrefix);
    draw(m_chkSuffix, m.chkSuffix);
    draw(m_txtSuffix, m.txtSuffix);
    draw(m_chkExtractBarcode, m.chkExtractBarcode);
    // The two labels have enabled flags of their own in the model, apart from those of the boxes
    // they describe.
    m_lblBarcodeStart->setEnabled(m.lblBarcodeStartEnabled);
    m_lblBarcodeLength->setEnabled(m.lblBarcodeLengthEnabled);
    draw(m_txtBarcodeStart, m.txtBarcodeStart);
    draw(m_txtBarcodeLength, m.txtBarcodeLength);
    draw(m_chkLeading, m.chkLeading);
    draw(m_txtLeading, m.txtLeading);
    draw(m_chkAutoEnter, m.chkAutoEnter);
}
