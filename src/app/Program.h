#pragma once

#include "shell/ErrorLog.h"

#include <QObject>

#include <functional>
#include <memory>

struct ConnectProgress;
struct DatabaseTimings;
class Link;
struct PrintProperty;
struct SystemLanguage;
class TaskProgress;
struct TextExportSettings;
class MainWindowState;
class ManagerWindowState;
class RememberedPasswords;
class RequestGate;
class RFManager;
struct Records;
struct RuntimeFiles;
class RFReadingEvents;
class RFReadingFile;
class Dialogs;
class ScriptedDialogs;

// The program's objects for one run (what the main window shows, the terminal link, the request
// gate, the manager's data and what its window shows, the received-data file, the database's
// passwords and timings) and the wiring that turns what the engines tell into what the windows
// show. The desktop, serve and setup each make one; a test makes a fresh one per test function, so
// nothing installed by one test reaches the next. The windows, the gate and the dialogs are handed
// these objects.
class Program : public QObject
{
    Q_OBJECT
public:
    Program();
    ~Program() override;

    MainWindowState& mainWindow() const { return *m_window; }
    RFManager& manager() const { return *m_manager; }
    ManagerWindowState& managerWindow() const { return *m_managerWindow; }
    Link& link() const { return *m_link; }
    RequestGate& gate() const { return *m_gate; }
    // Whether readings are taken, and what the reading side tells.
    RFReadingEvents& readingEvents() const { return *m_readingEvents; }
    // The received-data file.
    RFReadingFile& readingFile() const { return *m_readingFile; }
    // How long the database's commits and log syncs take.
    DatabaseTimings& databaseTimings() const { return *m_timings; }
    // The template records and the settings around them.
    Records& records() const { return *m_records; }
    // The program folder's files.
    RuntimeFiles& files() const { return *m_files; }
    // The seam for everything shown or asked: the desktop's windows, the headless server's log or
    // a test's script; until one is set, a script that answers with the defaults.
    Dialogs& dialogs() const { return *m_dialogs; }
    // Sets the seam (null: the default script again). It must outlive its use by the program.
    void setDialogs(Dialogs* dialogs);
    // The mapping dialog frmMapLookupFile that the Data Link command shows; installed by whoever owns
    // that dialog (installMapLookupFileDialog, or a test's own), nothing is shown while none is.
    const std::function<void()>& mapLookupFileDialog() const { return m_mapLookupFileDialog; }
    void setMapLookupFileDialog(std::function<void()> show) { m_mapLookupFileDialog = std::move(show); }

    // What the commands hand on: the settings kept in memory for the run, the language read at
    // start, and the progress of reopening the working state and of long tasks.
    PrintProperty& printProperty() { return *m_print; }
    SystemLanguage& language() { return *m_language; }
    ConnectProgress& connectProgress() { return *m_connectProgress; }
    TaskProgress& taskProgress() { return *m_taskProgress; }
    TextExportSettings& textExport() { return *m_textExport; }

private:
    void bindLink();

    std::unique_ptr<ScriptedDialogs> m_defaultDialogs;
    Dialogs* m_dialogs = nullptr;
    std::function<void()> m_mapLookupFileDialog;
    // The program folder's files and the template records outlive every object that reads them.
    std::unique_ptr<RuntimeFiles> m_files;
    std::unique_ptr<Records> m_records;
    // The error log's sink the run replaces with its own (its folder's Error.lst, its seam).
    ErrorLogSink m_outerSink;
    std::unique_ptr<SystemLanguage> m_language;
    // Declared so that they go in this order: the link (no more requests), the manager's window
    // state, the manager (its record set commits through the gate), the gate, the received-data
    // file, the window state.
    std::unique_ptr<MainWindowState> m_window;
    std::unique_ptr<RFReadingEvents> m_readingEvents;
    std::unique_ptr<RFReadingFile> m_readingFile;
    std::unique_ptr<DatabaseTimings> m_timings;
    std::unique_ptr<RequestGate> m_gate;
    std::unique_ptr<RememberedPasswords> m_passwords;
    std::unique_ptr<RFManager> m_manager;
    std::unique_ptr<ManagerWindowState> m_managerWindow;
    std::unique_ptr<Link> m_link;
    RememberedPasswords* m_outerPasswords = nullptr;
    DatabaseTimings* m_outerTimings = nullptr;
    std::unique_ptr<PrintProperty> m_print;
    std::unique_ptr<ConnectProgress> m_connectProgress;
    std::unique_ptr<TaskProgress> m_taskProgress;
    std::unique_ptr<TextExportSettings> m_textExport;
};
