#include "app/DesktopCommands.h"

#include "app/Program.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "template/AtfFileProperties.h"

void mnuHelpAboutATF_Click(Program& program)
{
    guarded(QStringLiteral("mdiMain"), QStringLiteral("mnuHelpAboutATF_Click"), [&program] {
        if (!templateViewable())
            return;
        AtfFileProperties viewer;
        viewer.Form_Load();
        program.dialogs().exec(viewer);
    });
}
