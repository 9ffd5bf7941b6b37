#include "app/ClientPropertiesCommand.h"

#include "app/Program.h"
#include "link/ClientPropertiesDialog.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"

void ShowClientProperties(int slot)
{
    guarded(QStringLiteral("mdiMain"), QStringLiteral("tlbRFLink_ButtonClick"), [slot] {
        ClientPropertiesDialog dialog;
        dialog.Form_Load(Program::running().link(), slot);
        dialogs().exec(dialog);
    });
}
