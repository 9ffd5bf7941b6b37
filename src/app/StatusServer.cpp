/*
 * Serves read-only HTTP answers about the running program: a status page, its JSON figures,
 * Prometheus metrics and two probes. listen() opens a Listener, which bounds each connection and
 * queues it for the QHttpServer; no routes are registered, so requests land in the one missing
 * handler set by the constructor. That handler picks an answer by path and builds it on the spot
 * from the link, the manager, the timings and RequestMetrics, so nothing is cached between
 * requests. Beside it a one-second timer keeps a short queue of request totals, which statusJson()
 * compares with fresh totals to give rates.
 */
#include "app/StatusServer.h"

#include "database/DatabaseTimings.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "reading/RFReadingFile.h"
#include "requests/RequestMetrics.h"
#include "shell/ErrorLog.h"
#include "shell/Secrets.h"
#include "template/Records.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

// This content type tells a Prometheus scraper which text format to parse; MetricsWriter must keep
// to that format.
const QByteArray kMetricsType = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
const QByteArray kTextType = QByteArrayLiteral("text/plain; charset=utf-8");

// Appends one metric family in Prometheus's text format.
class MetricsWriter
{
public:
    // Must come before the samples of the same name, since the format wants a family's HELP and
    // TYPE lines ahead of its values. The help text is copied as it stands, so it must hold no
    // line break or backslash.
    void family(const char* name, const char* type, const char* help)
    {
        m_out += "# HELP ";
        m_out += name;
        m_out += ' ';
        m_out += help;
        m_out += "\n# TYPE ";
        m_out += name;
        m_out += ' ';
        m_out += type;
        m_out += '\n';
    }
    // Seventeen significant digits are enough for a double to be read back unchanged.
    void sample(const QByteArray& name, const QByteArray& labels, double value)
    {
        line(name, labels, QByteArray::number(value, 'g', 17));
    }
    // Counts take this overload and stay exact integers. A plain int fits both overloads equally
    // well and would not compile, which is why callers wrap such values in quint64().
    void sample(const QByteArray& name, const QByteArray& labels, quint64 value)
    {
        line(name, labels, QByteArray::number(value));
    }
    // Writes name{labels} value, or name value when there are no labels. The labels arrive already
    // joined and quoted, as label() makes them.
    void line(const QByteArray& name, const QByteArray& labels, const QByteArray& value)
    {
        m_out += name;
        if (!labels.isEmpty()) {
            m_out += '{';
            m_out += labels;
            m_out += '}';
        }
        m_out += ' ';
        m_out += value;
        m_out += '\n';
    }
    // Expects cumulative counts: bucket i holds the observations up to Bounds[i], not just those
    // since the bound before. Durations of 1, 2 and 9 against bounds 1 and 5 would give 1, 2 and,
    // for +Inf, 3.
    void histogram(const QByteArray& name, const QByteArray& labels, const Histogram& h)
    {
        // The bucket's le label follows the caller's own labels, so a comma is needed only when
        // there are some: kind="x" becomes kind="x",le="1", while no labels gives le="1" alone.
        const QByteArray prefix = labels.isEmpty() ? QByteArray() : QByteArray(labels + ',');
        for (std::size_t i = 0; i < Histogram::Bounds.size(); ++i)
            sample(name + "_bucket", prefix + "le=\"" + QByteArray::number(Histogram::Bounds[i], 'g', 6) + '"',
                   h.cumulative(i));
        // The index one past the last bound asks for the total, which the format requires as the
        // +Inf bucket and which should agree with _count.
        sample(name + "_bucket", prefix + "le=\"+Inf\"", h.cumulative(Histogram::Bounds.size()));
        sample(name + "_sum", labels, h.sumSeconds());
        sample(name + "_count", labels, h.count());
    }
    // Moves the text out, so it is the last call on a writer.
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// A figure that cannot be read stays 0, so one failing source does not spoil the others.
struct ProcessFigures
{
    double cpuSeconds = 0;
    quint64 residentBytes = 0;
    quint64 virtualBytes = 0;
    quint64 openFds = 0;
    quint64 maxFds = 0;
    double startTimeSeconds = 0;
};

// Reads the figures afresh from Linux's /proc and the system calls on each call; the steps are
// independent and none of them reports an error.
ProcessFigures processFigures()
{
    ProcessFigures f;
    struct rusage usage = {};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        f.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // statm counts in pages, so its figures are multiplied by the page size: 1000 pages of 4096
    // bytes are 4096000 bytes. The first field is the whole virtual size, the second the resident
    // part.
    const long page = ::sysconf(_SC_PAGESIZE);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() >= 2) {
            f.virtualBytes = fields.at(0).toULongLong() * quint64(page);
            f.residentBytes = fields.at(1).toULongLong() * quint64(page);
        }
    }
    // The entries here are links, many of them to sockets and pipes. QDir::System keeps those in
    // the list, where QDir::Files alone would drop them.
    f.openFds = quint64(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
    struct rlimit limit = {};
    // The soft limit is the one in force. An unlimited one is reported as 0, the same as a limit
    // that could not be read.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        f.maxFds = limit.rlim_cur == RLIM_INFINITY ? 0 : quint64(limit.rlim_cur);
    // The start: clock ticks after boot (field 22 of /proc/self/stat, counted after the command's
    // closing parenthesis), set against the clocks now. /proc/stat may be hidden from a service.
    QFile stat(QStringLiteral("/proc/self/stat"));
    struct timespec boot = {}, now = {};
    if (stat.open(QIODevice::ReadOnly) && ::clock_gettime(CLOCK_BOOTTIME, &boot) == 0
        && ::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        const QByteArray text = stat.readAll();
        // Searching for the last parenthesis matters because the command name may itself hold
        // spaces and parentheses. Skipping two characters passes the parenthesis and the space, so
        // index 0 is field 3 and field 22 is index 19.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 19) {
            // Worked through: 50000 ticks at 100 per second is a start 500 s after boot. With 1200
            // s since boot now, the process is 700 s old, and the start is the present wall-clock
            // time less 700 s.
            const double started = double(fields.at(19).toULongLong()) / double(::sysconf(_SC_CLK_TCK));
            const double sinceBoot = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9;
            f.startTimeSeconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9 - (sinceBoot - started);
        }
    }
    return f;
}

// The value is not escaped, so it must hold no quote, backslash or line break.
QByteArray label(const char* name, const char* value)
{
    return QByteArray(name) + "=\"" + value + '"';
}

// Fills why in both outcomes, as /readyz sends it as the body either way. The link is tested
// first, so its reason is the one given when both conditions fail.
bool ready(const Link& link, const RFManager& manager, QString* why)
{
    if (!link.isListening()) {
        *why = QStringLiteral("the link is not listening");
        return false;
    }
    if (!manager.blnActive) {
        *why = QStringLiteral("no working state is open");
        return false;
    }
    *why = QStringLiteral("listening on port %1, working state open").arg(link.serverPort());
    return true;
}

} // namespace

// A connection of an HTTP client, with the bytes it has sent counted.
class BoundedSocket : public QTcpSocket
{
public:
    using QTcpSocket::QTcpSocket;
    // Runs over the whole life of the connection and is not reset between requests, so several
    // requests on one kept-alive connection add up towards MaxRequestBytes.
    qint64 received = 0;
};

// Hands the HTTP server its connections, within bounds: over MaxConnections clients the new one is
// closed at once; each lives at most ConnectionLifetimeMs; one that sends more than
// MaxRequestBytes is answered 431 and closed before the HTTP server reads it.
class StatusServer::Listener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    // Counts sockets until the object is destroyed, not just until the client disconnects.
    int open = 0;

protected:
    // Replaces QTcpServer's own handling, so the descriptor belongs to this method until a socket
    // has taken it; each early return therefore closes it.
    void incomingConnection(qintptr descriptor) override
    {
        // Tested before a socket is made, so a client over the limit costs no object and gets no
        // HTTP answer.
        if (open >= MaxConnections) {
            ::close(int(descriptor));
            return;
        }
        auto* socket = new BoundedSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        // Raised only once the descriptor is accepted, and paired with the destroyed signal
        // connected next. The failed socket above is deleted before that connection exists, so it
        // cannot lower the count.
        ++open;
        connect(socket, &QObject::destroyed, this, [this] { --open; });
        // Connected before the HTTP server's own reader, so it runs first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // Over the limit, the waiting bytes are read and thrown away, so the HTTP server's
            // reader, which runs after this one, finds nothing to parse.
            socket->received += socket->bytesAvailable();
            if (socket->received <= MaxRequestBytes)
                return;
            (void)socket->readAll();
            // Written by hand because the HTTP server is being bypassed. Content-Length must match
            // the body: "request too large" is 17 characters and the line break makes 18.
            socket->write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
                          "Content-Length: 18\r\nConnection: close\r\n\r\nrequest too large\n");
            // Closes only after the queued answer has been sent; abort() here would discard it.
            socket->disconnectFromHost();
        });
        // The lifetime counts from the connection's start, whether it is idle or busy. With the
        // socket as context, the timer's call is dropped if the socket is destroyed first.
        QTimer::singleShot(ConnectionLifetimeMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Deleting the socket on disconnect is what frees its place under MaxConnections.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Comes last so that the limits are in place before the HTTP server can take the socket
        // from the queue.
        addPendingConnection(socket);
    }
};

// Prepares the sampling and the request handler but opens no port; that waits for listen().
StatusServer::StatusServer(Link& link, RFManager& manager, const RFReadingFile& readingFile,
                           const DatabaseTimings& timings, const Records& records, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_manager(manager)
    , m_readingFile(readingFile)
    , m_timings(timings)
    , m_records(records)
    , m_metrics(std::make_unique<RequestMetrics>(link, m_manager))
    , m_http(std::make_unique<QHttpServer>())
{
    // sampleNow() indexes totals by kind, so a kind added to RequestMetrics without widening the
    // array stops the build here.
    static_assert(std::tuple_size_v<decltype(RateSample::totals)> == RequestMetrics::KindCount);
    // The rates are taken over the last five seconds.
    m_clock.start();
    m_sampleTimer.setInterval(1000);
    // Five samples a second apart put the oldest four to five seconds back, which is the span the
    // rates cover.
    connect(&m_sampleTimer, &QTimer::timeout, this, [this] {
        m_samples.push_back(sampleNow());
        while (m_samples.size() > 5)
            m_samples.pop_front();
    });
    m_sampleTimer.start();
    // Taken at once so that the queue is never empty: statusJson() calls front() without a check,
    // and a request may come before the first tick. The trimming above leaves five, so it cannot
    // empty the queue either.
    m_samples.push_back(sampleNow());
    // The checks run in a fixed order: a bad path gives 400, an unknown one 404, and a known one
    // with another method 405. Each branch writes exactly one answer.
    m_http->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        const QString path = request.url().path();
        if (path.contains(QLatin1String(".."))) {
            responder.write(QByteArrayLiteral("bad path\n"), kTextType, StatusCode::BadRequest);
            return;
        }
        const bool known = path == QLatin1String("/") || path == QLatin1String("/metrics")
            || path == QLatin1String("/healthz") || path == QLatin1String("/readyz")
            || path == QLatin1String("/status.json");
        if (!known) {
            responder.write(QByteArrayLiteral("not found\n"), kTextType, StatusCode::NotFound);
            return;
        }
        // HEAD is refused here too, since only GET is accepted. The Allow header names the
        // permitted method, as HTTP asks of a 405.
        if (request.method() != QHttpServerRequest::Method::Get) {
            responder.write(QByteArrayLiteral("only GET\n"), {{"Content-Type", kTextType}, {"Allow", "GET"}},
                            StatusCode::MethodNotAllowed);
            return;
        }
        if (path == QLatin1String("/metrics")) {
            responder.write(metricsText(), kMetricsType);
        } else if (path == QLatin1String("/healthz")) {
            // Answering at all says the event loop turns.
            responder.write(QByteArrayLiteral("ok\n"), kTextType);
        } else if (path == QLatin1String("/readyz")) {
            // Unlike /healthz, this can fail while the program runs: 503 tells a prober to hold
            // traffic back, with the reason in the body.
            QString why;
            const bool ok = ready(m_link, m_manager, &why);
            responder.write(QString(why + QLatin1Char('\n')).toUtf8(), kTextType,
                            ok ? StatusCode::Ok : StatusCode::ServiceUnavailable);
        } else if (path == QLatin1String("/status.json")) {
            responder.write(statusJson(), QByteArrayLiteral("application/json"));
        } else {
            // Only "/" can reach this branch, as known has ruled out other paths. The page is read
            // from the Qt resources built into the program, not from the disk.
            QFile page(QStringLiteral(":/status/index.html"));
            if (!page.open(QIODevice::ReadOnly)) {
                responder.write(QByteArrayLiteral("no page\n"), kTextType, StatusCode::NotFound);
                return;
            }
            responder.write(page.readAll(), QByteArrayLiteral("text/html; charset=utf-8"));
        }
    });
}

// Defined here because destroying the owned RequestMetrics and QHttpServer needs their full types.
StatusServer::~StatusServer() = default;

// On failure it sets error, returns false and leaves no listener behind, so port() goes on giving
// 0.
bool StatusServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    m_listener = new Listener(this);
    if (!m_listener->listen(address, port)) {
        *error = m_listener->errorString();
        // The error text is copied before this, as it comes from the object being deleted.
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    // Bound only after listening has succeeded, since QHttpServer refuses a TCP server that is not
    // listening yet.
    m_http->bind(m_listener);
    return true;
}

// Gives the port really in use, which matters when listen() was asked for port 0 and the system
// chose one; 0 means there is no listener.
quint16 StatusServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

// Takes a bare port or host:port, and writes the two results only when the whole text is good. The
// host must be a numeric address: names are not looked up, and an empty host, as in ":8080", is
// refused.
bool StatusServer::parseAddress(const QString& text, QHostAddress* address, quint16* port)
{
    // A bare port keeps this loopback default, so other machines are reached only when an address
    // is given.
    QString host = QStringLiteral("127.0.0.1");
    QString number = text;
    // The last colon is the divider, because an IPv6 address has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080", and the brackets then go. "::1" without a port splits into
    // ":" and "1" and fails as an address.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        number = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    // The range is checked before narrowing to 16 bits, where 65537 would turn into 1. Port 0
    // passes.
    const uint value = number.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    const QHostAddress parsed(host);
    if (parsed.isNull())
        return false;
    *address = parsed;
    *port = quint16(value);
    return true;
}

// Values are read while the text is built, so figures of different families may be moments apart.
// A family's samples must stay together under its family() call.
QByteArray StatusServer::metricsText() const
{
    using Kind = RequestMetrics::Kind;
    using Outcome = RequestMetrics::Outcome;
    const Link& link = m_link;
    MetricsWriter w;

    w.family("ferrolink_requests_total", "counter", "Terminal requests by kind and how they ended.");
    // Each pair of kind and outcome is written even at 0, so the series exists from the first
    // scrape and its first increase can be seen.
    for (int k = 0; k < RequestMetrics::KindCount; ++k) {
        for (int o = 0; o < RequestMetrics::OutcomeCount; ++o)
            w.sample("ferrolink_requests_total",
                     label("kind", RequestMetrics::kindName(Kind(k))) + ','
                         + label("outcome", RequestMetrics::outcomeName(Outcome(o))),
                     m_metrics->count(Kind(k), Outcome(o)));
    }
    w.family("ferrolink_requests_in_flight", "gauge", "Requests that arrived and are not answered yet.");
    w.sample("ferrolink_requests_in_flight", {}, m_metrics->inFlight());
    w.family("ferrolink_request_duration_seconds", "histogram",
             "Time from a request's arrival to its reply being handed to the terminal.");
    for (int k = 0; k < RequestMetrics::KindCount; ++k)
        w.histogram("ferrolink_request_duration_seconds", label("kind", RequestMetrics::kindName(Kind(k))),
                    m_metrics->latency(Kind(k)));

    w.family("ferrolink_link_up", "gauge", "1 while the terminal link listens.");
    w.sample("ferrolink_link_up", {}, quint64(link.isListening() ? 1 : 0));
    w.family("ferrolink_terminal_slots", "gauge", "Terminal slots the link offers.");
    // Offers 0 while the link is off. The clamp matters because the value becomes unsigned: -1
    // would turn into 18446744073709551615.
    w.sample("ferrolink_terminal_slots", {}, quint64(link.isOn() ? qMax(m_records.link.ClientQty, 0) : 0));
    w.family("ferrolink_terminals_connected", "gauge", "Terminals connected now.");
    w.sample("ferrolink_terminals_connected", {}, quint64(link.connectedCount()));
    w.family("ferrolink_connections_refused_total", "counter",
             "Terminal connections refused: every slot taken, an address not allowed, or a load balancer's "
             "connection without a valid PROXY header.");
    // One family split by reason, so the total is the sum over the label; a further cause belongs
    // here as another reason.
    w.sample("ferrolink_connections_refused_total", label("reason", "full"), link.refusedCount());
    w.sample("ferrolink_connections_refused_total", label("reason", "not_allowed"), link.deniedCount());
    w.sample("ferrolink_connections_refused_total", label("reason", "proxy_header"), link.proxyHeaderCloses());
    w.family("ferrolink_terminals_closed_total", "counter",
             "Terminals closed by the server for breaking a limit: an oversized request, or replies not read.");
    w.sample("ferrolink_terminals_closed_total", label("reason", "request_too_large"), link.oversizeRequestCloses());
    w.sample("ferrolink_terminals_closed_total", label("reason", "output_full"), link.outputFullCloses());
    w.family("ferrolink_received_bytes_total", "counter", "Bytes received from terminals.");
    w.sample("ferrolink_received_bytes_total", {}, link.bytesReceivedTotal());
    w.family("ferrolink_sent_bytes_total", "counter", "Reply bytes handed to terminals.");
    w.sample("ferrolink_sent_bytes_total", {}, link.bytesSentTotal());

    w.family("ferrolink_commit_duration_seconds", "histogram", "Time of each database commit.");
    w.histogram("ferrolink_commit_duration_seconds", {}, m_timings.commits);
    w.family("ferrolink_log_sync_duration_seconds", "histogram",
             "Time of each flush of the database's log to the disk.");
    w.histogram("ferrolink_log_sync_duration_seconds", {}, m_timings.logSyncs);
    w.family("ferrolink_database_open", "gauge", "1 while the working state's database is open.");
    w.sample("ferrolink_database_open", {}, quint64(m_manager.blnActive ? 1 : 0));
    w.family("ferrolink_database_waiting_for_server", "gauge",
             "1 while the database server is gone and requests are refused until it answers.");
    w.sample("ferrolink_database_waiting_for_server", {}, quint64(m_manager.databaseLost() ? 1 : 0));
    w.family("ferrolink_reading_lines_written_total", "counter", "Lines written to the received-data file.");
    w.sample("ferrolink_reading_lines_written_total", {}, m_readingFile.linesWritten());
    w.family("ferrolink_error_log_entries_total", "counter", "Entries written to the error log.");
    w.sample("ferrolink_error_log_entries_total", {}, errorLogEntriesWritten());

    // Read once, so the process figures below come from one pass over /proc. Their names are those
    // Prometheus client libraries conventionally use.
    const ProcessFigures p = processFigures();
    w.family("process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.");
    w.sample("process_cpu_seconds_total", {}, p.cpuSeconds);
    w.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    w.sample("process_resident_memory_bytes", {}, p.residentBytes);
    w.family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    w.sample("process_virtual_memory_bytes", {}, p.virtualBytes);
    w.family("process_open_fds", "gauge", "Number of open file descriptors.");
    w.sample("process_open_fds", {}, p.openFds);
    w.family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
    w.sample("process_max_fds", {}, p.maxFds);
    w.family("process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.");
    w.sample("process_start_time_seconds", {}, p.startTimeSeconds);
    return w.take();
}

// Adds up the outcomes, so a total counts a kind's requests however they ended. The timer and
// statusJson() share it, which makes their totals comparable.
StatusServer::RateSample StatusServer::sampleNow() const
{
    RateSample sample;
    sample.ms = m_clock.elapsed();
    for (int k = 0; k < RequestMetrics::KindCount; ++k) {
        for (int o = 0; o < RequestMetrics::OutcomeCount; ++o)
            sample.totals[k] += m_metrics->count(RequestMetrics::Kind(k), RequestMetrics::Outcome(o));
    }
    return sample;
}

// Builds the data as one compact object. Counts are cast to double because a JSON value here has
// no unsigned 64-bit form; they stay exact up to 2 to the power 53.
QByteArray StatusServer::statusJson() const
{
    const Link& link = m_link;
    QJsonObject linkInfo{
        {QStringLiteral("on"), link.isOn()},
        {QStringLiteral("listening"), link.isListening()},
        {QStringLiteral("port"), int(link.serverPort())},
        {QStringLiteral("slots"), link.isOn() ? m_records.link.ClientQty : 0},
        {QStringLiteral("connected"), link.connectedCount()},
    };
    QJsonArray slotRows;
    // Slots are numbered from 1 and MaxSlots is itself a valid slot. Those not loaded are left
    // out, so a row's place in the array is not its slot number.
    for (int s = 1; s <= LinkLimits::MaxSlots; ++s) {
        if (!link.slotLoaded(s))
            continue;
        const RequestMetrics::SlotView& view = m_metrics->slot(s);
        // Gates the details of the row: a slot without a terminal shows empty strings and 0
        // requests, whatever the metrics or the link still hold for it.
        const bool connected = link.isConnected(s);
        slotRows.append(QJsonObject{
            {QStringLiteral("slot"), link.buttonKey(s)},
            {QStringLiteral("connected"), connected},
            {QStringLiteral("address"), connected ? link.peerAddress(s) : QString()},
            {QStringLiteral("since"),
             connected && view.connectedSince.isValid() ? view.connectedSince.toString(Qt::ISODate) : QString()},
            {QStringLiteral("requests"), double(connected ? view.requests : 0)},
            {QStringLiteral("lastRequest"), connected ? view.lastRequest : QString()},
            {QStringLiteral("lastReply"), connected ? link.LastSent(s) : QString()},
        });
    }
    const RecordSet& rs = m_manager.recordset();
    QString table;
    // -1 means the count is unknown, which keeps it apart from an empty table with 0 rows.
    double rows = -1;
    if (m_manager.blnActive && rs.isOpen()) {
        table = rs.tableName();
        // Counting may throw; catching it here costs only this one figure, and the rest of the
        // status is still sent.
        try {
            rows = double(rs.recordCount());
        } catch (...) {
            rows = -1;
        }
    }
    // The connection string goes through Secrets::masked() because this object is sent to HTTP
    // clients; a new field drawn from it needs the same.
    QJsonObject database{
        {QStringLiteral("open"), m_manager.blnActive},
        {QStringLiteral("waitingForServer"), m_manager.databaseLost()},
        {QStringLiteral("connection"), Secrets::masked(m_records.atf.ConnectionString)},
        {QStringLiteral("table"), table},
        {QStringLiteral("rows"), rows},
    };
    QJsonObject requests, rates;
    // A fresh sample that is not added to the queue, so frequent requests do not shorten the span
    // of the rates.
    const RateSample now = sampleNow();
    const RateSample& base = m_samples.front();
    const double seconds = double(now.ms - base.ms) / 1000.0;
    for (int k = 0; k < RequestMetrics::KindCount; ++k) {
        const QString kind = QString::fromLatin1(RequestMetrics::kindName(RequestMetrics::Kind(k)));
        requests.insert(kind, double(now.totals[k]));
        // With 40 requests at 1000 ms and 58 now at 5500 ms, the rate is 18 / 4.5 = 4 per second.
        // Under half a second of history it is given as 0, which avoids dividing by zero or by a
        // span too short to mean much.
        rates.insert(kind, seconds >= 0.5 ? double(now.totals[k] - base.totals[k]) / seconds : 0.0);
    }
    QJsonObject root{
        {QStringLiteral("link"), linkInfo},
        {QStringLiteral("slots"), slotRows},
        {QStringLiteral("database"), database},
        {QStringLiteral("requests"), requests},
        {QStringLiteral("rates"), rates},
        {QStringLiteral("requestsTotal"), double(m_metrics->total())},
        {QStringLiteral("readingLines"), double(m_readingFile.linesWritten())},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
