#pragma once

#include <QString>

struct ConnectProgress;
class MainWindowState;
class Program;

// The program level of the main window mdiMain, without its widgets: captions, the reopening of
// the stored working state at start, Close, Exit, the RF reading buttons and the view refresh
// timer. The desktop window, the headless server and the setup command all run these.

// Captions, tooltips and status texts of the main window from the resource texts.
void initialCaption(MainWindowState& window);

// The load handler: captions, start state, Open Database offer, the stored working state, and a
// template named on the command line.
void MDIForm_Load(Program& program, const QString& commandLineTemplate, ConnectProgress& progress);

// Reopens the last working state when the preference Startup is 1 (or always, when
// ignoreStartup) and the settings files are complete, advancing progress. With switchLink the link
// goes on as it was at the last exit; the headless server switches it on itself.
struct LoadingOptions
{
    bool ignoreStartup = false;
    bool switchLink = true;
};
void ProgramLoading(Program& program, ConnectProgress& progress, const LoadingOptions& options = {});

// Saves the working state when it is complete, otherwise deletes Atf.ini, Form.ini and Dbf.ini.
void SaveAllFileProperties(Program& program);

// Close: the manager window unloaded, the working state saved or discarded, the records reset.
void mnuFileClose_Click(Program& program);

// Exit without ending the process: the link off (stored as on for the next start), the manager
// window unloaded, the working state saved or discarded, every file closed. The caller then ends
// the event loop.
void mnuFileExit_Click(Program& program);

// The RF reading toolbar buttons: "Start" opens the received-data file for appending, "Stop"
// closes it. Reading is on while "Stop" is shown.
void tlbCmdBtn_Start(Program& program);
void tlbCmdBtn_Stop(Program& program);

// The view refresh timer: refreshes the shown table, then every five seconds. Connects the timer
// of the main window state once.
void tmrRFManager_Timer(Program& program);
void connectRefreshTimer(Program& program);
