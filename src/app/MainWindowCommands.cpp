/*
 * Routes clicks on the main window's menus and toolbar to the commands that carry them out. Button
 * clicks pass through runButton, which first asks for a password where one is set, brings up the
 * matching tab of the manager window and holds the refresh timer while a record command runs. Menu
 * clicks and the toolbar's drop-down entries go straight to their command. After a command
 * returns, the main window is notified so that it shows the changed state. Both ways to exit meet
 * in endProgram, which does its work once.
 */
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

// The record commands, which work on the table shown in the manager window. runButton asks twice:
// before the command to prepare the table and stop the timer, and afterwards to start the timer
// again.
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
void settingCommand()
{
    // The path has to be taken before the settings window runs, because the comparison below needs
    // the old value.
    const QString before = RFReadingFilePath(records().rf);
    ShowRFReadingSettings();
    if (RFReadingFilePath(records().rf) != before) {
        RFReadingFile& file = Program::running().readingFile();
        // The old file is closed first, since the same RFReadingFile object is then opened on the
        // new path.
        file.close();
        CreateRFReadingFile(file);
    }
}

void convertCommand()
{
    // Zero means that no Convert entry is enabled, and the click then does nothing.
    if (const int lookup = lowestConvertibleLookup())
        mnuFileConvertDB_Click(lookup);
}

void runButton(Button key)
{
    MainWindowState& w = Program::running().mainWindow();
    ManagerWindowState& manager = Program::running().managerWindow();
    if (isDataButton(key)) {
        // A refused password leaves here, before the tab, the current lookup or the timer is
        // changed.
        if (!passwordPrompt(atf().PasswordDataEditing == 1))
            return;
        manager.StartSSTable(0);
        // The list counts from 0 and the lookups from 1, so the second list entry, index 1, makes
        // CurrentLookup 2.
        records().CurrentLookup = manager.data().listIndex + 1;
        // No refresh may requery the table under an open record dialog.
        w.tmrRFManager.stop();
    } else if (isReadingButton(key)) {
        // Only Setting is behind the received-data password; Start and Stop go on without asking.
        if (key == Button::Setting && !passwordPrompt(atf().PasswordRFReading == 1))
            return;
        manager.StartSSTable(1);
    }

    switch (key) {
    case Button::OpenFile:
        mnuFileOpenATF_Click();
        break;
    case Button::ConnectRF:
        mnuRFLinkConnect_Click();
        break;
    case Button::DisconnectRF:
        mnuRFLinkDisconnect_Click();
        break;
    case Button::Convert:
        convertCommand();
        break;
    case Button::DataLink:
        mnuFileDataLink_Click();
        break;
    case Button::SaveAs:
        mnuFileSaveAs_Click();
        break;
    case Button::Print:
        mnuFilePrint_Click();
        break;
    case Button::Add:
        tlbCmdBtn_Add();
        break;
    case Button::Edit:
        tlbCmdBtn_Edit();
        break;
    case Button::Delete:
        tlbCmdBtn_Delete();
        break;
    case Button::Find:
        tlbCmdBtn_Find();
        break;
    case Button::Sort:
        tlbCmdBtn_Sort();
        break;
    case Button::Setting:
        settingCommand();
        break;
    case Button::Start:
        tlbCmdBtn_Start();
        break;
    case Button::Stop:
        tlbCmdBtn_Stop();
        break;
    case Button::Exit:
        endProgram();
        break;
    // These keys have no command. They are listed instead of using a default, so that a compiler
    // that checks enum switches can point out a new key without a case.
    case Button::Bar1:
    case Button::Bar2:
    case Button::Bar3:
    case Button::Bar4:
    case Button::Bar5:
    case Button::Bar6:
        break;
    }

    // This is reached after the command has returned, so the timer stopped above runs again even
    // when the user cancelled the dialog.
    if (isDataButton(key)) {
        // The table is shown again half a second after the dialog, then every five seconds.
        w.tmrRFManager.setInterval(ViewRefresh::DelayMs);
        w.tmrRFManager.start();
    }
    w.notify();
}

} // namespace

// Goes by the state of the menu entries, not by the tables: with entry 1 disabled and entries 2
// and 3 enabled the result is 2. The toolbar's Convert button thus takes the lookups in ascending
// order.
int lowestConvertibleLookup()
{
    for (int i = 1; i <= TemplateLayout::LookupCount; ++i) {
        if (Program::running().mainWindow().isEnabled(convertMenu(i)))
            return i;
    }
    return 0;
}

void tlbCmdBtn_ButtonClick(Button key)
{
    // The key's name is part of the procedure name given to guarded, so a reported failure tells
    // which button was clicked.
    guarded(Main, QStringLiteral("tlbCmdBtn_ButtonClick (") + keyName(key) + QLatin1Char(')'),
            [key] { runButton(key); });
}

void tlbCmdBtn_ButtonMenuClick(ButtonEntry key)
{
    guarded(Main, QStringLiteral("tlbCmdBtn_ButtonMenuClick (") + keyName(key) + QLatin1Char(')'), [key] {
        switch (key) {
        case ButtonEntry::ATF:
            mnuFileOpenATF_Click();
            break;
        case ButtonEntry::Database:
            mnuFileOpenDatabase_Click();
            break;
        case ButtonEntry::ConvertDB1:
        case ButtonEntry::ConvertDB2:
        case ButtonEntry::ConvertDB3:
            // Turns the key into a lookup number: ConvertDB1 gives 1 and ConvertDB3 gives 3. The
            // three enum values must stay consecutive and in this order.
            mnuFileConvertDB_Click(int(key) - int(ButtonEntry::ConvertDB1) + 1);
            break;
        }
        Program::running().mainWindow().notify();
    });
}

// Adds no guard of its own, unlike the two toolbar handlers, so a menu command has to handle its
// own failures, as mnuFileOpenDatabase_Click and mnuFileDataLink_Click do.
void menuClick(Menu name)
{
    switch (name) {
    case Menu::mnuFileOpenATF:
        mnuFileOpenATF_Click();
        break;
    case Menu::mnuFileOpenDatabase:
        mnuFileOpenDatabase_Click();
        break;
    case Menu::mnuFileClose:
        mnuFileClose_Click();
        break;
    case Menu::mnuFileConvertDB1:
    case Menu::mnuFileConvertDB2:
    case Menu::mnuFileConvertDB3:
        // The same arithmetic as for the toolbar entries, so the three menu values must be
        // consecutive too.
        mnuFileConvertDB_Click(int(name) - int(Menu::mnuFileConvertDB1) + 1);
        break;
    case Menu::mnuFileDataLink:
        mnuFileDataLink_Click();
        break;
    case Menu::mnuFileSaveAs:
        mnuFileSaveAs_Click();
        break;
    case Menu::mnuFilePrint:
        mnuFilePrint_Click();
        break;
    case Menu::mnuFilePreferences:
        mnuFilePreferences_Click();
        break;
    case Menu::mnuFileExit:
        endProgram();
        break;
    case Menu::mnuRFLinkConnect:
        mnuRFLinkConnect_Click();
        break;
    case Menu::mnuRFLinkDisconnect:
        mnuRFLinkDisconnect_Click();
        break;
    case Menu::mnuRFLinkProperties:
        mnuRFLinkProperties_Click();
        break;
    case Menu::mnuHelpAboutATF:
        mnuHelpAboutATF_Click();
        break;
    case Menu::mnuHelpAbout:
        mnuHelpAbout_Click();
        break;
    // These entries have no command of their own; a click on them only leads to the notification
    // below.
    case Menu::mnuFile:
    case Menu::mnuFileConvertData:
    case Menu::mnuRFLink:
    case Menu::mnuHelp:
        break;
    }
    Program::running().mainWindow().notify();
}

void mnuHelpAbout_Click()
{
    AboutDialog about;
    dialogs().exec(about);
}

// Can be called from the menu, the toolbar or again during the exit itself; only the first call
// has an effect.
void endProgram()
{
    MainWindowState& w = Program::running().mainWindow();
    if (w.exited)
        return;
    // Set before the exit work, so that a second request arriving meanwhile returns at the test
    // above. The signal comes last, when mnuFileExit_Click has finished.
    w.exited = true;
    mnuFileExit_Click();
    Q_EMIT w.exitRequested();
}
