#pragma once

#include "link/Link.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// How long a test waits for the network before it gives up; not a speed requirement.
constexpr int NetworkPatienceMs = 10000;

// A port from 1025..32766 (the range the link settings allow) that nobody listens on now.
inline quint16 freeLinkPort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 32766));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    return 0;
}

// A hand-held terminal on 127.0.0.x: raw bytes out, replies collected as they come.
class TerminalClient
{
public:
    explicit TerminalClient(const QString& fromAddress = QStringLiteral("127.0.0.1")) : m_from(fromAddress) {}

    QTcpSocket socket;

    // Connects from the terminal's own address; true once the TCP connection stands.
    bool connectTo(quint16 port)
    {
        if (!socket.bind(QHostAddress(m_from), 0))
            return false;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, NetworkPatienceMs);
    }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // The next reply, carriage return included; empty when none came.
    QByteArray reply()
    {
        const bool got = QTest::qWaitFor(
            [this] {
                m_received += socket.readAll();
                return m_received.contains('\r');
            },
            NetworkPatienceMs);
        if (!got)
            return QByteArray();
        const qsizetype end = m_received.indexOf('\r') + 1;
        const QByteArray one = m_received.left(end);
        m_received.remove(0, end);
        return one;
    }

    // At least n bytes of replies, all that came.
    QByteArray receive(qsizetype n)
    {
        (void)QTest::qWaitFor(
            [this, n] {
                m_received += socket.readAll();
                return m_received.size() >= n;
            },
            NetworkPatienceMs);
        return std::exchange(m_received, QByteArray());
    }

    bool waitClosedByServer()
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; },
                               NetworkPatienceMs);
    }

    const QString& address() const { return m_from; }

private:
    QString m_from;
    QByteArray m_received;
};

// Waits until link holds a terminal from the given address; its slot, or 0.
inline int waitForSlot(const Link& link, const QString& address)
{
    int found = 0;
    (void)QTest::qWaitFor(
        [&] {
            for (int s = 1; s <= LinkLimits::MaxSlots; ++s) {
                if (link.isConnected(s) && link.buttonTooltip(s) == address) {
                    found = s;
                    return true;
                }
            }
            return false;
        },
        NetworkPatienceMs);
    return found;
}
