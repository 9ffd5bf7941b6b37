#include "app/ProgramCommands.h"

#include "app/LinkCommands.h"
#include "app/Program.h"
#include "app/StartUp.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "requests/RequestGate.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "app/ProgramMain.h"
#include "app/ServeWatch.h"
#include "app/ServiceNotify.h"
#include "shell/Secrets.h"
#include "shell/Startup.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"
#include "template/TerminalAccess.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

// ferrolink serve [--dir DIR] [--port N] [--slots N] [--http ADDRESS:PORT] [--proxies LIST]: the terminal link
// without a window. Warnings go to standard error as one line each; "listening on PORT" on standard
// output says it is ready.

namespace {

constexpr int UsageExitCode = 2;
constexpr int ListenFailedExitCode = 4;

// Without Winsock.ini or options no dialog can ask for the quantity, so every slot is offered.
constexpr int DefaultClientQty = 100;

struct ServeOptions
{
    std::optional<int> port;
    std::optional<int> clientQty;
    QString http; // ADDRESS:PORT of the metrics and status endpoint; empty: none
    std::optional<QStringList> proxies; // load balancers sending PROXY headers; empty: none
};

void logLine(const QString& line)
{
    std::fprintf(stderr, "%s\n", Secrets::masked(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

bool parseNumber(const QStringList& args, qsizetype at, int low, int high, std::optional<int>* value, QString* error)
{
    if (at + 1 >= args.size()) {
        *error = args.at(at) + QStringLiteral(" needs a number");
        return false;
    }
    bool ok = false;
    const int number = args.at(at + 1).toInt(&ok);
    if (!ok || number < low || number > high) {
        *error = QStringLiteral("%1 must be a whole number from %2 to %3, not %4")
                     .arg(args.at(at))
                     .arg(low)
                     .arg(high)
                     .arg(args.at(at + 1));
        return false;
    }
    *value = number;
    return true;
}

bool parseOptions(const QStringList& args, ServeOptions* options, QString* error)
{
    for (qsizetype i = 0; i < args.size(); i += 2) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--port")) {
            if (!parseNumber(args, i, 1, 32766, &options->port, error))
                return false;
        } else if (arg == QLatin1String("--slots")) {
            if (!parseNumber(args, i, 1, LinkLimits::MaxSlots, &options->clientQty, error))
                return false;
        } else if (arg == QLatin1String("--http")) {
            if (i + 1 >= args.size() || !validHttpAddress(args.at(i + 1))) {
                *error = QStringLiteral("--http needs ADDRESS:PORT (or PORT, on 127.0.0.1)");
                return false;
            }
            options->http = args.at(i + 1);
        } else if (arg == QLatin1String("--proxies")) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--proxies needs a list of addresses or networks (\"\" for none)");
                return false;
            }
            QStringList entries;
            for (const QString& value : args.at(i + 1).split(QLatin1Char(','))) {
                const QString entry = value.trimmed();
                if (entry.isEmpty())
                    continue;
                if (!TerminalAccess::validEntry(entry)) {
                    *error = QStringLiteral("--proxies: %1 is not an address or network").arg(entry);
                    return false;
                }
                entries << entry;
            }
            options->proxies = entries;
        } else {
            *error = QStringLiteral("unknown argument ") + arg;
            return false;
        }
    }
    return true;
}

// Where the stored working state (template, database, received-data file) is reopened before the
// link goes on, as the desktop program does at start.
void reopenStoredWorkingState(Program& program)
{
    // As the start-up does with Startup 1, whatever the preference says; the link goes on later
    // with the serve options.
    LoadingOptions loading;
    loading.ignoreStartup = true;
    loading.switchLink = false;
    ProgramLoading(program, program.connectProgress(), loading);
    connectRefreshTimer(program);
    // A server takes readings from the start, as after the "Start" button.
    if (program.records().atf.RFReadingForm)
        tlbCmdBtn_Start(program);
}

int s_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP wake the event loop through a pipe; the stop itself runs in the loop.
// SIGHUP (the terminal or session went away) stops the server cleanly as well, rather than end it
// with replies unsent and the settings unsaved.
bool installStopSignals()
{
    if (::pipe2(s_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

// Ends the run as Exit does: what terminals sent is committed and answered, the link goes off
// with its settings saved and marked on for the next start, the working state is saved.
void stopServing(Program& program)
{
    ServiceNotify::stopping();
    mnuFileExit_Click(program);
    releaseSingleInstance();
    logLine(QStringLiteral("serve: stopped"));
    QCoreApplication::exit(0);
}

// What the link tells, written to standard error: terminal events as they happen; the last request
// and the last reply at most once a second, so that a busy link is not slowed down by its own log.
void logStatus(Program& program, QObject* context)
{
    Link& link = program.link();
    QObject::connect(&link, &Link::terminalConnected, context, [&link](int slot, const QString& address) {
        logLine(QStringLiteral("terminal %1 connected from %2").arg(link.buttonKey(slot), address));
    });
    QObject::connect(&link, &Link::terminalClosed, context,
                     [&link](int slot) { logLine(QStringLiteral("terminal %1 closed").arg(link.buttonKey(slot))); });
    QObject::connect(&link, &Link::connectionRefused, context, [](const QString& address) {
        logLine(QStringLiteral("refused %1: every slot is taken").arg(address));
    });
    QObject::connect(&link, &Link::connectionDenied, context, [&link](const QString& address) {
        logLine(QStringLiteral("denied %1: not an allowed terminal (%2 denied so far)")
                    .arg(address)
                    .arg(link.deniedCount()));
    });
    QObject::connect(&link, &Link::proxyHeaderRefused, context, [&link](const QString& address, const QString& why) {
        logLine(QStringLiteral("closed a connection from load balancer %1: %2 (%3 so far)")
                    .arg(address, why)
                    .arg(link.proxyHeaderCloses()));
    });
    QObject::connect(&program.manager(), &RFManager::databaseLostChanged, context, [](bool lost, const QString& why) {
        if (lost)
            logLine(QStringLiteral("database lost, requests refused until it answers again: ") + why);
        else
            logLine(QStringLiteral("database back"));
    });
    QObject::connect(&link, &Link::listeningOn, context,
                     [](quint16 port) { logLine(QStringLiteral("status listening on port %1").arg(port)); });
    QObject::connect(&link, &Link::switched, context, [](bool on) {
        if (!on)
            logLine(QStringLiteral("status link off"));
    });

    struct Latest
    {
        QString received, sent, loggedReceived, loggedSent;
    };
    auto latest = std::make_shared<Latest>();
    auto* pending = new QTimer(context);
    pending->setSingleShot(true);
    pending->setInterval(1000);
    QObject::connect(pending, &QTimer::timeout, context, [latest] {
        if (latest->received != latest->loggedReceived) {
            latest->loggedReceived = latest->received;
            logLine(QStringLiteral("status Receive: ") + latest->received);
        }
        if (latest->sent != latest->loggedSent) {
            latest->loggedSent = latest->sent;
            logLine(QStringLiteral("status Send: ") + latest->sent);
        }
    });
    QObject::connect(&link, &Link::requestReceived, context, [latest, pending](int, const QString& request) {
        latest->received = request;
        if (!pending->isActive())
            pending->start();
    });
    QObject::connect(&link, &Link::sendComplete, context, [latest, pending](int, const QString& reply) {
        latest->sent = reply;
        if (!pending->isActive())
            pending->start();
    });
}

} // namespace

int runServe(const QStringList& arguments)
{
    HeadlessDialogs headless;
    Program program;
    program.setDialogs(&headless);

    QStringList args = arguments;
    const QString programDir = takeProgramDir(args);
    ServeOptions options;
    QString error;
    if (!parseOptions(args, &options, &error)) {
        logLine(QStringLiteral("serve: ") + error);
        std::fputs(serveUsage(), stderr);
        return UsageExitCode;
    }

    if (const int status = startUp(program, programDir))
        return status;
    reopenStoredWorkingState(program);

    LinkSettings& settings = program.records().link;
    LogErrorIf(ReadWinsockIniProperty(settings, program.files()));
    if (options.port)
        settings.LocalPort = *options.port;
    if (options.clientQty)
        settings.ClientQty = *options.clientQty;
    if (options.proxies)
        settings.Proxies = *options.proxies;
    if (settings.ClientQty == 0)
        settings.ClientQty = DefaultClientQty;
    if (settings.LocalPort < 1 || settings.LocalPort > 32766 || settings.ClientQty < 1
        || settings.ClientQty > LinkLimits::MaxSlots) {
        logLine(QStringLiteral("serve: Winsock.ini holds port %1 and %2 slots; give --port (1 to 32766) and "
                               "--slots (1 to %3)")
                    .arg(settings.LocalPort)
                    .arg(settings.ClientQty)
                    .arg(LinkLimits::MaxSlots));
        releaseSingleInstance();
        return UsageExitCode;
    }
    if (options.port || options.clientQty || options.proxies)
        LogErrorIf(SaveWinsockIniProperty(settings, program.files()));
    settings.LinkSettingsSet = true;

    QObject context;
    // The gate keeps each terminal's order while replies wait for their commit, Parse behind it.
    program.gate().install();
    if (!installStopSignals()) {
        logLine(QStringLiteral("serve: cannot install the signal handlers"));
        releaseSingleInstance();
        return ListenFailedExitCode;
    }
    QSocketNotifier stopNotifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &context, [&program] {
        char byte = 0;
        while (::read(s_signalPipe[0], &byte, 1) > 0) {}
        stopServing(program);
    });

    Link& link = program.link();
    logStatus(program, &context);
    if (!ConnectAccessPoint(program)) {
        logLine(QStringLiteral("serve: cannot listen on port %1: %2").arg(settings.LocalPort).arg(link.listenError()));
        releaseSingleInstance();
        return ListenFailedExitCode;
    }
    QString watchMessage;
    if (!startServeWatch(program, options.http, &context, &watchMessage, &error)) {
        logLine(QStringLiteral("serve: ") + error);
        releaseSingleInstance();
        return ListenFailedExitCode;
    }
    if (!watchMessage.isEmpty())
        logLine(watchMessage);
    std::printf("listening on %u\n", unsigned(link.serverPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
