/*
 * Loads the file properties model and shows it as a dialog, doing nothing while templateViewable()
 * says no.
 */
#include "app/DesktopCommands.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "template/AtfFileProperties.h"

void mnuHelpAboutATF_Click()
{
    guarded(QStringLiteral("mdiMain"), QStringLiteral("mnuHelpAboutATF_Click"), [] {
        if (!templateViewable())
            return;
        AtfFileProperties viewer;
        viewer.Form_Load();
        dialogs().exec(viewer);
    });
}
