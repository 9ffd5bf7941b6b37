/*
 * Runs the server program as a child process for the tests and talks to it over plain blocking
 * sockets. A test starts it with startServe(), which returns once the listening line has arrived,
 * then sends requests through httpGet() or httpRaw() and ends it with stopProcess(). The waits are
 * bounded by NetworkPatienceMs, so a silent server gives a failed result and not a hanging test.
 */
#include "ServeProcess.h"

#include "link/TerminalClient.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <signal.h>

QString ferrolinkProgram()
{
    return binaryDir() + QStringLiteral("/ferrolink");
}

bool startServe(QProcess& serve, const QString& dir, quint16 port, const QStringList& options,
                QProcess::ProcessChannelMode channels)
{
    serve.setProcessChannelMode(channels);
    serve.start(ferrolinkProgram(),
                QStringList{QStringLiteral("serve"), QStringLiteral("--dir"), dir, QStringLiteral("--port"),
                            QString::number(port)}
                    + options);
    if (!serve.waitForStarted(NetworkPatienceMs))
        return false;
    QByteArray out;
    // Output may arrive in pieces, so it is gathered up to the first line end. The wait also fails
    // when the process ends early, which leaves the loop with a text that does not match.
    while (!out.contains('\n') && serve.waitForReadyRead(NetworkPatienceMs))
        out += serve.readAllStandardOutput();
    return out.trimmed() == "listening on " + QByteArray::number(port);
}

int stopProcess(QProcess& process, int signal)
{
    // A process id of 0 would signal the test's own process group.
    if (process.state() != QProcess::NotRunning) {
        ::kill(pid_t(process.processId()), signal);
        if (!process.waitForFinished(NetworkPatienceMs)) {
            process.kill();
            process.waitForFinished(NetworkPatienceMs);
            return -2;
        }
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

HttpReply httpRaw(quint16 port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpReply reply;
    if (!socket.waitForConnected(NetworkPatienceMs))
        return reply;
    socket.write(bytes);
    QByteArray all;
    QElapsedTimer patience;
    patience.start();
    // Short waits let the loop look again at the connection and the total time, whatever a single
    // wait returns.
    while (socket.state() == QAbstractSocket::ConnectedState && patience.elapsed() < NetworkPatienceMs) {
        socket.waitForReadyRead(200);
        all += socket.readAll();
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (end >= 0) {
            // Complete once Content-Length bytes follow the head.
            const QByteArray head = all.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at >= 0) {
                // 15 is the length of "content-length:", so "content-length: 12" gives 12. When it
                // is the last header no line end follows, and the negative length makes mid() take
                // the rest.
                const qint64 length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                if (all.size() - end - 4 >= length)
                    break;
            }
        }
    }
    // Picks up bytes still buffered when the connection closed.
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (!all.startsWith("HTTP/1.1 ") || end < 0)
        return reply;
    // In "HTTP/1.1 200 OK" the status begins at index 9.
    reply.status = all.mid(9, 3).toInt();
    reply.head = all.left(end);
    reply.body = all.mid(end + 4);
    return reply;
}

HttpReply httpGet(quint16 port, const QByteArray& path)
{
    return httpRaw(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

bool takeReply(QByteArray& received, QByteArray& reply)
{
    // "A\rB" yields "A" and leaves "B" for the next call. Without a '\r' both arguments stay as
    // they were, so the caller can append more and ask again.
    const qsizetype end = received.indexOf('\r');
    if (end < 0)
        return false;
    reply = received.left(end);
    received.remove(0, end + 1);
    return true;
}
