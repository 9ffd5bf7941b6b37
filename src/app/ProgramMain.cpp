/*
 * Carries the main window's life from loading to exit: captions, reopening the stored state,
 * saving it, and the Start, Stop and refresh handlers. MDIForm_Load prepares the window and calls
 * ProgramLoading, which checks the settings files against each other before it reconnects the link
 * and the database. SaveAllFileProperties is the other half: it writes a set of files that passes
 * those checks, or removes the main ones so that the next start reopens nothing. The functions
 * work on the running Program's objects and the shared records, so closing and exiting must flush
 * and save before anything is cleared.
 */
#include "app/ProgramMain.h"

#include "app/LinkCommands.h"
#include "app/Program.h"
#include "app/RFReadingCommands.h"

#include "app/DatabaseConnection.h"
#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "database/MapLookupFileSchema.h"
#include "requests/RequestGate.h"
#include "shell/ErrorLog.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "app/OpenTemplateCommand.h"
#include "template/OpenTemplate.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QFile>

namespace {

// Asked for at each call and not kept, so no reference is carried over from one Program to the
// next.
MainWindowState& window()
{
    return Program::running().mainWindow();
}

void setMenuCaption(Menu name, int text)
{
    window().menu(name).caption = RT(text);
}

void setButtonCaption(Button key, int text, bool padded = false)
{
    // Eight spaces go on each side, so a padded caption is sixteen characters longer than its
    // text.
    const QString pad = padded ? QString(8, QLatin1Char(' ')) : QString();
    MainWindowState::Command& button = window().button(key);
    button.caption = pad + RT(text) + pad;
}

bool exists(const QString& path)
{
    return QFile::exists(path);
}

} // namespace

void initialCaption()
{
    MainWindowState& w = window();
    w.caption = RT(75);
    using enum Menu;
    // The text numbers have gaps and one lies far from the rest, so each menu is paired with its
    // number instead of counting up.
    const struct
    {
        Menu name;
        int text;
    } menus[] = {
        {mnuFile, 80},
        {mnuFileOpenATF, 81},
        {mnuFileOpenDatabase, 82},
        {mnuFileClose, 84},
        {mnuFileConvertData, 86},
        {mnuFileConvertDB1, 87},
        {mnuFileConvertDB2, 88},
        {mnuFileConvertDB3, 89},
        {mnuFileDataLink, 90},
        {mnuFileSaveAs, 91},
        {mnuFilePrint, 92},
        {mnuFilePreferences, 460},
        {mnuFileExit, 93},
        {mnuRFLink, 94},
        {mnuRFLinkConnect, 95},
        {mnuRFLinkDisconnect, 96},
        {mnuRFLinkProperties, 97},
        {mnuHelp, 98},
        {mnuHelpAboutATF, 99},
        {mnuHelpAbout, 100},
    };
    for (const auto& m : menus)
        setMenuCaption(m.name, m.text);

    using enum Button;
    const struct
    {
        Button key;
        int text;
    } buttons[] = {
        {ConnectRF, 105}, {DisconnectRF, 106}, {Convert, 107}, {DataLink, 111}, {SaveAs, 112},
        {Print, 113},     {Add, 114},          {Edit, 115},    {Delete, 116},   {Find, 117},
        {Sort, 118},      {Setting, 119},      {Start, 120},   {Stop, 121},
    };
    for (const auto& b : buttons)
        setButtonCaption(b.key, b.text);
    setButtonCaption(Button::OpenFile, 101, true);
    setButtonCaption(Button::Exit, 122, true);
    w.buttonMenu(ButtonEntry::ATF).caption = RT(102);
    w.buttonMenu(ButtonEntry::Database).caption = RT(103);
    // The three conversion entries take texts 108 to 110.
    for (int i = 1; i <= 3; ++i)
        w.buttonMenu(convertEntry(i)).caption = RT(107 + i);

    MainWindowState::Command& receive = w.panel(Panel::Receive);
    receive.caption.clear();
    MainWindowState::Command& send = w.panel(Panel::Send);
    send.caption.clear();
    // The same text that Program::bindLink shows when the link goes off.
    w.panel(Panel::LocalPort).caption = RT(126);
    w.notify();
}

void MDIForm_Load(const QString& commandLineTemplate, ConnectProgress& progress)
{
    window().terminalToolbarVisible = false;
    window().progressVisible = false;
    initialCaption();
    initialMenuToolbar();
    EnableDatabaseSelection();
    connectRefreshTimer();
    // Comes before ProgramLoading, which may switch the link on.
    Program::running().gate().install();
    installMapLookupFileDialog();
    ProgramLoading(progress);
    if (!commandLineTemplate.isEmpty()) {
        // The open command takes no parameter, so the path is handed over through this setting
        // first. The stored state has already been loaded by then, and the template from the
        // command line is opened after it.
        setCommandLineTemplatePath(commandLineTemplate);
        mnuFileOpenATF_Click();
    } else {
        setCommandLineTemplatePath(QString());
    }
    window().notify();
}

// Reopens the stored state only if its files agree with each other; without an Atf.ini it just
// notifies the window. The tests form a chain in which the first failure wins, and nothing is
// connected until all have passed.
void ProgramLoading(ConnectProgress& progress, const LoadingOptions& options)
{
    const RuntimeFiles& files = runtimeFiles();
    bool reset = false;
    bool closeDatabase = false;

    if (exists(files.atfIni)) {
        // This test also fills the atf record, which the tests after it read, so it has to stay
        // first.
        if (!tellMissingSettings(ReadAtfIniProperty(atf(), runtimeFiles()))) {
            // An inconsistent Atf.ini must not leave half a template behind.
            reset = true;
        } else if (atf().Startup != 1 && !options.ignoreStartup) {
            // The stored state is reopened only when Startup is 1 or the caller ignores that
            // setting.
            reset = true;
        } else if (!exists(files.formIni) && atf().FormQuantity > 0) {
            reset = true;
        } else if (!exists(files.dbfIni) && atf().LookupQuantity > 0) {
            // The template has lookups but their settings file is gone, so the database commands
            // are switched off as well.
            reset = closeDatabase = true;
        } else if (atf().DatabaseType == 1 && !DatabaseFileAtStart()) {
            reset = closeDatabase = true;
        } else if (!exists(files.rfreadingIni) && atf().RFReadingForm) {
            reset = closeDatabase = true;
        } else {
            progress.visible = true;
            progress.value = 5;
            // Adds a step but stops at the maximum: from 5, a step of 30 gives 35, or the maximum
            // if that is lower.
            const auto advance = [&progress](int step) {
                progress.value = qMin(progress.maximum, progress.value + step);
                if (progress.onAdvance)
                    progress.onAdvance(progress.value);
            };
            if (options.switchLink && exists(files.winsockIni) && atf().LinkConnected == 1) {
                records().link.LinkSettingsSet = true;
                LogErrorIf(ReadWinsockIniProperty(records().link, runtimeFiles()));
                ConnectAccessPoint(advance);
            } else {
                // Without a link to connect, its share of the progress is added at once.
                advance(30);
            }
            ConnectDatabase(&progress);
            progress.value = progress.maximum;
            progress.visible = false;
        }
    }
    // Done after the chain, because the tests still needed the values that were read.
    if (reset)
        InitialAtfProperty(atf(), runtimeFiles());
    if (closeDatabase) {
        window().menu(Menu::mnuFileOpenDatabase).enabled = false;
        window().buttonMenu(ButtonEntry::Database).enabled = false;
    }
    window().notify();
}

void SaveAllFileProperties()
{
    AtfProperty& a = atf();
    bool mapped = false;
    if (a.LookupQuantity > 0) {
        const int n = a.LookupQuantity;
        // The range is tested before n is used as an index. Lookups are numbered from 1, and the
        // last one must exist.
        if (n >= 1 && n <= 3 && a.LookupExists[n]) {
            mapped = true;
            // One lookup without a table is enough to fail: with three lookups and only the first
            // and third named, mapped ends false.
            for (int i = 1; i <= n; ++i)
                mapped = mapped && !lookupProperty(i).TableName.isEmpty();
        }
        if (mapped)
            LogErrorIf(SaveDatabaseIniProperty(records(), runtimeFiles()));
    }

    bool readingSaved = false;
    if (a.RFReadingForm) {
        // When readings are stopped, tlbCmdBtn_Stop has already closed the file.
        if (!Program::running().readingEvents().stopped())
            Program::running().readingFile().close();
        // Reading settings are kept only if the lookups are complete too, since half a state could
        // not be reopened.
        if (a.LookupQuantity == 0 || mapped) {
            LogErrorIf(SaveRFReadingIniProperty(records().rf, runtimeFiles()));
            readingSaved = true;
        }
    }

    if (mapped || readingSaved) {
        LogErrorIf(SaveAtfIniProperty(atf(), runtimeFiles()));
        LogErrorIf(SaveFormIniProperty(records(), runtimeFiles()));
    } else {
        // Neither part could be saved, so the older files go too. Without Atf.ini, ProgramLoading
        // does not look at the rest.
        const RuntimeFiles& files = runtimeFiles();
        for (const QString& path : {files.atfIni, files.formIni, files.dbfIni})
            QFile::remove(path);
    }
}

void mnuFileClose_Click()
{
    // What terminals sent is committed and answered before the manager goes.
    Program::running().gate().flush();
    Program::running().managerWindow().unload();
    // Must come before the Initial calls below, which reset the records that are saved here.
    if (atf().FormQuantity > 0)
        SaveAllFileProperties();
    InitialAtfProperty(atf(), runtimeFiles());
    InitialFormProperty(records());
    InitialDatabasePropery(records());
    InitialRFReadingProperty(records().rf, runtimeFiles());
    initialMenuToolbar();
    EnableDatabaseSelection();
    MainWindowState& w = window();
    w.menu(Menu::mnuFile).caption = RT(80);
    w.menu(Menu::mnuFileClose).caption = RT(84);
    w.menu(Menu::mnuHelpAboutATF).enabled = false;
    setCommandLineTemplatePath(QString());
    // Saving may have closed the file already; this also covers a stop without saving.
    Program::running().readingFile().close();
    w.notify();
}

void mnuFileExit_Click()
{
    // What terminals sent is committed and answered before the link goes off.
    Program::running().gate().flush();
    Link& link = Program::running().link();
    if (link.isOn()) {
        mnuRFLinkDisconnect_Click();
        LogErrorIf(SaveWinsockIniProperty(records().link, runtimeFiles()));
        // Disconnecting has set this to 0 through Link::switched. It is put back to 1 before the
        // state is saved, so the next start switches the link on again.
        atf().LinkConnected = 1;
    }
    Program::running().managerWindow().unload();
    if (atf().FormQuantity > 0)
        SaveAllFileProperties();
    Program::running().readingFile().close();
    window().tmrRFManager.stop();
}

void tlbCmdBtn_Start()
{
    Program::running().managerWindow().StartSSTable(1);
    // The Start and Stop buttons follow through the stoppedChanged signal, so they are not set
    // here.
    Program::running().readingEvents().setStopped(false);
    RFReadingFile& file = Program::running().readingFile();
    // A file that is still open is left alone; otherwise it is opened for append, so earlier
    // readings stay.
    if (!file.isOpen())
        OpenRFReadingFileForAppend(file);
}

void tlbCmdBtn_Stop()
{
    Program::running().managerWindow().StartSSTable(1);
    Program::running().readingEvents().setStopped(true);
    Program::running().readingFile().close();
}

void tmrRFManager_Timer()
{
    QTimer& timer = window().tmrRFManager;
    // Stopped during the refresh and started again after it, so the next interval counts from the
    // end of the refresh however long it took.
    timer.stop();
    Program::running().managerWindow().RefreshDataBase();
    // Replaces a short delay that a request or the manager's window may have set for this one
    // refresh.
    timer.setInterval(ViewRefresh::IntervalMs);
    timer.start();
}

void connectRefreshTimer()
{
    MainWindowState& w = window();
    // The flag belongs to the window state, so a second load of the same window does not connect a
    // second handler and refresh twice per tick.
    if (w.refreshTimerConnected)
        return;
    w.refreshTimerConnected = true;
    QObject::connect(&w.tmrRFManager, &QTimer::timeout, &w, [] { tmrRFManager_Timer(); });
}
