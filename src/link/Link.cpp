#include "link/Link.h"

#include "link/ProxyHeader.h"

#include "shell/Failure.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcLink, "ferrolink.link", QtInfoMsg)

namespace {

// Terminals are IPv4; a dual-stack listener reports them as IPv4-mapped IPv6 addresses.
QString dottedAddress(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// A short printable excerpt of a terminal's bytes for the log, never the whole buffer.
QString excerpt(const QByteArray& bytes)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size() && i < 32; ++i) {
        const uchar b = uchar(bytes[i]);
        text += (b >= 0x20 && b < 0x7F) ? QString(QChar(b)) : QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > 32)
        text += QStringLiteral("...");
    return text;
}

} // namespace

// Hands out unbuffered sockets: Qt then reads nothing by itself (a buffered socket asks the kernel
// how much is there before every read and copies the bytes through its own buffer), and the link
// reads a terminal's bytes straight into its own buffer, once per arrival.
class Link::Listener : public QTcpServer
{
public:
    explicit Listener(Link* link) : QTcpServer(link), m_link(link) {}

    bool hasAccepted() const { return !m_accepted.isEmpty(); }
    QAbstractSocket* takeAccepted() { return m_accepted.takeFirst(); }
    void dropAccepted()
    {
        for (QAbstractSocket* socket : std::as_const(m_accepted))
            delete socket;
        m_accepted.clear();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QAbstractSocket(QAbstractSocket::TcpSocket, this);
        if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState,
                                         QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        m_accepted.append(socket);
        m_link->sckConnect_ConnectionRequest();
    }

private:
    Link* m_link;
    QList<QAbstractSocket*> m_accepted;
};

Link::Link(const LinkSettings& settings) : m_settings(settings), m_server(new Listener(this))
{
    // A shift's worth of terminals may all reconnect at once after an access point restarts.
    m_server->setListenBacklogSize(128);
    connect(m_server, &QTcpServer::acceptError, this, [this] { stop(); });
}

Link::~Link() = default;

void Link::setRequestHandler(RequestHandler handler)
{
    m_handler = std::move(handler);
}

bool Link::start(const LoadingProgress& progress)
{
    if (progress)
        progress(10);
    m_on = true;
    Q_EMIT switched(true);
    sckConnectLoad(1, m_settings.ClientQty, 1);
    if (progress)
        progress(10);
    const bool listening = sckConnectListen();
    if (progress)
        progress(10);
    if (!listening) {
        // The listening endpoint failed: the link goes off as after any failure of slot 0.
        const QString error = m_listenError;
        stop();
        m_listenError = error;
        return false;
    }
    return true;
}

void Link::stop()
{
    int highest = m_settings.ClientQty;
    for (int s = LinkLimits::MaxSlots; s > highest; --s) {
        if (m_slots[s].loaded)
            highest = s;
    }
    sckConnectUnload(QStringLiteral("Both"), highest, 1, -1);
    closeListener();
    m_on = false;
    Q_EMIT switched(false);
}

bool Link::sckConnectListen()
{
    closeListener();
    m_listenError.clear();
    const int port = m_settings.LocalPort;
    // Port 0 takes any free port (serverPort() tells which): tests and `serve --port 0` use it.
    if (port < 0 || port > 65535) {
        m_listenError = QStringLiteral("port %1 is out of range").arg(port);
        return false;
    }
    QHostAddress address(QHostAddress::Any);
    if (!m_settings.ListenAddress.isEmpty()) {
        address = QHostAddress(m_settings.ListenAddress);
        if (address.isNull()) {
            m_listenError = QStringLiteral("%1 is not an address to listen on").arg(m_settings.ListenAddress);
            return false;
        }
    }
    m_access = TerminalAccess(m_settings.AllowedTerminals);
    m_proxies = TerminalAccess(m_settings.Proxies);
    m_proxiesSet = !m_settings.Proxies.isEmpty();
    if (!m_server->listen(address, quint16(port))) {
        m_listenError = m_server->errorString();
        qCWarning(lcLink, "cannot listen on port %d: %s", port, qPrintable(m_listenError));
        return false;
    }
    Q_EMIT listeningOn(m_server->serverPort());
    return true;
}

void Link::sckConnectLoad(int first, int last, int step)
{
    if (step == 0)
        return;
    for (int s = first; step > 0 ? s <= last : s >= last; s += step) {
        if (!validSlot(s))
            continue;
        Slot& slot = m_slots[s];
        // A slot that exists keeps its terminal.
        if (slot.loaded)
            continue;
        slot.loaded = true;
        slot.tooltip.clear();
        slot.buttonEnabled = false;
    }
    Q_EMIT terminalsChanged();
}

void Link::sckConnectUnload(const QString& mode, int first, int last, int step)
{
    if (step == 0)
        return;
    const bool remove = mode != QLatin1String("Close");
    for (int s = first; step > 0 ? s <= last : s >= last; s += step) {
        if (!validSlot(s))
            continue;
        if (m_slots[s].socket)
            sckConnect_Close(s);
        if (remove)
            m_slots[s].loaded = false;
    }
    Q_EMIT terminalsChanged();
}

void Link::sckConnect_Close(int s)
{
    if (s == 0) {
        closeListener();
        return;
    }
    closeSlot(s, false);
}

void Link::closeSlot(int s, bool discardOutput)
{
    if (!validSlot(s))
        return;
    Slot& slot = m_slots[s];
    const bool hadTerminal = slot.socket != nullptr;
    if (slot.socket)
        detachSocket(slot, discardOutput);
    slot.tooltip.clear();
    slot.buttonEnabled = false;
    // The next terminal in this slot starts clean.
    slot.pending.clear();
    slot.early.clear();
    if (hadTerminal) {
        Q_EMIT terminalClosed(s);
        Q_EMIT terminalsChanged();
    }
}

void Link::SendCommand(int s, const QString& reply)
{
    if (!validSlot(s))
        return;
    Slot& slot = m_slots[s];
    if (!slot.socket || slot.socket->state() != QAbstractSocket::ConnectedState)
        return;
    // The terminal whose request is being handled left and another took its slot meanwhile.
    if (slot.busy && slot.handling != slot.connection)
        return;
    QAbstractSocket* socket = slot.socket;
    QByteArray bytes = TextCodec::encode(reply);
    const quint64 size = quint64(bytes.size());
    if (socket->bytesToWrite() == 0) {
        // Nothing queued before it: hand the reply straight to the kernel. The socket's own write
        // would switch its write notifier on and off again for every reply, each time waking the
        // event loop.
        const ssize_t sent = ::send(int(socket->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // The terminal is gone: the reply is dropped with its slot.
            sckConnect_Error(s);
            return;
        }
        if (sent == bytes.size()) {
            m_lastSent[s] = reply.left(reply.size() - 1);
            m_bytesOut += size;
            Q_EMIT replySent(s, reply);
            sckConnect_SendComplete(s);
            return;
        }
        if (sent > 0)
            bytes.remove(0, sent);
    }
    // The rest waits in the socket, which sends it as the terminal reads.
    socket->write(bytes);
    m_lastSent[s] = reply.left(reply.size() - 1);
    m_bytesOut += size;
    Q_EMIT replySent(s, reply);
    if (socket->bytesToWrite() > LinkLimits::OutputCap)
        closeOutputFull(s);
}

bool Link::isListening() const
{
    return m_server->isListening();
}

quint16 Link::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

bool Link::slotLoaded(int s) const
{
    return validSlot(s) && m_slots[s].loaded;
}

bool Link::isConnected(int s) const
{
    return validSlot(s) && m_slots[s].socket && m_slots[s].socket->state() == QAbstractSocket::ConnectedState;
}

int Link::connectedCount() const
{
    int count = 0;
    for (int s = 1; s <= LinkLimits::MaxSlots; ++s)
        count += isConnected(s) ? 1 : 0;
    return count;
}

QString Link::buttonKey(int s) const
{
    return QLatin1Char('T') + QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
}

QString Link::buttonTooltip(int s) const
{
    return validSlot(s) ? m_slots[s].tooltip : QString();
}

bool Link::buttonEnabled(int s) const
{
    return validSlot(s) && m_slots[s].buttonEnabled;
}

QString Link::peerAddress(int s) const
{
    return isConnected(s) ? dottedAddress(m_slots[s].terminal) : QString();
}

quint16 Link::peerPort(int s) const
{
    return isConnected(s) ? m_slots[s].terminalPort : 0;
}

int Link::slotOfButtonKey(const QString& key)
{
    if (!key.startsWith(QLatin1Char('T')))
        return 0;
    bool ok = false;
    const int s = key.mid(1).toInt(&ok);
    return ok && s >= 1 && s <= LinkLimits::MaxSlots ? s : 0;
}

QString Link::ReceiveBuffer(int s) const
{
    return validSlot(s) ? TextCodec::decode(m_slots[s].pending) : QString();
}

const QString& Link::LastSent(int s) const
{
    static const QString none;
    return validSlot(s) ? m_lastSent[s] : none;
}

quint64 Link::bytesReceived(int s) const
{
    return validSlot(s) ? m_slots[s].received : 0;
}

QAbstractSocket* Link::socket(int s) const
{
    return validSlot(s) ? m_slots[s].socket : nullptr;
}

void Link::reset()
{
    for (int s = LinkLimits::MaxSlots; s >= 1; --s) {
        Slot& slot = m_slots[s];
        if (slot.socket)
            detachSocket(slot, true);
        for (QAbstractSocket* socket : std::as_const(slot.retired))
            socket->deleteLater();
        slot = Slot();
        m_lastSent[s].clear();
    }
    closeListener();
    m_on = false;
    m_handler = nullptr;
    m_listenError.clear();
    m_access = TerminalAccess();
    m_proxies = TerminalAccess();
    m_proxiesSet = false;
    m_refused = m_denied = m_proxyHeaderCloses = m_oversizeCloses = m_outputFullCloses = m_requests = 0;
    m_bytesIn = m_bytesOut = 0;
}

void Link::sckConnect_ConnectionRequest()
{
    while (m_server->hasAccepted()) {
        QAbstractSocket* socket = m_server->takeAccepted();
        if (m_proxiesSet && m_proxies.allows(socket->peerAddress()))
            awaitProxyHeader(socket);
        else
            admit(socket, socket->peerAddress(), socket->peerPort(), {});
    }
}

void Link::admit(QAbstractSocket* socket, const QHostAddress& terminal, quint16 terminalPort, const QByteArray& early)
{
    const QString address = dottedAddress(terminal);
    // Checked before any slot is looked at, so that a stranger cannot even close the old
    // connection of the terminal whose address it copies.
    if (!m_access.allows(terminal)) {
        ++m_denied;
        qCInfo(lcLink, "denied %s: not an allowed terminal", qPrintable(address));
        socket->abort();
        socket->deleteLater();
        Q_EMIT connectionDenied(address);
        return;
    }
    const int quantity = qMin(m_settings.ClientQty, LinkLimits::MaxSlots);
    for (int s = 1; s <= quantity; ++s) {
        Slot& slot = m_slots[s];
        if (!slot.loaded)
            continue;
        // A terminal that connects again from the same address loses its old connection.
        if (isConnected(s) && slot.tooltip == address)
            sckConnect_Close(s);
        if (!isConnected(s)) {
            acceptInto(s, socket, address);
            slot.terminal = terminal;
            slot.terminalPort = terminalPort;
            if (!early.isEmpty()) {
                slot.early = early;
                sckConnect_DataArrival(s);
            }
            return;
        }
    }
    ++m_refused;
    qCInfo(lcLink, "refused %s: all %d slots are taken", qPrintable(address), quantity);
    socket->abort();
    socket->deleteLater();
    Q_EMIT connectionRefused(address);
}

void Link::awaitProxyHeader(QAbstractSocket* socket)
{
    AwaitingHeader waiting;
    waiting.socket = socket;
    waiting.proxy = socket->peerAddress();
    waiting.deadline = new QTimer(socket);
    waiting.deadline->setSingleShot(true);
    connect(waiting.deadline, &QTimer::timeout, this, [this, socket] {
        refuseProxyHeader(socket, QStringLiteral("no header within %1 ms").arg(LinkLimits::ProxyHeaderTimeoutMs));
    });
    connect(socket, &QAbstractSocket::channelReadyRead, this, [this, socket] { proxyHeaderArrival(socket); });
    connect(socket, &QAbstractSocket::disconnected, this,
            [this, socket] { refuseProxyHeader(socket, QStringLiteral("closed before its header")); });
    waiting.deadline->start(LinkLimits::ProxyHeaderTimeoutMs);
    m_awaiting.append(waiting);
    if (m_awaiting.size() > LinkLimits::ProxyHeaderWaitingCap) {
        refuseProxyHeader(socket, QStringLiteral("too many connections waiting for their header"));
        return;
    }
    // Bytes may have come with the connection itself.
    proxyHeaderArrival(socket);
}

void Link::proxyHeaderArrival(QAbstractSocket* socket)
{
    const auto found = std::find_if(m_awaiting.begin(), m_awaiting.end(),
                                    [socket](const AwaitingHeader& w) { return w.socket == socket; });
    if (found == m_awaiting.end())
        return;
    AwaitingHeader& waiting = *found;
    // Never more than the longest header: a terminal's bytes past it wait in the socket.
    char buffer[ProxyHeader::MaxSize];
    const qint64 n = socket->read(buffer, ProxyHeader::MaxSize - waiting.bytes.size());
    if (n < 0) {
        refuseProxyHeader(socket, QStringLiteral("closed before its header"));
        return;
    }
    // Closed meanwhile, through a signal of the read.
    if (n == 0 || std::none_of(m_awaiting.cbegin(), m_awaiting.cend(), [socket](const AwaitingHeader& w) {
            return w.socket == socket;
        }))
        return;
    waiting.bytes.append(buffer, n);
    const ProxyHeader::Result header = ProxyHeader::parse(waiting.bytes);
    if (header.malformed()) {
        refuseProxyHeader(socket, header.error + QStringLiteral(", beginning ") + excerpt(waiting.bytes));
        return;
    }
    if (!header.complete())
        return;
    const QByteArray early = waiting.bytes.mid(header.length);
    QTimer* deadline = waiting.deadline;
    m_awaiting.erase(found);
    socket->disconnect(this);
    delete deadline;
    if (header.local)
        admit(socket, socket->peerAddress(), socket->peerPort(), early);
    else
        admit(socket, header.source, header.sourcePort, early);
}

void Link::refuseProxyHeader(QAbstractSocket* socket, const QString& why)
{
    const auto found = std::find_if(m_awaiting.cbegin(), m_awaiting.cend(),
                                    [socket](const AwaitingHeader& w) { return w.socket == socket; });
    // Told twice (its read failed and it disconnected): closed and counted once.
    if (found == m_awaiting.cend())
        return;
    const QString address = dottedAddress(found->proxy);
    m_awaiting.erase(found);
    ++m_proxyHeaderCloses;
    qCInfo(lcLink, "closed a connection from %s: %s", qPrintable(address), qPrintable(why));
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    Q_EMIT proxyHeaderRefused(address, why);
}

void Link::dropAwaiting()
{
    for (const AwaitingHeader& waiting : std::as_const(m_awaiting)) {
        waiting.socket->disconnect(this);
        waiting.socket->abort();
        waiting.socket->deleteLater();
    }
    m_awaiting.clear();
}

void Link::acceptInto(int s, QAbstractSocket* socket, const QString& address)
{
    Slot& slot = m_slots[s];
    if (slot.socket)
        sckConnect_Close(s);
    slot.socket = socket;
    slot.pending.clear();
    slot.received = 0;
    ++slot.connection;
    slot.tooltip = address;
    slot.buttonEnabled = true;
    // Replies are a few bytes each; send them at once rather than waiting to fill a segment.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Also told while a request of the slot is handled (readyRead is not, inside its own handler).
    connect(socket, &QAbstractSocket::channelReadyRead, this, [this, s] { sckConnect_DataArrival(s); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, s] { sckConnect_Close(s); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, s] { sckConnect_Error(s); });
    connect(socket, &QAbstractSocket::bytesWritten, this, [this, s] { sckConnect_SendComplete(s); });
    Q_EMIT terminalConnected(s, address);
    Q_EMIT terminalsChanged();
}

void Link::sckConnect_DataArrival(int s)
{
    if (!validSlot(s))
        return;
    Slot& slot = m_slots[s];
    // Per-slot order: bytes that arrive while a request of this slot is handled (a message box
    // runs its own event loop) wait in the socket and are taken up by the loop below.
    if (slot.busy) {
        slot.announcedWhileBusy = true;
        // The bytes wait in the kernel until the request is done, but a terminal that leaves
        // meanwhile is noticed now, so that its reply is dropped.
        char probe;
        const ssize_t n =
            slot.socket ? ::recv(int(slot.socket->socketDescriptor()), &probe, 1, MSG_PEEK | MSG_DONTWAIT) : 1;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            sckConnect_Close(s);
        return;
    }
    slot.busy = true;
    char buffer[ArrivalChunk];
    while (slot.socket) {
        QAbstractSocket* socket = slot.socket;
        slot.handling = slot.connection;
        slot.announcedWhileBusy = false;
        // Nothing more there: 0. The terminal closed its end or the connection broke: below 0.
        const bool early = !slot.early.isEmpty();
        qint64 n = 0;
        if (early) {
            n = slot.early.size();
            std::memcpy(buffer, slot.early.constData(), size_t(n));
            slot.early.clear();
        } else {
            n = socket->read(buffer, ArrivalChunk);
        }
        if (n < 0) {
            sckConnect_Close(s);
            break;
        }
        if (n == 0)
            break;
        slot.received += quint64(n);
        m_bytesIn += quint64(n);
        frameArrival(s, socket, QByteArrayView(buffer, n));
        // A short read took everything the kernel held; what comes later is announced anew,
        // unless it was announced while this slot was busy.
        if (n < ArrivalChunk && !slot.announcedWhileBusy && !early)
            break;
    }
    slot.busy = false;
    for (QAbstractSocket* socket : std::as_const(slot.retired))
        socket->deleteLater();
    slot.retired.clear();
}

bool Link::frameArrival(int s, QAbstractSocket* socket, QByteArrayView bytes)
{
    Slot& slot = m_slots[s];
    const quint64 connection = slot.connection;
    qsizetype start = 0;
    while (true) {
        const qsizetype cr = bytes.indexOf('\r', start);
        if (cr < 0)
            break;
        QString request;
        if (slot.pending.isEmpty()) {
            if (cr - start > LinkLimits::RequestCap) {
                closeOversizeRequest(s, bytes.sliced(start, 32).toByteArray());
                return false;
            }
            request = TextCodec::decode(bytes.sliced(start, cr - start));
        } else {
            slot.pending.append(bytes.sliced(start, cr - start));
            if (slot.pending.size() > LinkLimits::RequestCap) {
                closeOversizeRequest(s, slot.pending.left(32));
                return false;
            }
            request = TextCodec::decode(slot.pending);
            // Emptied before the request is handled, so no later byte can join it.
            slot.pending.clear();
        }
        start = cr + 1;
        ++m_requests;
        Q_EMIT requestReceived(s, request);
        if (m_handler) {
            try {
                m_handler(s, request);
            } catch (const Failure& failure) {
                Q_EMIT requestFailed(s, failure.number(), failure.description());
            } catch (const std::exception& error) {
                Q_EMIT requestFailed(s, 0, QString::fromLocal8Bit(error.what()));
            }
        }
        // The terminal left (or was replaced) while its request was handled: the rest of its
        // bytes go with it.
        if (slot.socket != socket || slot.connection != connection)
            return false;
    }
    if (start < bytes.size()) {
        slot.pending.append(bytes.sliced(start));
        if (slot.pending.size() > LinkLimits::RequestCap) {
            closeOversizeRequest(s, slot.pending.left(32));
            return false;
        }
    }
    return true;
}

void Link::sckConnect_Error(int s)
{
    sckConnect_Close(s);
}

void Link::sckConnect_SendComplete(int s)
{
    Slot& slot = m_slots[s];
    if (slot.socket && slot.socket->bytesToWrite() == 0)
        Q_EMIT sendComplete(s, m_lastSent[s]);
}

void Link::detachSocket(Slot& slot, bool discardOutput)
{
    QAbstractSocket* socket = slot.socket;
    slot.socket = nullptr;
    socket->disconnect(this);
    if (!discardOutput && socket->state() == QAbstractSocket::ConnectedState)
        socket->flush();
    socket->abort();
    // Never deleted here: the socket may be the sender of the signal being handled.
    if (slot.busy)
        slot.retired.append(socket);
    else
        socket->deleteLater();
}

void Link::closeOversizeRequest(int s, const QByteArray& request)
{
    ++m_oversizeCloses;
    qCWarning(lcLink, "closed slot %d (%s): a request of more than %lld bytes, beginning %s", s,
              qPrintable(m_slots[s].tooltip), qlonglong(LinkLimits::RequestCap), qPrintable(excerpt(request)));
    closeSlot(s, true);
}

void Link::closeOutputFull(int s)
{
    ++m_outputFullCloses;
    qCWarning(lcLink, "closed slot %d (%s): more than %lld reply bytes the terminal does not read", s,
              qPrintable(m_slots[s].tooltip), qlonglong(LinkLimits::OutputCap));
    closeSlot(s, true);
}

void Link::closeListener()
{
    m_server->dropAccepted();
    dropAwaiting();
    if (m_server->isListening())
        m_server->close();
}
