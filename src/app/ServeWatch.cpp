/*
 * Keeps outside observers informed while the link runs. startServeWatch first opens the HTTP
 * endpoint, if one is asked for, and only then reports readiness, so a failed endpoint never
 * counts as a started service. After that, signals of the link and the manager start a one-second
 * timer that sends a freshly built status line.
 */
#include "app/ServeWatch.h"

#include "app/Program.h"
#include "app/ServiceNotify.h"
#include "app/StatusServer.h"
#include "database/RFManager.h"
#include "link/Link.h"

#include <QTimer>

namespace {

QString serviceStatus(const Link& link, const RFManager& manager)
{
    if (!link.isListening())
        return QStringLiteral("link off");
    QString text = QStringLiteral("listening on port %1, terminals connected: %2")
                       .arg(link.serverPort())
                       .arg(link.connectedCount());
    // A lost database is named ahead of a missing working state, so the line carries one reason at
    // most.
    if (manager.databaseLost())
        text += QStringLiteral(", waiting for the database server");
    else if (!manager.blnActive)
        text += QStringLiteral(", no working state open");
    return text;
}

} // namespace

bool validHttpAddress(const QString& text)
{
    // Parsed by the same function startServeWatch uses, so both accept the same texts; the results
    // are dropped.
    QHostAddress address;
    quint16 port = 0;
    return StatusServer::parseAddress(text, &address, &port);
}

bool startServeWatch(Program& program, const QString& httpAddress, QObject* context, QString* message, QString* error)
{
    if (!httpAddress.isEmpty()) {
        QHostAddress address;
        quint16 port = 0;
        if (!StatusServer::parseAddress(httpAddress, &address, &port)) {
            *error = httpAddress + QStringLiteral(" is not ADDRESS:PORT");
            return false;
        }
        auto* server = new StatusServer(program.link(), program.manager(), program.readingFile(),
                                        program.databaseTimings(), program.records(), context);
        if (!server->listen(address, port, error)) {
            *error = QStringLiteral("cannot listen for HTTP on %1: %2").arg(httpAddress, *error);
            // The context owns the server, but would keep the failed one until its own end.
            delete server;
            return false;
        }
        // Brackets keep the colons of an IPv6 address apart from the port, as in [::1]:8080.
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
            ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
            : address.toString();
        *message = QStringLiteral("http on %1:%2").arg(host).arg(server->port());
    }

    // The status line follows the terminals and the database, at most once a second.
    auto* pending = new QTimer(context);
    pending->setSingleShot(true);
    pending->setInterval(1000);
    Link& link = program.link();
    QObject::connect(pending, &QTimer::timeout, context,
                     [&link, &program] { ServiceNotify::status(serviceStatus(link, program.manager())); });
    // A running timer is not restarted: steady changes would otherwise push the status line back
    // for ever. Ten changes within one second give one line, built from the state at the timeout.
    auto later = [pending] {
        if (!pending->isActive())
            pending->start();
    };
    QObject::connect(&link, &Link::terminalsChanged, context, later);
    QObject::connect(&link, &Link::switched, context, later);
    QObject::connect(&program.manager(), &RFManager::databaseLostChanged, context, later);
    ServiceNotify::ready(serviceStatus(link, program.manager()));
    ServiceNotify::startWatchdog(context);
    return true;
}
