/*
 * Builds the objects of one run, joins their signals to the state the windows show, and takes them
 * apart in a fixed order. The constructor creates each object after those it is given by
 * reference, then connects the link, the request events, the reading events and the manager's
 * window to the shared MainWindowState. The error sink, the timings and the passwords are
 * program-wide settings: the constructor swaps its own in and keeps the earlier ones, and the
 * destructor puts those back. setDialogs may change the dialogs during the run, so handlers read
 * m_dialogs when they run.
 */
#include "app/Program.h"

#include "app/DatabaseConnection.h"
#include "app/ManagerWindowState.h"
#include "database/Database.h"
#include "database/DatabaseTimings.h"
#include "database/RFManager.h"
#include "database/TextFieldProperties.h"
#include "requests/RequestGate.h"
#include "link/Link.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "records/PrintReport.h"
#include "requests/RequestEvents.h"
#include "app/MainWindowState.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "shell/TaskProgress.h"
#include "template/Records.h"

Program::Program()
{
    m_defaultDialogs = std::make_unique<ScriptedDialogs>();
    m_dialogs = m_defaultDialogs.get();
    m_files = std::make_unique<RuntimeFiles>();
    // The sink goes in before the records and the engines are built, so whatever they log
    // meanwhile reaches this run's files and dialogs. The sink it replaces is kept for the
    // destructor.
    m_outerSink = setErrorLogSink({m_files.get(), m_dialogs});
    m_records = std::make_unique<Records>();
    m_language = std::make_unique<SystemLanguage>();
    m_window = std::make_unique<MainWindowState>();
    m_readingEvents = std::make_unique<RFReadingEvents>();
    m_readingFile = std::make_unique<RFReadingFile>(*m_records);
    m_timings = std::make_unique<DatabaseTimings>();
    m_outerTimings = setDatabaseTimings(m_timings.get());
    m_passwords = std::make_unique<RememberedPasswords>();
    m_outerPasswords = setRememberedPasswords(m_passwords.get());
    m_manager = std::make_unique<RFManager>(*m_records);
    m_link = std::make_unique<Link>(m_records->link);
    // Everything dereferenced here must already exist, so the link and the manager are built first
    // although the header declares the gate before them.
    m_gate = std::make_unique<RequestGate>(*m_link, *m_manager, *m_readingEvents, *m_readingFile, *m_records);
    m_managerWindow = std::make_unique<ManagerWindowState>(*m_manager, *m_records, *m_language);
    m_print = std::make_unique<PrintProperty>();
    m_connectProgress = std::make_unique<ConnectProgress>();
    m_taskProgress = std::make_unique<TaskProgress>();
    m_textExport = std::make_unique<TextExportSettings>();
    // The run starts with readings taken.
    m_readingEvents->setStopped(false);
    bindLink();
    // The lambdas below capture w by reference and run long after the constructor has returned.
    // That is valid because the capture refers to the window state itself, which m_window owns,
    // and not to this local name.
    MainWindowState& w = *m_window;
    connect(m_taskProgress.get(), &TaskProgress::changed, this, [this, &w] {
        const TaskProgress& progress = *m_taskProgress;
        w.progressMaximum = progress.maximum();
        w.progressValue = progress.value();
        w.progressVisible = progress.isVisible();
        w.notify();
    });
    ManagerWindowState& manager = *m_managerWindow;
    connect(&manager, &ManagerWindowState::refreshWanted, this, [&w](int delayMs) {
        w.tmrRFManager.setInterval(delayMs);
        w.tmrRFManager.start();
    });
    connect(&manager, &ManagerWindowState::refreshCancelled, this, [&w] { w.tmrRFManager.stop(); });
    // The request in hand in the status bar, and the shown table read again a moment after the last
    // request that may have touched it.
    RequestEvents& requests = m_gate->events();
    connect(&requests, &RequestEvents::requestTaken, this, [&w](const QString& request) {
        w.tmrRFManager.stop();
        w.setPanel(Panel::Receive, request);
    });
    // Each touch starts the delay over, so a burst of requests ends in one refresh.
    // tmrRFManager_Timer then sets the regular interval again.
    connect(&requests, &RequestEvents::tablesTouched, this, [&w] {
        w.tmrRFManager.setInterval(ViewRefresh::DelayMs);
        w.tmrRFManager.start();
    });
    connect(&requests, &RequestEvents::warning, this,
            [this](const QString& caption, const QString& text) { m_dialogs->warning(caption, text); });
    connect(&requests, &RequestEvents::failed, this,
            qOverload<const QString&, const QString&, qint64, const QString&>(&LogError));
    // A failed procedure of the manager's data ends the program, as a failure of any procedure does.
    connect(m_manager.get(), &RFManager::failed, this,
            qOverload<const QString&, const QString&, qint64, const QString&>(&LogError));
    // A terminal's request brings its tab to front; its reading shows in the echo.
    connect(&requests, &RequestEvents::lookupRequested, this, [&manager] { manager.showTab(0); });
    connect(&requests, &RequestEvents::readingRequested, this, [&manager] { manager.showTab(1); });
    RFReadingEvents& reading = *m_readingEvents;
    connect(&reading, &RFReadingEvents::readingWritten, &manager, &ManagerWindowState::echoReading);
    connect(&reading, &RFReadingEvents::stoppedChanged, this, [&w](bool stopped) {
        w.button(Button::Start).visible = stopped;
        w.button(Button::Stop).visible = !stopped;
        w.notify();
    });
    connect(&reading, &RFReadingEvents::countReset, &manager, &ManagerWindowState::resetReadingEcho);
    setPasswordPrompt([this](const QString& connectionString, const QString& user, QString* password) {
        return askDataLinkPassword(*m_dialogs, connectionString, user, password);
    });
}

Program::~Program()
{
    // The prompt's lambda holds this object, so it is taken out before anything it uses goes.
    setPasswordPrompt(nullptr);
    // What terminals sent is answered or failed before the objects go.
    m_link->reset();
    m_gate->reset();
    m_manager->reset();
    m_managerWindow->reset();
    // From here the pointers are emptied, which destroys the objects. The arrow calls above ran
    // each object's own reset while all of them still existed.
    m_link.reset();
    m_managerWindow.reset();
    m_manager.reset();
    // After the manager: its keyed road's threads read the passwords until they stop.
    setRememberedPasswords(m_outerPasswords);
    // Freed only once the earlier passwords are back in place, so the program-wide setting is not
    // left on a destroyed object. The timings below follow the same order.
    m_passwords.reset();
    m_gate.reset();
    // After the gate: its log syncer's thread counts its syncs until it stops.
    setDatabaseTimings(m_outerTimings);
    m_timings.reset();
    m_readingFile.reset();
    // Handlers of the link and of the manager's window write to this state through references, so
    // those senders are destroyed before it.
    m_window.reset();
    m_readingEvents.reset();
    // Put back last, so errors logged during the teardown still reach this run's sink. Its files
    // and default dialogs are members and live until the destructor's body has ended.
    setErrorLogSink(m_outerSink);
}

void Program::setDialogs(Dialogs* dialogs)
{
    m_dialogs = dialogs ? dialogs : m_defaultDialogs.get();
    // The sink holds its own pointer to the dialogs and must be set again when they change. The
    // returned sink is ignored, since m_outerSink must keep the one from before the run.
    setErrorLogSink({m_files.get(), m_dialogs});
}

// The link's state on the terminal toolbar, the connect buttons, the status bar and LinkConnected.
void Program::bindLink()
{
    Link& link = *m_link;
    MainWindowState& w = *m_window;
    AtfProperty& atf = m_records->atf;
    connect(&link, &Link::switched, this, [&w, &atf](bool on) {
        // ProgramLoading reads this value from the stored settings to decide whether to switch the
        // link on again, and mnuFileExit_Click sets it back to 1 after disconnecting.
        atf.LinkConnected = on ? 1 : 0;
        w.terminalToolbarVisible = on;
        w.button(Button::ConnectRF).visible = !on;
        w.button(Button::DisconnectRF).visible = on;
        // Only switching off resets the panels. While the link is on, listeningOn, requestTaken
        // and sendComplete fill them.
        if (!on) {
            w.panel(Panel::Receive).caption.clear();
            w.panel(Panel::Send).caption.clear();
            w.panel(Panel::LocalPort).caption = RT(126);
        }
        w.notify();
    });
    connect(&link, &Link::listeningOn, this,
            [&w](quint16 port) { w.setPanel(Panel::LocalPort, RT(127) + QString::number(port)); });
    connect(&link, &Link::sendComplete, this,
            [&w](int, const QString& lastSent) { w.setPanel(Panel::Send, lastSent); });
    connect(&link, &Link::requestFailed, this, [](int slot, qint64 number, const QString& description) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("sckConnect_DataArrival (%1)").arg(slot), number,
                 description);
    });
}
