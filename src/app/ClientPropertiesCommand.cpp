/*
 * Loads the client properties dialog from the program's link for one slot, then runs it through
 * the program's dialogs, all inside guarded.
 */
#include "app/ClientPropertiesCommand.h"

#include "app/Program.h"
#include "link/ClientPropertiesDialog.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"

void ShowClientProperties(Program& program, int slot)
{
    guarded(QStringLiteral("mdiMain"), QStringLiteral("tlbRFLink_ButtonClick"), [&program, slot] {
        ClientPropertiesDialog dialog;
        dialog.Form_Load(program.link(), slot);
        program.dialogs().exec(dialog);
    });
}
