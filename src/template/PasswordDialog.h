#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QMap>
#include <QString>

struct AtfProperty;

// The password prompt frmPassword without its widgets: accepted only when the typed text matches
// the stored hash of the preferences password.
class PasswordDialog : public ModalDialog
{
public:
    PasswordDialog(const AtfProperty& atf, Dialogs& dialogs) : m_atf(atf), m_dialogs(dialogs) {}

    QString dialogName() const override { return QStringLiteral("frmPassword"); }

    QString txtPassword; // masked on the screen

    QString caption;
    QMap<QString, Accelerated> captions;
    QString focus;

    // True only after cmdOK_Click took the right password; a closed or cancelled prompt leaves it
    // false.
    bool accepted() const { return m_accepted; }

    void Form_Load();
    // Warns and returns false on an empty or wrong entry; returns true (the window closes) on the
    // right one.
    bool cmdOK_Click();

private:
    const AtfProperty& m_atf;
    Dialogs& m_dialogs;
    bool m_accepted = false;
};
