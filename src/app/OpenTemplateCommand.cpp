#include "app/OpenTemplateCommand.h"

#include "app/DatabaseConnection.h"
#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "app/RFReadingCommands.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "app/Program.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/FileIO.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/OpenTemplate.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"
#include "template/TemplateLayout.h"

#include <QFile>

using namespace TemplateLayout;

namespace {

// QFile::remove also returns false for a path that is not there, so existence is tested first: a
// missing file counts as done, and a file that cannot be deleted throws.
void removeIfExists(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        throw Failure(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: %1").arg(path));
}

} // namespace

void initialMenuToolbar()
{
    try {
        // Readings are taken again; "Start" and "Stop" show only once an RF reading template is there.
        Program::running().readingEvents().setStopped(false);
        MainWindowState& w = Program::running().mainWindow();
        for (Menu name : {Menu::mnuFileOpenATF, Menu::mnuFileExit, Menu::mnuRFLink, Menu::mnuRFLinkConnect,
                          Menu::mnuRFLinkDisconnect, Menu::mnuRFLinkProperties, Menu::mnuHelpAbout})
            w.menu(name).enabled = true;
        for (Menu name : {Menu::mnuFileClose, Menu::mnuFileConvertData, Menu::mnuFileDataLink, Menu::mnuFileSaveAs,
                          Menu::mnuFilePrint, Menu::mnuFilePreferences, Menu::mnuHelpAboutATF})
            w.menu(name).enabled = false;
        for (int i = 1; i <= LookupCount; ++i) {
            MainWindowState::Command& entry = w.menu(convertMenu(i));
            entry.checked = false;
            entry.enabled = false;
            w.buttonMenu(convertEntry(i)).enabled = false;
        }
        for (Button key : {Button::OpenFile, Button::Bar1, Button::Bar2})
            w.button(key).visible = true;
        w.button(Button::ConnectRF).visible = !w.terminalToolbarVisible;
        w.button(Button::DisconnectRF).visible = w.terminalToolbarVisible;
        for (Button key : {Button::Convert, Button::DataLink, Button::Bar3, Button::SaveAs, Button::Print, Button::Bar4,
                           Button::Add, Button::Edit, Button::Delete, Button::Find, Button::Sort, Button::Bar5,
                           Button::Setting, Button::Start, Button::Stop, Button::Bar6})
            w.button(key).visible = false;
        w.notify();
    } catch (const Failure& failure) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("initialMenuToolbar"), failure.number(),
                 failure.description());
    }
}

QString openTemplateFile(const QString& path)
{
    QString reportedName = path;
    QString filePath = path;
    if (path.isEmpty()) {
        QString filter = TemplateFileFilter;
        reportedName = OpenDialog(dialogs(), runtimeFiles(), RT(128), filter);
        if (reportedName.isEmpty())
            return QString();
        filePath = filter;
    }
    const TemplateLoad load = OpenATF(records(), runtimeFiles(), filePath, reportedName);
    const BlockTrouble& trouble = load.trouble;
    if (load.failed())
        LogError(trouble.module, trouble.procedure, trouble.number, trouble.description);
    if (!trouble.warning.isEmpty())
        dialogs().warning(RT(128), trouble.warning);
    return load.loaded;
}

namespace {

bool openTemplateCommand()
{
    const AtfProperty& a = atf();
    if (templateLoaded(atf()))
        return false; // a template must be closed before another is opened

    const QString loaded = openTemplateFile(commandLineTemplatePath());
    if (loaded.isEmpty())
        return false;

    // Menu captions would take a single "&" as an access key.
    QString name = loaded;
    const qsizetype amp = name.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        name.insert(amp, QLatin1Char('&'));

    MainWindowState& w = Program::running().mainWindow();
    w.menu(Menu::mnuFileOpenATF).enabled = false;
    w.menu(Menu::mnuFileOpenDatabase).enabled = false;
    QString shown = name;
    if (!commandLineTemplatePath().isEmpty()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            shown = name.left(dot);
    }
    w.menu(Menu::mnuFileClose).caption = RT(85) + shown;
    w.menu(Menu::mnuFileClose).enabled = true;
    w.menu(Menu::mnuFilePreferences).enabled = true;
    w.button(Button::OpenFile).visible = false;
    w.button(Button::Bar1).visible = false;

    if (a.LookupQuantity >= 1) {
        w.menu(Menu::mnuFileOpenDatabase).caption = RT(82);
        w.menu(Menu::mnuFileConvertData).enabled = true;
        w.menu(Menu::mnuFileDataLink).enabled = true;
        w.buttonMenu(ButtonEntry::Database).caption = RT(103);
        for (Button key : {Button::Convert, Button::DataLink, Button::Bar3})
            w.button(key).visible = true;
        for (int i = 1; i <= LookupCount; ++i) {
            if (a.LookupExists[i]) {
                w.menu(convertMenu(i)).enabled = true;
                w.buttonMenu(convertEntry(i)).enabled = true;
            }
        }
        if (!a.RFReadingForm)
            removeIfExists(runtimeFiles().rfreadingIni);
    } else {
        // No lookup file: the template only writes RF readings.
        w.menu(Menu::mnuHelpAboutATF).enabled = true;
        w.menu(Menu::mnuFilePreferences).enabled = true;
        w.menu(Menu::mnuFileOpenDatabase).caption = RT(83);
        w.buttonMenu(ButtonEntry::Database).caption = RT(104);
        removeIfExists(runtimeFiles().dbfIni);
        if (!DatabaseFile::remove(runtimeFiles().dbfMdb))
            throw Failure(ErrorNumber::PermissionDenied,
                          QStringLiteral("Permission denied: %1").arg(runtimeFiles().dbfMdb));
    }
    w.notify();

    if (a.RFReadingForm) {
        LogErrorIf(ReadRFReadingIniProperty(records().rf, runtimeFiles()));
        while (records().rf.FileName.isEmpty()) {
            // Without a received-data file the template cannot be served; a dialog that was
            // cancelled (or cannot be answered) ends the opening instead of asking forever.
            if (!ShowRFReadingSettings() && records().rf.FileName.isEmpty()) {
                resetTemplateRecords(records(), runtimeFiles());
                initialMenuToolbar();
                return false;
            }
        }
        FollowReadingFolder(true);
        CreateRFReadingFile(Program::running().readingFile());
        for (Button key : {Button::Setting, Button::Stop, Button::Bar6})
            w.button(key).visible = true;
        w.notify();
    }

    records().DatabaseOpen = false;
    Program::running().managerWindow().load();
    return true;
}

} // namespace

bool mnuFileOpenATF_Click()
{
    try {
        return openTemplateCommand();
    } catch (const Failure& failure) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("mnuFileOpenATF_Click"), failure.number(),
                 failure.description());
    }
}
