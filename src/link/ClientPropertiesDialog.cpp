#include "link/ClientPropertiesDialog.h"

#include "link/Link.h"
#include "shell/ResourceText.h"

void ClientPropertiesDialog::Form_Load(const Link& link, int slot)
{
    caption = RT(441);
    // The labels show their texts unchanged; only the button takes an access key.
    lblIP = RT(442);
    lblPort = RT(443);
    cmdOK = GetAccelerator(RT(444));
    if (link.isConnected(slot)) {
        txtIP = link.peerAddress(slot);
        txtPort = QString::number(link.peerPort(slot));
    } else {
        txtIP.clear();
        txtPort.clear();
    }
}
