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

void setMenuCaption(MainWindowState& w, Menu name, int text)
{
    w.menu(name).caption = RT(text);
}

void setButtonCaption(MainWindowState& w, Button key, int text, bool padded = false)
{
    const QString pad = padded ? QString(8, QLatin1Char(' ')) : QString();
    MainWindowState::Command& button = w.button(key);
    button.caption = pad + RT(text) + pad;
}

bool exists(const QString& path)
{
    return QFile::exists(path);
}

} // namespace

void initialCaption(MainWindowState& w)
{
    w.caption = RT(75);
    using enum Menu;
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
        setMenuCaption(w, m.name, m.text);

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
        setButtonCaption(w, b.key, b.text);
    setButtonCaption(w, Button::OpenFile, 101, true);
    setButtonCaption(w, Button::Exit, 122, true);
    w.buttonMenu(ButtonEntry::ATF).caption = RT(102);
    w.buttonMenu(ButtonEntry::Database).caption = RT(103);
    for (int i = 1; i <= 3; ++i)
        w.buttonMenu(convertEntry(i)).caption = RT(107 + i);

    MainWindowState::Command& receive = w.panel(Panel::Receive);
    receive.caption.clear();
    MainWindowState::Command& send = w.panel(Panel::Send);
    send.caption.clear();
    w.panel(Panel::LocalPort).caption = RT(126);
    w.notify();
}

void MDIForm_Load(Program& program, const QString& commandLineTemplate, ConnectProgress& progress)
{
    MainWindowState& w = program.mainWindow();
    w.terminalToolbarVisible = false;
    w.progressVisible = false;
    initialCaption(w);
    initialMenuToolbar(program);
    EnableDatabaseSelection(program);
    connectRefreshTimer(program);
    program.gate().install();
    installMapLookupFileDialog(program);
    ProgramLoading(program, progress);
    if (!commandLineTemplate.isEmpty()) {
        setCommandLineTemplatePath(commandLineTemplate);
        mnuFileOpenATF_Click(program);
    } else {
        setCommandLineTemplatePath(QString());
    }
    w.notify();
}

void ProgramLoading(Program& program, ConnectProgress& progress, const LoadingOptions& options)
{
    const RuntimeFiles& files = program.files();
    const AtfProperty& atf = program.records().atf;
    bool reset = false;
    bool closeDatabase = false;

    if (exists(files.atfIni)) {
        if (!tellMissingSettings(program.dialogs(), ReadAtfIniProperty(program.records().atf, files))) {
            // An inconsistent Atf.ini must not leave half a template behind.
            reset = true;
        } else if (atf.Startup != 1 && !options.ignoreStartup) {
            reset = true;
        } else if (!exists(files.formIni) && atf.FormQuantity > 0) {
            reset = true;
        } else if (!exists(files.dbfIni) && atf.LookupQuantity > 0) {
            reset = closeDatabase = true;
        } else if (atf.DatabaseType == 1 && !DatabaseFileAtStart(program)) {
            reset = closeDatabase = true;
        } else if (!exists(files.rfreadingIni) && atf.RFReadingForm) {
            reset = closeDatabase = true;
        } else {
            progress.visible = true;
            progress.value = 5;
            const auto advance = [&progress](int step) {
                progress.value = qMin(progress.maximum, progress.value + step);
                if (progress.onAdvance)
                    progress.onAdvance(progress.value);
            };
            if (options.switchLink && exists(files.winsockIni) && atf.LinkConnected == 1) {
                program.records().link.LinkSettingsSet = true;
                LogErrorIf(ReadWinsockIniProperty(program.records().link, program.files()));
                ConnectAccessPoint(program, advance);
            } else {
                advance(30);
            }
            ConnectDatabase(program, &progress);
            progress.value = progress.maximum;
            progress.visible = false;
        }
    }
    if (reset)
        InitialAtfProperty(program.records().atf, files);
    MainWindowState& w = program.mainWindow();
    if (closeDatabase) {
        w.menu(Menu::mnuFileOpenDatabase).enabled = false;
        w.buttonMenu(ButtonEntry::Database).enabled = false;
    }
    w.notify();
}

void SaveAllFileProperties(Program& program)
{
    const AtfProperty& a = program.records().atf;
    bool mapped = false;
    if (a.LookupQuantity > 0) {
        const int n = a.LookupQuantity;
        if (n >= 1 && n <= 3 && a.LookupExists[n]) {
            mapped = true;
            for (int i = 1; i <= n; ++i)
                mapped = mapped && !program.records().lookup[i].TableName.isEmpty();
        }
        if (mapped)
            LogErrorIf(SaveDatabaseIniProperty(program.records(), program.files()));
    }

    bool readingSaved = false;
    if (a.RFReadingForm) {
        if (!program.readingEvents().stopped())
            program.readingFile().close();
        if (a.LookupQuantity == 0 || mapped) {
            LogErrorIf(SaveRFReadingIniProperty(program.records().rf, program.files()));
            readingSaved = true;
        }
    }

    if (mapped || readingSaved) {
        LogErrorIf(SaveAtfIniProperty(program.records().atf, program.files()));
        LogErrorIf(SaveFormIniProperty(program.records(), program.files()));
    } else {
        const RuntimeFiles& files = program.files();
        for (const QString& path : {files.atfIni, files.formIni, files.dbfIni})
            QFile::remove(path);
    }
}

void mnuFileClose_Click(Program& program)
{
    // What terminals sent is committed and answered before the manager goes.
    program.gate().flush();
    program.managerWindow().unload();
    if (program.records().atf.FormQuantity > 0)
        SaveAllFileProperties(program);
    InitialAtfProperty(program.records().atf, program.files());
    InitialFormProperty(program.records());
    InitialDatabasePropery(program.records());
    InitialRFReadingProperty(program.records().rf, program.files());
    initialMenuToolbar(program);
    EnableDatabaseSelection(program);
    MainWindowState& w = program.mainWindow();
    w.menu(Menu::mnuFile).caption = RT(80);
    w.menu(Menu::mnuFileClose).caption = RT(84);
    w.menu(Menu::mnuHelpAboutATF).enabled = false;
    setCommandLineTemplatePath(QString());
    program.readingFile().close();
    w.notify();
}

void mnuFileExit_Click(Program& program)
{
    // What terminals sent is committed and answered before the link goes off.
    program.gate().flush();
    AtfProperty& atf = program.records().atf;
    if (program.link().isOn()) {
        mnuRFLinkDisconnect_Click(program);
        LogErrorIf(SaveWinsockIniProperty(program.records().link, program.files()));
        atf.LinkConnected = 1;
    }
    program.managerWindow().unload();
    if (atf.FormQuantity > 0)
        SaveAllFileProperties(program);
    program.readingFile().close();
    program.mainWindow().tmrRFManager.stop();
}

void tlbCmdBtn_Start(Program& program)
{
    program.managerWindow().StartSSTable(1);
    program.readingEvents().setStopped(false);
    RFReadingFile& file = program.readingFile();
    if (!file.isOpen())
        OpenRFReadingFileForAppend(file);
}

void tlbCmdBtn_Stop(Program& program)
{
    program.managerWindow().StartSSTable(1);
    program.readingEvents().setStopped(true);
    program.readingFile().close();
}

void tmrRFManager_Timer(Program& program)
{
    QTimer& timer = program.mainWindow().tmrRFManager;
    timer.stop();
    program.managerWindow().RefreshDataBase();
    timer.setInterval(ViewRefresh::IntervalMs);
    timer.start();
}

void connectRefreshTimer(Program& program)
{
    MainWindowState& w = program.mainWindow();
    if (w.refreshTimerConnected)
        return;
    w.refreshTimerConnected = true;
    QObject::connect(&w.tmrRFManager, &QTimer::timeout, &w, [&program] { tmrRFManager_Timer(program); });
}
