#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QString>

class Link;

// The terminal properties window frmClientProperties: the address and remote port of the terminal
// in one slot, for display only.
class ClientPropertiesDialog : public ModalDialog
{
public:
    QString dialogName() const override { return QStringLiteral("frmClientProperties"); }

    QString txtIP;
    QString txtPort;

    QString caption;
    QString lblIP;
    QString lblPort;
    Accelerated cmdOK;

    // Sets the captions and shows the peer of slot s of link (empty when the slot holds no
    // terminal).
    void Form_Load(const Link& link, int slot);
};
