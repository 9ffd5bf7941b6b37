/*
 * Runs the received-data commands: creating or opening the file passes a returned failure to the
 * error log, and the settings dialog reports whether new settings took effect.
 */
#include "app/RFReadingCommands.h"

#include "app/MainWindowState.h"
#include "app/Program.h"
#include "reading/RFReadingDialog.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "shell/ErrorLog.h"
#include "shell/RuntimeFiles.h"
#include "shell/Dialogs.h"
#include "template/Records.h"

void CreateRFReadingFile(RFReadingFile& file)
{
    if (const std::optional<Failure> failure = file.create())
        LogError(QStringLiteral("FileIO"), QStringLiteral("CreateRFReadingFile"), failure->number(),
                 failure->description());
}

void OpenRFReadingFileForAppend(RFReadingFile& file)
{
    if (const std::optional<Failure> failure = file.openForAppend())
        LogError(QStringLiteral("mdiMain"), QStringLiteral("tlbCmdBtn_ButtonClick"), failure->number(),
                 failure->description());
}

bool ShowRFReadingSettings()
{
    RFReadingDialog dialog(records().rf, runtimeFiles(), dialogs());
    // The dialog gets its Cancel offer from the visibility of the "Setting" button, so it must be
    // loaded before it is run.
    dialog.Form_Load(Program::running().mainWindow().isVisible(Button::Setting));
    const bool accepted = dialogs().exec(dialog);
    // A count reset is announced only once the settings are stored.
    if (dialog.stored() && dialog.countReset())
        Q_EMIT Program::running().readingEvents().countReset();
    return accepted && dialog.stored();
}
