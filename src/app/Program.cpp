#include "app/Program.h"

#include "app/DatabaseConnection.h"
#include "database/Database.h"
#include "database/DatabaseTimings.h"
#include "database/RFManager.h"
#include "requests/RequestGate.h"
#include "link/Link.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "requests/RequestEvents.h"
#include "app/MainWindowState.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/TaskProgress.h"
#include "template/Records.h"

namespace {

Program* s_current = nullptr;

const QString kReceive = QStringLiteral("Receive");
const QString kSend = QStringLiteral("Send");
const QString kLocalPort = QStringLiteral("LocalPort");

} // namespace

Program::Program()
{
    m_outer = s_current;
    s_current = this;
    m_window = std::make_unique<MainWindowState>();
    m_readingEvents = std::make_unique<RFReadingEvents>();
    m_readingFile = std::make_unique<RFReadingFile>();
    m_link = std::make_unique<Link>();
    m_gate = std::make_unique<RequestGate>(*m_link, *m_readingEvents, *m_readingFile);
    m_manager = std::make_unique<RFManager>();
    m_outerWindow = setMainWindow(m_window.get());
    m_outerManager = setRFManager(m_manager.get());
    // The run starts with readings taken and no task in progress.
    m_readingEvents->setStopped(false);
    taskProgress().reset();
    bindLink();
    connect(&taskProgress(), &TaskProgress::changed, this, [] {
        const TaskProgress& progress = taskProgress();
        MainWindowState& w = mainWindow();
        w.progressMaximum = progress.maximum();
        w.progressValue = progress.value();
        w.progressVisible = progress.isVisible();
        w.notify();
    });
    RFManager& manager = rfManager();
    connect(&manager, &RFManager::refreshWanted, this, [](int delayMs) {
        QTimer& timer = mainWindow().tmrRFManager;
        timer.setInterval(delayMs);
        timer.start();
    });
    connect(&manager, &RFManager::refreshCancelled, this, [] { mainWindow().tmrRFManager.stop(); });
    // The request in hand in the status bar, and the shown table read again a moment after the last
    // request that may have touched it.
    connect(&m_gate->events(), &RequestEvents::requestTaken, this, [](const QString& request) {
        MainWindowState& w = mainWindow();
        w.tmrRFManager.stop();
        w.setPanel(kReceive, request);
    });
    connect(&m_gate->events(), &RequestEvents::tablesTouched, this, [] {
        QTimer& timer = mainWindow().tmrRFManager;
        timer.setInterval(ViewRefresh::DelayMs);
        timer.start();
    });
    connect(&m_gate->events(), &RequestEvents::warning, this,
            [](const QString& caption, const QString& text) { dialogs().warning(caption, text); });
    connect(&m_gate->events(), &RequestEvents::failed, this, &LogError);
    connect(m_readingEvents.get(), &RFReadingEvents::stoppedChanged, this, [](bool stopped) {
        MainWindowState& w = mainWindow();
        w.button(QStringLiteral("Start")).visible = stopped;
        w.button(QStringLiteral("Stop")).visible = !stopped;
        w.notify();
    });
    connect(m_readingEvents.get(), &RFReadingEvents::countReset, this, [] { rfManager().resetReadingEcho(); });
    m_timings = std::make_unique<DatabaseTimings>();
    m_outerTimings = setDatabaseTimings(m_timings.get());
    m_passwords = std::make_unique<RememberedPasswords>();
    m_outerPasswords = setRememberedPasswords(m_passwords.get());
    setPasswordPrompt(&askDataLinkPassword);
}

Program::~Program()
{
    setPasswordPrompt(nullptr);
    setMapLookupFileDialog(nullptr);
    // What terminals sent is answered or failed before the objects go.
    m_link->reset();
    m_gate->reset();
    m_manager->reset();
    setRFManager(m_outerManager);
    setMainWindow(m_outerWindow);
    m_link.reset();
    m_manager.reset();
    // After the manager: its keyed road's threads read the passwords until they stop.
    setRememberedPasswords(m_outerPasswords);
    m_passwords.reset();
    m_gate.reset();
    // After the gate: its log syncer's thread counts its syncs until it stops.
    setDatabaseTimings(m_outerTimings);
    m_timings.reset();
    m_readingFile.reset();
    m_window.reset();
    m_readingEvents.reset();
    s_current = m_outer;
}

Program* Program::current()
{
    return s_current;
}

// The link's state on the terminal toolbar, the connect buttons, the status bar and LinkConnected.
void Program::bindLink()
{
    Link& link = *m_link;
    connect(&link, &Link::switched, this, [](bool on) {
        atf().LinkConnected = on ? 1 : 0;
        MainWindowState& w = mainWindow();
        w.terminalToolbarVisible = on;
        w.button(QStringLiteral("ConnectRF")).visible = !on;
        w.button(QStringLiteral("DisconnectRF")).visible = on;
        if (!on) {
            w.panel(kReceive).caption.clear();
            w.panel(kSend).caption.clear();
            w.panel(kLocalPort).caption = RT(126);
        }
        w.notify();
    });
    connect(&link, &Link::listeningOn, this, [](quint16 port) {
        mainWindow().setPanel(kLocalPort, RT(127) + QString::number(port));
    });
    connect(&link, &Link::sendComplete, this, [](int, const QString& lastSent) {
        mainWindow().setPanel(kSend, lastSent);
    });
    connect(&link, &Link::requestFailed, this, [](int slot, qint64 number, const QString& description) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("sckConnect_DataArrival (%1)").arg(slot), number, description);
    });
}
