/*
 * Passes one registry through every group's function, so a new group needs its own call here.
 */
#include "app/ui/DialogWindows.h"

void registerDialogWindows(WidgetDialogs& dialogs)
{
    registerLinkWindows(dialogs);
    registerPreferenceWindows(dialogs);
    registerReadingWindows(dialogs);
    registerDataLinkWindows(dialogs);
    registerRecordWindows(dialogs);
    registerTemplateWindows(dialogs);
    registerExportWindows(dialogs);
}
