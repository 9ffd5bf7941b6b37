#include "app/MainWindowCommands.h"

#include "app/ConvertTextCommand.h"
#include "app/DatabaseConnection.h"
#include "app/DesktopCommands.h"
#include "app/LinkCommands.h"
#include "app/MainWindowState.h"
#include "app/ManagerWindowState.h"
#include "app/OpenTemplateCommand.h"
#include "app/Program.h"
#include "app/ProgramMain.h"
#include "app/RFReadingCommands.h"
#include "app/SaveDatabaseAsCommand.h"
#include "database/RFManager.h"
#include "app/Program.h"
#include "reading/RFReadingFile.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "template/Records.h"
#include "template/TemplateLayout.h"

namespace {

const QString Main = QStringLiteral("mdiMain");

bool isDataButton(Button key)
{
    return key == Button::Add || key == Button::Edit || key == Button::Delete || key == Button::Find
        || key == Button::Sort;
}

bool isReadingButton(Button key)
{
    return key == Button::Setting || key == Button::Start || key == Button::Stop;
}

// "Setting": a changed received-data path closes the old file and opens the new one.
void settingCommand(Program& program)
{
    const QString before = RFReadingFilePath(program.records().rf);
    ShowRFReadingSettings(program);
    if (RFReadingFilePath(program.records().rf) != before) {
        RFReadingFile& file = program.readingFile();
        file.close();
        CreateRFReadingFile(file);
    }
}

void convertCommand(Program& program)
{
    if (const int lookup = lowestConvertibleLookup(program.mainWindow()))
        mnuFileConvertDB_Click(program, lookup);
}

void runButton(Program& program, Button key)
{
    MainWindowState& w = program.mainWindow();
    ManagerWindowState& manager = program.managerWindow();
    Records& records = program.records();
    if (isDataButton(key)) {
        if (!passwordPrompt(program, records.atf.PasswordDataEditing == 1))
            return;
        manager.StartSSTable(0);
        records.CurrentLookup = manager.data().listIndex + 1;
        // No refresh may requery the table under an open record dialog.
        w.tmrRFManager.stop();
    } else if (isReadingButton(key)) {
        if (key == Button::Setting && !passwordPrompt(program, records.atf.PasswordRFReading == 1))
            return;
        manager.StartSSTable(1);
    }

    switch (key) {
    case Button::OpenFile:
        mnuFileOpenATF_Click(program);
        break;
    case Button::ConnectRF:
        mnuRFLinkConnect_Click(program);
        break;
    case Button::DisconnectRF:
        mnuRFLinkDisconnect_Click(program);
        break;
    case Button::Convert:
        convertCommand(program);
        break;
    case Button::DataLink:
        mnuFileDataLink_Click(program);
        break;
    case Button::SaveAs:
        mnuFileSaveAs_Click(program);
        break;
    case Button::Print:
        mnuFilePrint_Click(program);
        break;
    case Button::Add:
        tlbCmdBtn_Add(program);
        break;
    case Button::Edit:
        tlbCmdBtn_Edit(program);
        break;
    case Button::Delete:
        tlbCmdBtn_Delete(program);
        break;
    case Button::Find:
        tlbCmdBtn_Find(program);
        break;
    case Button::Sort:
        tlbCmdBtn_Sort(program);
        break;
    case Button::Setting:
        settingCommand(program);
        break;
    case Button::Start:
        tlbCmdBtn_Start(program);
        break;
    case Button::Stop:
        tlbCmdBtn_Stop(program);
        break;
    case Button::Exit:
        endProgram(program);
        break;
    case Button::Bar1:
    case Button::Bar2:
    case Button::Bar3:
    case Button::Bar4:
    case Button::Bar5:
    case Button::Bar6:
        break;
    }

    if (isDataButton(key)) {
        // The table is shown again half a second after the dialog, then every five seconds.
        w.tmrRFManager.setInterval(ViewRefresh::DelayMs);
        w.tmrRFManager.start();
    }
    w.notify();
}

} // namespace

int lowestConvertibleLookup(const MainWindowState& window)
{
    for (int i = 1; i <= TemplateLayout::LookupCount; ++i) {
        if (window.isEnabled(convertMenu(i)))
            return i;
    }
    return 0;
}

void tlbCmdBtn_ButtonClick(Program& program, Button key)
{
    guarded(Main, QStringLiteral("tlbCmdBtn_ButtonClick (") + keyName(key) + QLatin1Char(')'),
            [&program, key] { runButton(program, key); });
}

void tlbCmdBtn_ButtonMenuClick(Program& program, ButtonEntry key)
{
    guarded(Main, QStringLiteral("tlbCmdBtn_ButtonMenuClick (") + keyName(key) + QLatin1Char(')'), [&program, key] {
        switch (key) {
        case ButtonEntry::ATF:
            mnuFileOpenATF_Click(program);
            break;
        case ButtonEntry::Database:
            mnuFileOpenDatabase_Click(program);
            break;
        case ButtonEntry::ConvertDB1:
        case ButtonEntry::ConvertDB2:
        case ButtonEntry::ConvertDB3:
            mnuFileConvertDB_Click(program, int(key) - int(ButtonEntry::ConvertDB1) + 1);
            break;
        }
        program.mainWindow().notify();
    });
}

void menuClick(Program& program, Menu name)
{
    switch (name) {
    case Menu::mnuFileOpenATF:
        mnuFileOpenATF_Click(program);
        break;
    case Menu::mnuFileOpenDatabase:
        mnuFileOpenDatabase_Click(program);
        break;
    case Menu::mnuFileClose:
        mnuFileClose_Click(program);
        break;
    case Menu::mnuFileConvertDB1:
    case Menu::mnuFileConvertDB2:
    case Menu::mnuFileConvertDB3:
        mnuFileConvertDB_Click(program, int(name) - int(Menu::mnuFileConvertDB1) + 1);
        break;
    case Menu::mnuFileDataLink:
        mnuFileDataLink_Click(program);
        break;
    case Menu::mnuFileSaveAs:
        mnuFileSaveAs_Click(program);
        break;
    case Menu::mnuFilePrint:
        mnuFilePrint_Click(program);
        break;
    case Menu::mnuFilePreferences:
        mnuFilePreferences_Click(program);
        break;
    case Menu::mnuFileExit:
        endProgram(program);
        break;
    case Menu::mnuRFLinkConnect:
        mnuRFLinkConnect_Click(program);
        break;
    case Menu::mnuRFLinkDisconnect:
        mnuRFLinkDisconnect_Click(program);
        break;
    case Menu::mnuRFLinkProperties:
        mnuRFLinkProperties_Click(program);
        break;
    case Menu::mnuHelpAboutATF:
        mnuHelpAboutATF_Click(program);
        break;
    case Menu::mnuHelpAbout:
        mnuHelpAbout_Click(program);
        break;
    case Menu::mnuFile:
    case Menu::mnuFileConvertData:
    case Menu::mnuRFLink:
    case Menu::mnuHelp:
        break;
    }
    program.mainWindow().notify();
}

void mnuHelpAbout_Click(Program& program)
{
    AboutDialog about;
    program.dialogs().exec(about);
}

void endProgram(Program& program)
{
    MainWindowState& w = program.mainWindow();
    if (w.exited)
        return;
    w.exited = true;
    mnuFileExit_Click(program);
    Q_EMIT w.exitRequested();
}
