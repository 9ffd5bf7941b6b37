#include "app/MainWindowCommands.h"

#include "app/ConvertTextCommand.h"
#include "app/DatabaseConnection.h"
#include "app/DesktopCommands.h"
#include "app/LinkCommands.h"
#include "app/MainWindowState.h"
#include "app/OpenTemplateCommand.h"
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

const QStringList DataButtons = {QStringLiteral("Add"), QStringLiteral("Edit"), QStringLiteral("Delete"),
                                 QStringLiteral("Find"), QStringLiteral("Sort")};
const QStringList ReadingButtons = {QStringLiteral("Setting"), QStringLiteral("Start"), QStringLiteral("Stop")};

// "Setting": a changed received-data path closes the old file and opens the new one.
void settingCommand()
{
    const QString before = RFReadingFilePath();
    ShowRFReadingSettings();
    if (RFReadingFilePath() != before) {
        RFReadingFile& file = Program::current()->readingFile();
        file.close();
        CreateRFReadingFile(file);
    }
}

void convertCommand()
{
    if (const int lookup = lowestConvertibleLookup())
        mnuFileConvertDB_Click(lookup);
}

void runButton(const QString& key)
{
    MainWindowState& w = mainWindow();
    RFManager& manager = rfManager();
    if (DataButtons.contains(key)) {
        if (!passwordPrompt(atf().PasswordDataEditing == 1))
            return;
        manager.StartSSTable(0);
        records().CurrentLookup = manager.listIndex + 1;
        // No refresh may requery the table under an open record dialog.
        w.tmrRFManager.stop();
    } else if (ReadingButtons.contains(key)) {
        if (key == QLatin1String("Setting") && !passwordPrompt(atf().PasswordRFReading == 1))
            return;
        manager.StartSSTable(1);
    }

    if (key == QLatin1String("OpenFile"))
        mnuFileOpenATF_Click();
    else if (key == QLatin1String("ConnectRF"))
        mnuRFLinkConnect_Click();
    else if (key == QLatin1String("DisconnectRF"))
        mnuRFLinkDisconnect_Click();
    else if (key == QLatin1String("Convert"))
        convertCommand();
    else if (key == QLatin1String("DataLink"))
        mnuFileDataLink_Click();
    else if (key == QLatin1String("SaveAs"))
        mnuFileSaveAs_Click();
    else if (key == QLatin1String("Print"))
        mnuFilePrint_Click();
    else if (key == QLatin1String("Add"))
        tlbCmdBtn_Add();
    else if (key == QLatin1String("Edit"))
        tlbCmdBtn_Edit();
    else if (key == QLatin1String("Delete"))
        tlbCmdBtn_Delete();
    else if (key == QLatin1String("Find"))
        tlbCmdBtn_Find();
    else if (key == QLatin1String("Sort"))
        tlbCmdBtn_Sort();
    else if (key == QLatin1String("Setting"))
        settingCommand();
    else if (key == QLatin1String("Start"))
        tlbCmdBtn_Start();
    else if (key == QLatin1String("Stop"))
        tlbCmdBtn_Stop();
    else if (key == QLatin1String("Exit"))
        endProgram();

    if (DataButtons.contains(key)) {
        // The table is shown again half a second after the dialog, then every five seconds.
        w.tmrRFManager.setInterval(ViewRefresh::DelayMs);
        w.tmrRFManager.start();
    }
    w.notify();
}

} // namespace

int lowestConvertibleLookup()
{
    for (int i = 1; i <= TemplateLayout::LookupCount; ++i) {
        if (mainWindow().isEnabled(QStringLiteral("mnuFileConvertDB%1").arg(i)))
            return i;
    }
    return 0;
}

void tlbCmdBtn_ButtonClick(const QString& key)
{
    guarded(Main, QStringLiteral("tlbCmdBtn_ButtonClick (") + key + QLatin1Char(')'), [&key] { runButton(key); });
}

void tlbCmdBtn_ButtonMenuClick(const QString& key)
{
    guarded(Main, QStringLiteral("tlbCmdBtn_ButtonMenuClick (") + key + QLatin1Char(')'), [&key] {
        if (key == QLatin1String("ATF"))
            mnuFileOpenATF_Click();
        else if (key == QLatin1String("Database"))
            mnuFileOpenDatabase_Click();
        else if (key.startsWith(QLatin1String("ConvertDB"))) {
            const int lookup = key.mid(9).toInt();
            if (lookup >= 1 && lookup <= TemplateLayout::LookupCount)
                mnuFileConvertDB_Click(lookup);
        }
        mainWindow().notify();
    });
}

void menuClick(const QString& name)
{
    if (name == QLatin1String("mnuFileOpenATF"))
        mnuFileOpenATF_Click();
    else if (name == QLatin1String("mnuFileOpenDatabase"))
        mnuFileOpenDatabase_Click();
    else if (name == QLatin1String("mnuFileClose"))
        mnuFileClose_Click();
    else if (name.startsWith(QLatin1String("mnuFileConvertDB"))) {
        const int lookup = name.mid(16).toInt();
        if (lookup >= 1 && lookup <= TemplateLayout::LookupCount)
            mnuFileConvertDB_Click(lookup);
    } else if (name == QLatin1String("mnuFileDataLink"))
        mnuFileDataLink_Click();
    else if (name == QLatin1String("mnuFileSaveAs"))
        mnuFileSaveAs_Click();
    else if (name == QLatin1String("mnuFilePrint"))
        mnuFilePrint_Click();
    else if (name == QLatin1String("mnuFilePreferences"))
        mnuFilePreferences_Click();
    else if (name == QLatin1String("mnuFileExit"))
        endProgram();
    else if (name == QLatin1String("mnuRFLinkConnect"))
        mnuRFLinkConnect_Click();
    else if (name == QLatin1String("mnuRFLinkDisconnect"))
        mnuRFLinkDisconnect_Click();
    else if (name == QLatin1String("mnuRFLinkProperties"))
        mnuRFLinkProperties_Click();
    else if (name == QLatin1String("mnuHelpAboutATF"))
        mnuHelpAboutATF_Click();
    else if (name == QLatin1String("mnuHelpAbout"))
        mnuHelpAbout_Click();
    mainWindow().notify();
}

void mnuHelpAbout_Click()
{
    AboutDialog about;
    dialogs().exec(about);
}

void endProgram()
{
    MainWindowState& w = mainWindow();
    if (w.exited)
        return;
    w.exited = true;
    mnuFileExit_Click();
    Q_EMIT w.exitRequested();
}
