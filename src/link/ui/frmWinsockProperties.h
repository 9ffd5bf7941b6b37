#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class WinsockPropertiesDialog;

// The link settings window: the port and the number of terminal slots, over its model.
class frmWinsockProperties : public QDialog
{
    Q_OBJECT
public:
    frmWinsockProperties(WinsockPropertiesDialog& model, QWidget* parent = nullptr);

private:
    void cmdOK_Click();

    WinsockPropertiesDialog& m_model;
    QLabel* m_lblLocalPort;
    QLineEdit* m_txtLocalPort;
    QLabel* m_lblClientQty;
    QLineEdit* m_txtClientQty;
    QPushButton* m_cmdOK;
};
