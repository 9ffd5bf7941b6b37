#include "app/RFReadingCommands.h"

#include "app/Program.h"
#include "reading/RFReadingDialog.h"
#include "reading/RFReadingEvents.h"
#include "shell/Dialogs.h"
#include "app/MainWindowState.h"

bool ShowRFReadingSettings()
{
    RFReadingDialog dialog;
    dialog.Form_Load(mainWindow().isVisible(QStringLiteral("Setting")));
    const bool accepted = dialogs().exec(dialog);
    if (dialog.stored() && dialog.countReset())
        Q_EMIT Program::current()->readingEvents().countReset();
    return accepted && dialog.stored();
}
