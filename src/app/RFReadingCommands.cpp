#include "app/RFReadingCommands.h"

#include "reading/RFReadingDialog.h"
#include "shell/Dialogs.h"
#include "app/MainWindowState.h"

bool ShowRFReadingSettings()
{
    RFReadingDialog dialog;
    dialog.Form_Load(mainWindow().isVisible(Button::Setting));
    const bool accepted = dialogs().exec(dialog);
    return accepted && dialog.stored();
}
