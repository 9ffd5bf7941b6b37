#include "app/DesktopCommands.h"

#include "app/Program.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "template/AtfFileProperties.h"
#include "template/Records.h"

void mnuHelpAboutATF_Click(Program& program)
{
    guarded(QStringLiteral("mdiMain"), QStringLiteral("mnuHelpAboutATF_Click"), [&program] {
        if (!templateViewable(program.records().atf))
            return;
        AtfFileProperties viewer(program.records(), program.dialogs());
        viewer.Form_Load();
        program.dialogs().exec(viewer);
    });
}
