#include "app/RFReadingCommands.h"

#include "app/MainWindowState.h"
#include "app/Program.h"
#include "reading/RFReadingDialog.h"
#include "shell/Dialogs.h"

bool ShowRFReadingSettings()
{
    RFReadingDialog dialog;
    dialog.Form_Load(Program::running().mainWindow().isVisible(Button::Setting));
    const bool accepted = dialogs().exec(dialog);
    return accepted && dialog.stored();
}
