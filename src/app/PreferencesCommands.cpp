#include "app/DesktopCommands.h"

#include "app/Program.h"

#include "app/LinkCommands.h"
#include "link/Link.h"
#include "link/WinsockPropertiesDialog.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/PasswordDialog.h"
#include "template/PreferencesDialog.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

namespace {

const QString Window = QStringLiteral("mdiMain");

bool validLinkSettings(const LinkSettings& link)
{
    return link.LocalPort >= 1 && link.LocalPort <= 32766 && link.ClientQty >= 1
        && link.ClientQty <= LinkLimits::MaxSlots;
}

QString linkQuestion(int first, int second)
{
    const QString crlf = QStringLiteral("\r\n");
    return RT(first) + crlf + RT(second) + crlf + crlf + RT(450);
}

// Shows frmWinsockProperties again and again until the stored settings are valid: closing the
// window does not get round them. False only when the seam has no further answer for it (a script
// that ran out), so that the command ends instead of asking for ever.
bool editLinkSettings()
{
    for (;;) {
        WinsockPropertiesDialog dialog(records().link, dialogs());
        dialog.Form_Load();
        dialogs().exec(dialog);
        if (validLinkSettings(records().link))
            return true;
        if (!dialogs().canAskAgain(dialog))
            return false;
    }
}

// Applies a changed port and slot count to the running link, each after its question.
void applyToRunningLink(int notedPort, int notedQuantity)
{
    LinkSettings& link = records().link;
    Link& terminals = Program::running().link();
    if (link.LocalPort != notedPort) {
        if (dialogs().askOkCancel(RT(428), linkQuestion(445, 446))) {
            terminals.sckConnectUnload(QStringLiteral("Close"), 1, notedQuantity, 1);
            terminals.sckConnect_Close(0);
            // A port that cannot be listened on is a failure of the listening endpoint: the link
            // goes off, as it does when that endpoint fails later.
            if (!terminals.sckConnectListen()) {
                mnuRFLinkDisconnect_Click();
                return;
            }
        } else {
            link.LocalPort = notedPort;
        }
    }
    if (link.ClientQty != notedQuantity) {
        const bool grew = link.ClientQty > notedQuantity;
        if (dialogs().askOkCancel(RT(428), linkQuestion(447, grew ? 448 : 449))) {
            if (grew)
                terminals.sckConnectLoad(notedQuantity + 1, link.ClientQty, 1);
            else
                terminals.sckConnectUnload(QStringLiteral("Both"), notedQuantity, link.ClientQty + 1, -1);
        } else {
            link.ClientQty = notedQuantity;
        }
    }
}

} // namespace

bool passwordPrompt(bool condition)
{
    if (!condition)
        return true;
    PasswordDialog dialog(atf(), dialogs());
    dialog.Form_Load();
    return dialogs().exec(dialog) && dialog.accepted();
}

void mnuFilePreferences_Click()
{
    guarded(Window, QStringLiteral("mnuFilePreferences_Click"), [] {
        if (!passwordPrompt(!atf().Password.isEmpty()))
            return;
        PreferencesDialog dialog(atf(), dialogs());
        dialog.Form_Load();
        dialogs().exec(dialog);
    });
}

void mnuRFLinkConnect_Click()
{
    guarded(Window, QStringLiteral("mnuRFLinkConnect_Click"), [] {
        if (Program::running().link().isOn())
            return;
        if (!records().link.LinkSettingsSet)
            mnuRFLinkProperties_Click();
        // Without confirmed settings (password refused, or no answer to be had) there is nothing to
        // listen with.
        if (!records().link.LinkSettingsSet)
            return;
        ConnectAccessPoint();
    });
}

void mnuRFLinkProperties_Click()
{
    guarded(Window, QStringLiteral("mnuRFLinkProperties_Click"), [] {
        if (!passwordPrompt(atf().PasswordClient == 1))
            return;
        LinkSettings& link = records().link;
        if (!link.LinkSettingsSet)
            LogErrorIf(ReadWinsockIniProperty(link, runtimeFiles()));
        const int notedPort = link.LocalPort;
        const int notedQuantity = link.ClientQty;
        if (!editLinkSettings())
            return;
        if (Program::running().link().isOn())
            applyToRunningLink(notedPort, notedQuantity);
        LogErrorIf(SaveWinsockIniProperty(link, runtimeFiles()));
        link.LinkSettingsSet = true;
    });
}
