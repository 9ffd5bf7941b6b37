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
bool editLinkSettings(Program& program)
{
    for (;;) {
        WinsockPropertiesDialog dialog(program.records().link, program.dialogs());
        dialog.Form_Load();
        program.dialogs().exec(dialog);
        if (validLinkSettings(program.records().link))
            return true;
        if (!program.dialogs().canAskAgain(dialog))
            return false;
    }
}

// Applies a changed port and slot count to the running link, each after its question.
void applyToRunningLink(Program& program, int notedPort, int notedQuantity)
{
    LinkSettings& link = program.records().link;
    Link& terminals = program.link();
    Dialogs& dialogs = program.dialogs();
    if (link.LocalPort != notedPort) {
        if (dialogs.askOkCancel(RT(428), linkQuestion(445, 446))) {
            terminals.sckConnectUnload(QStringLiteral("Close"), 1, notedQuantity, 1);
            terminals.sckConnect_Close(0);
            // A port that cannot be listened on is a failure of the listening endpoint: the link
            // goes off, as it does when that endpoint fails later.
            if (!terminals.sckConnectListen()) {
                mnuRFLinkDisconnect_Click(program);
                return;
            }
        } else {
            link.LocalPort = notedPort;
        }
    }
    if (link.ClientQty != notedQuantity) {
        const bool grew = link.ClientQty > notedQuantity;
        if (dialogs.askOkCancel(RT(428), linkQuestion(447, grew ? 448 : 449))) {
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

bool passwordPrompt(Program& program, bool condition)
{
    if (!condition)
        return true;
    PasswordDialog dialog(program.records().atf, program.dialogs());
    dialog.Form_Load();
    return program.dialogs().exec(dialog) && dialog.accepted();
}

void mnuFilePreferences_Click(Program& program)
{
    guarded(Window, QStringLiteral("mnuFilePreferences_Click"), [&program] {
        if (!passwordPrompt(program, !program.records().atf.Password.isEmpty()))
            return;
        PreferencesDialog dialog(program.records().atf, program.dialogs());
        dialog.Form_Load();
        program.dialogs().exec(dialog);
    });
}

void mnuRFLinkConnect_Click(Program& program)
{
    guarded(Window, QStringLiteral("mnuRFLinkConnect_Click"), [&program] {
        if (program.link().isOn())
            return;
        const LinkSettings& link = program.records().link;
        if (!link.LinkSettingsSet)
            mnuRFLinkProperties_Click(program);
        // Without confirmed settings (password refused, or no answer to be had) there is nothing to
        // listen with.
        if (!link.LinkSettingsSet)
            return;
        ConnectAccessPoint(program);
    });
}

void mnuRFLinkProperties_Click(Program& program)
{
    guarded(Window, QStringLiteral("mnuRFLinkProperties_Click"), [&program] {
        if (!passwordPrompt(program, program.records().atf.PasswordClient == 1))
            return;
        LinkSettings& link = program.records().link;
        if (!link.LinkSettingsSet)
            LogErrorIf(ReadWinsockIniProperty(link, program.files()));
        const int notedPort = link.LocalPort;
        const int notedQuantity = link.ClientQty;
        if (!editLinkSettings(program))
            return;
        if (program.link().isOn())
            applyToRunningLink(program, notedPort, notedQuantity);
        LogErrorIf(SaveWinsockIniProperty(link, program.files()));
        link.LinkSettingsSet = true;
    });
}
