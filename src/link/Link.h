#pragma once

#include "link/LinkLimits.h"
#include "template/TerminalAccess.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QAbstractSocket;
class QTimer;
struct LinkSettings;

// The terminal link: the listening endpoint (slot 0) and one connection slot per hand-held
// terminal, each with its button on the terminal toolbar. Bytes are framed into requests at each
// carriage return and handed, with their slot, to the request handler; replies go back through
// SendCommand. Everything runs on the one event loop.
class Link : public QObject
{
    Q_OBJECT
public:
    // Receives every complete request, without its carriage return.
    using RequestHandler = std::function<void(int slot, const QString& request)>;
    // Advances the loading progress by the given amount.
    using LoadingProgress = std::function<void(int step)>;

    // settings: the port, the slots and who may connect, read at each start and connection.
    explicit Link(const LinkSettings& settings);
    ~Link() override;

    void setRequestHandler(RequestHandler handler);

    // Switches the link on with the settings LocalPort and ClientQty: the slots made, slot 0
    // listening. False when the port could not be listened on; the link is then off again and
    // listenError() says why.
    bool start(const LoadingProgress& progress = {});
    // Switches the link off: every slot closed and removed, slot 0 closed.
    void stop();

    // Slot 0 listens on LocalPort (listening again when it already was). False on failure.
    bool sckConnectListen();
    // Creates the slots first..last by step, each with its toolbar button.
    void sckConnectLoad(int first, int last, int step);
    // Closes the slots first..last by step; unless mode is "Close" also removes them.
    void sckConnectUnload(const QString& mode, int first, int last, int step);
    // Closes slot s (0: the listening endpoint).
    void sckConnect_Close(int slot);
    // Sends one reply (ending with its carriage return) to slot s; dropped when the terminal that
    // sent the request being handled there is gone.
    void SendCommand(int slot, const QString& reply);

    // Whether the link is on: switched on and not switched off since.
    bool isOn() const { return m_on; }
    bool isListening() const;
    // The port slot 0 actually listens on, 0 when it does not.
    quint16 serverPort() const;
    QString listenError() const { return m_listenError; }

    // Slot state, for the windows and the tests. Slots are numbered 1..MaxSlots.
    bool slotLoaded(int slot) const;
    bool isConnected(int slot) const;
    int connectedCount() const;
    QString buttonKey(int slot) const;
    QString buttonTooltip(int slot) const;
    bool buttonEnabled(int slot) const;
    QString peerAddress(int slot) const;
    quint16 peerPort(int slot) const;
    // The slot a terminal toolbar button belongs to ("T07" -> 7, "T100" -> 100), 0 if none.
    static int slotOfButtonKey(const QString& key);

    // The request being assembled in slot s, and the last reply handed to it without its final
    // carriage return.
    QString ReceiveBuffer(int slot) const;
    const QString& LastSent(int slot) const;
    // Bytes taken from the terminal now in slot s since it connected.
    quint64 bytesReceived(int slot) const;

    // Connections refused because every slot was taken, and connections closed by the link itself
    // because a terminal broke a limit.
    quint64 refusedCount() const { return m_refused; }
    // Connections closed because their address is not among the allowed terminals.
    quint64 deniedCount() const { return m_denied; }
    // Connections from a load balancer closed because they brought no valid PROXY header in time.
    quint64 proxyHeaderCloses() const { return m_proxyHeaderCloses; }
    quint64 oversizeRequestCloses() const { return m_oversizeCloses; }
    quint64 outputFullCloses() const { return m_outputFullCloses; }
    quint64 forcedCloseCount() const { return m_oversizeCloses + m_outputFullCloses; }
    quint64 requestCount() const { return m_requests; }
    // Bytes taken from terminals and replies handed to them, over the whole run.
    quint64 bytesReceivedTotal() const { return m_bytesIn; }
    quint64 bytesSentTotal() const { return m_bytesOut; }

    // Back to the state of a fresh start: link off, buffers emptied, counters zero, no handler.
    void reset();

    // A slot's socket. It is unbuffered: the link reads a terminal's bytes straight from the
    // descriptor when it is told they are there.
    QAbstractSocket* socket(int slot) const;

Q_SIGNALS:
    // The link went on or off.
    void switched(bool on);
    // Slot 0 listens on this port.
    void listeningOn(quint16 port);
    // A complete request arrived in a slot, before it is handled.
    void requestReceived(int slot, const QString& request);
    // A reply was handed to slot s's terminal (it may still wait in the socket).
    void replySent(int slot, const QString& reply);
    // Everything handed to slot s has gone out; lastSent is its last reply without the carriage return.
    void sendComplete(int slot, const QString& lastSent);
    // A slot was created, removed, connected or closed.
    void terminalsChanged();
    // A terminal was accepted into a slot, or its slot closed.
    void terminalConnected(int slot, const QString& address);
    void terminalClosed(int slot);
    // A connection was refused because every slot was taken.
    void connectionRefused(const QString& address);
    // A connection was closed before it got a slot: its address is not allowed.
    void connectionDenied(const QString& address);
    // A connection from a load balancer was closed: it sent no valid PROXY header in time.
    void proxyHeaderRefused(const QString& proxyAddress, const QString& why);
    // The request handler failed on a request of slot s: an error that goes to the error log, which
    // ends the run.
    void requestFailed(int slot, qint64 number, const QString& description);

private:
    struct Slot
    {
        bool loaded = false;
        QAbstractSocket* socket = nullptr;
        QString tooltip;
        // The terminal's own address: the peer's, or the one a load balancer's header names.
        QHostAddress terminal;
        quint16 terminalPort = 0;
        bool buttonEnabled = false;
        // Bytes after the last carriage return, still undecoded so that a double-byte character
        // split between two arrivals comes out whole.
        QByteArray pending;
        // Bytes that came in one packet with a load balancer's header, framed before the socket is read.
        QByteArray early;
        // Counts the connections accepted into the slot, so that a reply meant for one terminal
        // never reaches the next in the same slot.
        quint64 connection = 0;
        quint64 handling = 0;
        quint64 received = 0;
        // A request of this slot is being handled; later bytes wait in the socket.
        bool busy = false;
        // Bytes were announced while busy: the socket is read again before the slot rests.
        bool announcedWhileBusy = false;
        // Sockets closed while busy: their signal may still be on the stack below the handler,
        // and an event loop run by the handler would delete them under it.
        QList<QAbstractSocket*> retired;
    };

    void sckConnect_ConnectionRequest();
    void sckConnect_DataArrival(int slot);
    void sckConnect_Error(int slot);
    void sckConnect_SendComplete(int slot);
    // A connection from a load balancer, held without a slot until its header names the terminal.
    struct AwaitingHeader
    {
        QAbstractSocket* socket = nullptr;
        QHostAddress proxy;
        QByteArray bytes;
        QTimer* deadline = nullptr;
    };

    void admit(QAbstractSocket* socket, const QHostAddress& terminal, quint16 terminalPort, const QByteArray& early);
    void awaitProxyHeader(QAbstractSocket* socket);
    void proxyHeaderArrival(QAbstractSocket* socket);
    void refuseProxyHeader(QAbstractSocket* socket, const QString& why);
    void dropAwaiting();
    void acceptInto(int slot, QAbstractSocket* socket, const QString& address);
    bool frameArrival(int slot, QAbstractSocket* socket, QByteArrayView bytes);
    void detachSocket(Slot& slot, bool discardOutput);
    void closeSlot(int slot, bool discardOutput);
    void closeOversizeRequest(int slot, const QByteArray& request);
    void closeOutputFull(int slot);
    void closeListener();
    bool validSlot(int slot) const { return slot >= 1 && slot <= LinkLimits::MaxSlots; }

    // Bytes taken from a terminal's socket at a time.
    static constexpr qint64 ArrivalChunk = 16 * 1024;

    class Listener;
    const LinkSettings& m_settings;
    Listener* m_server = nullptr;
    std::array<Slot, LinkLimits::MaxSlots + 1> m_slots;
    std::array<QString, LinkLimits::MaxSlots + 1> m_lastSent;
    RequestHandler m_handler;
    QString m_listenError;
    bool m_on = false;
    // The allowed terminals, taken from the settings when slot 0 starts listening.
    TerminalAccess m_access;
    // The load balancers whose connections start with a PROXY header; none unless configured.
    TerminalAccess m_proxies;
    bool m_proxiesSet = false;
    QList<AwaitingHeader> m_awaiting;
    quint64 m_refused = 0;
    quint64 m_denied = 0;
    quint64 m_proxyHeaderCloses = 0;
    quint64 m_oversizeCloses = 0;
    quint64 m_outputFullCloses = 0;
    quint64 m_requests = 0;
    quint64 m_bytesIn = 0;
    quint64 m_bytesOut = 0;
};
