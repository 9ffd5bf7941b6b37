/*
 * Declares a dialog that shows the model's values and writes none of them itself.
 */
#pragma once

#include <QDialog>

class AtfFilePropertiesMore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The further properties of one form line: draws an AtfFilePropertiesMore model.
class frmAtfFilePropertiesMore : public QDialog
{
    Q_OBJECT
public:
    frmAtfFilePropertiesMore(AtfFilePropertiesMore& model, QWidget* parent = nullptr);

private:
    // Runs once in the constructor, before the first refresh.
    void InitialCaption();
    void refresh();

    // Not owned; the click handlers use it, so it must outlive the dialog.
    AtfFilePropertiesMore& m_model;
    QLabel *m_lblForm, *m_lblLine, *m_lblfamFieldData, *m_lblfamBarcodeInput, *m_lblBarcodeStart, *m_lblBarcodeLength;
    QCheckBox *m_chkInitialize, *m_chkPrefix, *m_chkSuffix, *m_chkExtractBarcode, *m_chkLeading, *m_chkAutoEnter;
    QLineEdit *m_txtInitialize, *m_txtPrefix, *m_txtSuffix, *m_txtBarcodeStart, *m_txtBarcodeLength, *m_txtLeading;
    QPushButton* m_cmdOK;
};
