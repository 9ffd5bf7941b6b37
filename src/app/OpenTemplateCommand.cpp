#include "app/OpenTemplateCommand.h"

#include "app/DatabaseConnection.h"
#include "app/RFReadingCommands.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "app/Program.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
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
        Program::current()->readingEvents().setStopped(false);
        MainWindowState& w = mainWindow();
        for (const char* name : {"mnuFileOpenATF", "mnuFileExit", "mnuRFLink", "mnuRFLinkConnect",
                                 "mnuRFLinkDisconnect", "mnuRFLinkProperties", "mnuHelpAbout"})
            w.menu(QString::fromLatin1(name)).enabled = true;
        for (const char* name : {"mnuFileClose", "mnuFileConvertData", "mnuFileDataLink", "mnuFileSaveAs",
                                 "mnuFilePrint", "mnuFilePreferences", "mnuHelpAboutATF"})
            w.menu(QString::fromLatin1(name)).enabled = false;
        for (int i = 1; i <= LookupCount; ++i) {
            MainWindowState::Command& entry = w.menu(QStringLiteral("mnuFileConvertDB%1").arg(i));
            entry.checked = false;
            entry.enabled = false;
            w.buttonMenu(QStringLiteral("Convert"), QStringLiteral("ConvertDB%1").arg(i)).enabled = false;
        }
        for (const char* key : {"OpenFile", "Bar1", "Bar2"})
            w.button(QString::fromLatin1(key)).visible = true;
        w.button(QStringLiteral("ConnectRF")).visible = !w.terminalToolbarVisible;
        w.button(QStringLiteral("DisconnectRF")).visible = w.terminalToolbarVisible;
        for (const char* key : {"Convert", "DataLink", "Bar3", "SaveAs", "Print", "Bar4", "Add", "Edit", "Delete",
                                "Find", "Sort", "Bar5", "Setting", "Start", "Stop", "Bar6"})
            w.button(QString::fromLatin1(key)).visible = false;
        w.notify();
    } catch (const Failure& failure) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("initialMenuToolbar"), failure.number(), failure.description());
    }
}

namespace {

bool openTemplateCommand()
{
    const AtfProperty& a = atf();
    if (templateLoaded())
        return false; // a template must be closed before another is opened

    const QString loaded = OpenATF(commandLineTemplatePath());
    if (loaded.isEmpty())
        return false;

    // Menu captions would take a single "&" as an access key.
    QString name = loaded;
    const qsizetype amp = name.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        name.insert(amp, QLatin1Char('&'));

    MainWindowState& w = mainWindow();
    w.menu(QStringLiteral("mnuFileOpenATF")).enabled = false;
    w.menu(QStringLiteral("mnuFileOpenDatabase")).enabled = false;
    QString shown = name;
    if (!commandLineTemplatePath().isEmpty()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            shown = name.left(dot);
    }
    w.menu(QStringLiteral("mnuFileClose")).caption = RT(85) + shown;
    w.menu(QStringLiteral("mnuFileClose")).enabled = true;
    w.menu(QStringLiteral("mnuFilePreferences")).enabled = true;
    w.button(QStringLiteral("OpenFile")).visible = false;
    w.button(QStringLiteral("Bar1")).visible = false;

    if (a.LookupQuantity >= 1) {
        w.menu(QStringLiteral("mnuFileOpenDatabase")).caption = RT(82);
        w.menu(QStringLiteral("mnuFileConvertData")).enabled = true;
        w.menu(QStringLiteral("mnuFileDataLink")).enabled = true;
        w.buttonMenu(QStringLiteral("OpenFile"), QStringLiteral("Database")).caption = RT(103);
        for (const char* key : {"Convert", "DataLink", "Bar3"})
            w.button(QString::fromLatin1(key)).visible = true;
        for (int i = 1; i <= LookupCount; ++i) {
            if (a.LookupExists[i]) {
                w.menu(QStringLiteral("mnuFileConvertDB%1").arg(i)).enabled = true;
                w.buttonMenu(QStringLiteral("Convert"), QStringLiteral("ConvertDB%1").arg(i)).enabled = true;
            }
        }
        if (!a.RFReadingForm)
            removeIfExists(runtimeFiles().rfreadingIni);
    } else {
        // No lookup file: the template only writes RF readings.
        w.menu(QStringLiteral("mnuHelpAboutATF")).enabled = true;
        w.menu(QStringLiteral("mnuFilePreferences")).enabled = true;
        w.menu(QStringLiteral("mnuFileOpenDatabase")).caption = RT(83);
        w.buttonMenu(QStringLiteral("OpenFile"), QStringLiteral("Database")).caption = RT(104);
        removeIfExists(runtimeFiles().dbfIni);
        if (!DatabaseFile::remove(runtimeFiles().dbfMdb))
            throw Failure(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: %1").arg(runtimeFiles().dbfMdb));
    }
    w.notify();

    if (a.RFReadingForm) {
        ReadRFReadingIniProperty();
        while (rfReading().FileName.isEmpty()) {
            // Without a received-data file the template cannot be served; a dialog that was
            // cancelled (or cannot be answered) ends the opening instead of asking forever.
            if (!ShowRFReadingSettings() && rfReading().FileName.isEmpty()) {
                resetTemplateRecords();
                initialMenuToolbar();
                return false;
            }
        }
        FollowReadingFolder(true);
        CreateRFReadingFile(Program::current()->readingFile());
        for (const char* key : {"Setting", "Stop", "Bar6"})
            w.button(QString::fromLatin1(key)).visible = true;
        w.notify();
    }

    records().DatabaseOpen = false;
    rfManager().load();
    return true;
}

} // namespace

bool mnuFileOpenATF_Click()
{
    try {
        return openTemplateCommand();
    } catch (const Failure& failure) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("mnuFileOpenATF_Click"), failure.number(), failure.description());
    }
}
