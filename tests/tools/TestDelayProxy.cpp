/*
 * Runs the delayproxy program as a child process and checks its messages, forwarding, closing and
 * delay from both ends. Where a server is needed, listen() comes first, because startProxy() needs
 * its port; startProxy() then learns the proxy's own port, which connectClient() uses. Server and
 * client sockets share one thread, so data moves between them only while a wait runs the event
 * loop. cleanup() takes the proxy and the server down after each test.
 */
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <signal.h>

#include <memory>
#include <vector>

namespace {

// In milliseconds. It is an upper limit for waits that normally end much sooner, so a large value
// costs time only when something fails.
constexpr int PatienceMs = 20000;

// The same seed gives the same bytes, so a failing run can be repeated.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The content may start uninitialized because the loop sets every byte, each to a value from 0
    // to 255.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

} // namespace

// The benchmarks' delaying proxy as the program it is, between sockets of the test.
class TestDelayProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTcpServer> m_server;
    // Not owned: the sockets are children of m_server and are deleted with it.
    std::vector<QTcpSocket*> m_accepted;
    std::unique_ptr<QProcess> m_proxy;
    quint16 m_proxyPort = 0;

    // The server behind the proxy: echoes what it receives, unless the test handles the sockets.
    void listen(bool echo)
    {
        // No port is passed to listen(), so the system picks a free one; tests read it from
        // serverPort().
        m_server = std::make_unique<QTcpServer>();
        QVERIFY(m_server->listen(QHostAddress::LocalHost));
        connect(m_server.get(), &QTcpServer::newConnection, this, [this, echo] {
            // Takes every connection that is pending, as more than one may be waiting when the
            // slot runs.
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                // Sends small writes at once instead of holding them back to be joined with later
                // ones.
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                m_accepted.push_back(socket);
                if (echo)
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
            }
        });
    }

    bool startProxy(quint16 target, int delayUs)
    {
        m_proxy = std::make_unique<QProcess>();
        // Port 0 lets the system choose where the proxy listens, so the real port has to be read
        // from its output.
        m_proxy->start(binaryDir() + QStringLiteral("/delayproxy"),
                       {"--listen", "127.0.0.1:0", "--to", "127.0.0.1:" + QString::number(target), "--delay-us",
                        QString::number(delayUs)});
        QByteArray out;
        // The line may arrive in pieces, so reading goes on until the newline. It also stops when
        // the wait times out or the process ends.
        while (!out.contains('\n') && m_proxy->waitForReadyRead(PatienceMs))
            out += m_proxy->readAllStandardOutput();
        if (!out.startsWith("listening on "))
            return false;
        // The prefix is 13 characters long, so "listening on 40123\n" leaves 40123 after trimming.
        // Text that is not a number becomes 0, which counts as failure.
        m_proxyPort = quint16(out.mid(13).trimmed().toUInt());
        return m_proxyPort != 0;
    }

    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        // Returns before the connection is made. Data written meanwhile is buffered, and is sent
        // once the event loop runs.
        socket->connectToHost(QHostAddress::LocalHost, m_proxyPort);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return socket;
    }

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also after a failure, so no
    // proxy or server carries over to the next.
    void cleanup()
    {
        if (m_proxy) {
            ::kill(pid_t(m_proxy->processId()), SIGTERM);
            // Gives the process time to end by itself; destroying a QProcess that still runs would
            // kill it.
            m_proxy->waitForFinished(PatienceMs);
        }
        m_proxy.reset();
        // Dropped before the server goes, so that no pointer to a deleted socket is left.
        m_accepted.clear();
        m_server.reset(); // its sockets with it
    }

    // The expected exit codes are 0 for help, 2 for a missing option and 1 for a value that cannot
    // be used. The message is looked for in standard error, for --help too.
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: delayproxy";
        QTest::newRow("no target") << QStringList{"--listen", "127.0.0.1:0", "--delay-us", "250"} << 2
                                   << "usage: delayproxy";
        QTest::newRow("a port that is not one")
            << QStringList{"--listen", "127.0.0.1:x", "--to", "127.0.0.1:1", "--delay-us", "250"} << 1
            << "--listen takes HOST:PORT";
        QTest::newRow("a negative delay")
            << QStringList{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:1", "--delay-us", "-1"} << 1
            << "--delay-us takes microseconds";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QProcess process;
        process.start(binaryDir() + QStringLiteral("/delayproxy"), args);
        // Also fails if the program accepts the arguments and keeps running.
        QVERIFY(process.waitForFinished(PatienceMs));
        QCOMPARE(process.exitCode(), code);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    // Every byte arrives once and in order, both ways, on many connections at a time, whatever
    // the pieces the kernel cuts them into.
    void forwardsBytesExactly_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("size");
        QTest::newRow("one byte") << 1 << 1;
        QTest::newRow("one connection, 3 MB") << 1 << (3 << 20);
        QTest::newRow("60 connections, 50 kB each") << 60 << 50000;
    }
    void forwardsBytesExactly()
    {
        QFETCH(int, connections);
        QFETCH(int, size);
        listen(true);
        QVERIFY(startProxy(m_server->serverPort(), 250));

        std::vector<std::unique_ptr<QTcpSocket>> clients;
        std::vector<QByteArray> sent;
        // Sized before the handlers are connected, since they hold a reference to it and index it
        // by connection.
        std::vector<QByteArray> received(static_cast<size_t>(connections));
        // For 50000 bytes the pieces are 1, 8, 57, 400, 2801, 19608 and 6215, then 43506, of which
        // mid() yields the 20910 left. The + 1 keeps a piece from becoming 0, which would never
        // end the loop.
        for (int n = 0; n < connections; ++n) {
            clients.push_back(connectClient());
            // Each connection has its own seed, so bytes delivered to the wrong client show up in
            // the comparison.
            sent.push_back(randomBytes(size, quint32(n + 1)));
            // Stays valid when the vector grows, because only the owning pointers move.
            QTcpSocket* client = clients.back().get();
            connect(client, &QTcpSocket::readyRead, client,
                    [client, &received, n] { received[size_t(n)] += client->readAll(); });
            // Written in uneven pieces, so that chunks of different sizes wait in the proxy.
            for (qsizetype at = 0, piece = 1; at < size; at += piece, piece = piece * 7 % 65521 + 1)
                client->write(sent.back().mid(at, piece));
        }
        // Waits for the amount alone; surplus bytes received by then make the comparison below
        // fail.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (int n = 0; n < connections; ++n) {
                    if (received[size_t(n)].size() < size)
                        return false;
                }
                return true;
            },
            60000));
        // One server connection for each client, no more and no fewer.
        QCOMPARE(int(m_accepted.size()), connections);
        for (int n = 0; n < connections; ++n)
            QVERIFY2(received[size_t(n)] == sent[size_t(n)], qPrintable(QStringLiteral("connection %1").arg(n)));
    }

    // A side that closes after sending: the other side gets all the bytes, then the end.
    void endComesAfterTheBytes_data()
    {
        QTest::addColumn<bool>("clientCloses");
        QTest::newRow("client to server") << true;
        QTest::newRow("server to client") << false;
    }
    void endComesAfterTheBytes()
    {
        QFETCH(bool, clientCloses);
        // Without the echo, bytes travel in one direction only and the receiver's handlers below
        // are the only readers.
        listen(false);
        QVERIFY(startProxy(m_server->serverPort(), 2000));
        auto client = connectClient();
        // The accepted socket exists only after the event loop has run, and front() below needs
        // it.
        QVERIFY(QTest::qWaitFor([&] { return !m_accepted.empty(); }, PatienceMs));
        QTcpSocket* sender = clientCloses ? client.get() : m_accepted.front();
        QTcpSocket* receiver = clientCloses ? m_accepted.front() : client.get();

        const QByteArray bytes = randomBytes(200000, 7);
        QByteArray received;
        bool ended = false;
        connect(receiver, &QTcpSocket::readyRead, receiver, [&] { received += receiver->readAll(); });
        // Bytes may still be buffered when the connection ends, so they are read before the end is
        // reported.
        connect(receiver, &QTcpSocket::disconnected, receiver, [&] {
            received += receiver->readAll();
            ended = true;
        });
        sender->write(bytes);
        sender->disconnectFromHost(); // once its bytes are written
        QVERIFY(QTest::qWaitFor([&] { return ended; }, PatienceMs));
        // Compared first, so that a loss is reported as two sizes.
        QCOMPARE(received.size(), bytes.size());
        QVERIFY(received == bytes);
    }

    // A round trip takes at least the delay twice (a lower bound only: how much longer depends on
    // the machine).
    void addsTheDelayEachWay()
    {
        constexpr int DelayUs = 100000;
        listen(true);
        QVERIFY(startProxy(m_server->serverPort(), DelayUs));
        auto client = connectClient();
        // Keeps the client's connecting out of the measured time.
        QVERIFY(client->waitForConnected(PatienceMs));
        QElapsedTimer clock;
        QByteArray reply;
        qint64 arrived = -1; // taken when the reply comes, not when the wait below notices it
        // The echo may come in pieces; the time is taken once the 5 bytes of "ping\r" are there.
        connect(client.get(), &QTcpSocket::readyRead, client.get(), [&] {
            reply += client->readAll();
            if (reply.size() >= 5)
                arrived = clock.nsecsElapsed();
        });
        for (int trip = 0; trip < 5; ++trip) {
            reply.clear();
            // Without this reset the wait would end at once with the time of the previous trip.
            arrived = -1;
            clock.start();
            client->write("ping\r");
            QVERIFY(QTest::qWaitFor([&] { return arrived >= 0; }, PatienceMs));
            QCOMPARE(reply, QByteArray("ping\r"));
            // Microseconds to nanoseconds, for both directions: 2 * 100000 * 1000 is 200000000 ns,
            // or 200 ms.
            QVERIFY2(arrived >= 2LL * DelayUs * 1000, qPrintable(QString::number(arrived)));
        }
    }

    // No server behind the proxy: the client's connection is closed, not left hanging.
    void serverNotReachableClosesTheClient()
    {
        // Listening briefly yields a port number that was free; after close() this server no
        // longer answers on it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 unused = probe.serverPort();
        probe.close();
        QVERIFY(startProxy(unused, 250));
        auto client = connectClient();
        // connectToHost() has already left the unconnected state, so the wait ends only when the
        // connection fails or is closed again.
        QVERIFY(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, PatienceMs));
    }
};

// Provides a main() with an event loop but no display. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDelayProxy)
#include "TestDelayProxy.moc"
