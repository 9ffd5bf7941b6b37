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

bool ShowRFReadingSettings(Program& program)
{
    RFReadingDialog dialog(program.records().rf, program.files(), program.dialogs());
    dialog.Form_Load(program.mainWindow().isVisible(Button::Setting));
    const bool accepted = program.dialogs().exec(dialog);
    if (dialog.stored() && dialog.countReset())
        Q_EMIT program.readingEvents().countReset();
    return accepted && dialog.stored();
}
