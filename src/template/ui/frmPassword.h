#pragma once

#include <QDialog>

class PasswordDialog;
class QLineEdit;

// The password prompt over its model; the entry is masked.
class frmPassword : public QDialog
{
    Q_OBJECT
public:
    frmPassword(PasswordDialog& model, QWidget* parent = nullptr);

private:
    void cmdOK_Click();

    PasswordDialog& m_model;
    QLineEdit* m_txtPassword;
};
