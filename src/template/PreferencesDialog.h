#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QMap>
#include <QString>

struct AtfProperty;

// The preferences window frmPreferences without its widgets. Only a successful cmdOK_Click changes
// the preferences of AtfProperty; they reach Atf.ini when the working state is saved.
class PreferencesDialog : public ModalDialog
{
public:
    PreferencesDialog(AtfProperty& atf, Dialogs& dialogs) : m_atf(atf), m_dialogs(dialogs) {}

    QString dialogName() const override { return QStringLiteral("frmPreferences"); }

    bool chkStartup = false;
    bool chkClient = false;
    bool chkDataEditing = false;
    bool chkRFReading = false;
    bool chkSpecChar = false;
    // Protections the template has nothing to protect with are offered unticked and disabled.
    bool chkDataEditingEnabled = true;
    bool chkRFReadingEnabled = true;

    // Typed in the clear here, masked on the screen; only its hash is ever stored.
    QString txtPassword;
    bool txtPasswordEnabled = false;

    QString caption;
    QMap<QString, Accelerated> captions;
    QString focus;

    void Form_Load();
    // The password box is offered only while some protection is ticked; otherwise it is emptied.
    // The window calls it after a click on chkClient, chkDataEditing or chkRFReading.
    void EnablePassword();
    // Stores the preferences and returns true, or warns and returns false while a protection is
    // ticked without a password.
    bool cmdOK_Click();

private:
    bool anyProtection() const { return chkClient || chkDataEditing || chkRFReading; }

    AtfProperty& m_atf;
    Dialogs& m_dialogs;
};
