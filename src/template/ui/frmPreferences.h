#pragma once

#include <QDialog>

class PreferencesDialog;
class QCheckBox;
class QLineEdit;

// The preferences window over its model; the password is typed masked.
class frmPreferences : public QDialog
{
    Q_OBJECT
public:
    frmPreferences(PreferencesDialog& model, QWidget* parent = nullptr);

private:
    void toModel();
    void EnablePassword();
    void cmdOK_Click();

    PreferencesDialog& m_model;
    QCheckBox* m_chkStartup;
    QCheckBox* m_chkClient;
    QCheckBox* m_chkDataEditing;
    QCheckBox* m_chkRFReading;
    QCheckBox* m_chkSpecChar;
    QLineEdit* m_txtPassword;
};
