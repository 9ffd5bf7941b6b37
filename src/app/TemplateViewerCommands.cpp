/*
 * Runs a template properties dialog when templateViewable accepts the current template, calling
 * Form_Load on the model before the dialog shows it.
 */
#include "app/DesktopCommands.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "template/AtfFileProperties.h"
#include "template/Records.h"

void mnuHelpAboutATF_Click()
{
    guarded(QStringLiteral("mdiMain"), QStringLiteral("mnuHelpAboutATF_Click"), [] {
        if (!templateViewable(atf()))
            return;
        AtfFileProperties viewer(records(), dialogs());
        viewer.Form_Load();
        dialogs().exec(viewer);
    });
}
