#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <deque>
#include <memory>

struct DatabaseTimings;
class Link;
class QHttpServer;
class RFManager;
struct Records;
class RequestMetrics;
class RFReadingFile;

// The headless server's HTTP endpoint for the people and machines that watch it: the metrics in
// Prometheus's text format, a status page with its JSON, and the health and readiness checks. It
// runs on the event loop beside the terminals and only reads counters kept as requests pass; its
// clients are bounded like terminals are (connections, request size, time).
class StatusServer : public QObject
{
    Q_OBJECT
public:
    // At most this many HTTP clients at once; more are closed as they come.
    static constexpr int MaxConnections = 32;
    // A request head larger than this is answered 431 and its connection closed.
    static constexpr qint64 MaxRequestBytes = 16 * 1024;
    // A connection lives at most this long, whatever it does (a slow client, a keep-alive scraper
    // reconnects).
    static constexpr int ConnectionLifetimeMs = 10000;

    // Reads what the link, the manager, the received-data file and the database's timings count, and
    // the link's settings and the connection string from the records.
    StatusServer(Link& link, RFManager& manager, const RFReadingFile& readingFile, const DatabaseTimings& timings,
                 const Records& records, QObject* parent = nullptr);
    ~StatusServer() override;

    // Listens on address:port (0: any free port). False with *error set when it cannot.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

    // The texts the endpoints answer with.
    QByteArray metricsText() const;
    QByteArray statusJson() const;

    // Parses "ADDRESS:PORT", "[V6ADDRESS]:PORT" or "PORT" (127.0.0.1 then). False when it is
    // neither.
    static bool parseAddress(const QString& text, QHostAddress* address, quint16* port);

private:
    // Requests so far by kind, taken once a second for the rates of the status page.
    struct RateSample
    {
        qint64 ms = 0;
        std::array<quint64, 6> totals{};
    };
    RateSample sampleNow() const;

    class Listener;
    Link& m_link;
    RFManager& m_manager;
    const RFReadingFile& m_readingFile;
    const DatabaseTimings& m_timings;
    const Records& m_records;
    std::unique_ptr<RequestMetrics> m_metrics;
    std::unique_ptr<QHttpServer> m_http;
    Listener* m_listener = nullptr;
    QElapsedTimer m_clock;
    QTimer m_sampleTimer;
    std::deque<RateSample> m_samples;
};
