// Any bytes from a terminal, over a real loopback connection into the link: framing at each
// carriage return, Shift_JIS decoding with double-byte characters split between arrivals, and
// Parse with the lookup, update, insert and reading handlers behind it on a real database file.
#include "FuzzSupport.h"

#include "RequestFixture.h"

#include "link/Link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdlib>

namespace {

RequestFixture* s_fixture = nullptr;
TerminalClient* s_terminal = nullptr;
int s_slot = 0;

// How long the link may take for bytes on loopback before the run counts them as stuck.
constexpr int StuckMs = 10000;
// At most this many arrivals per input, so that a one-byte split stays quick.
constexpr qsizetype MaxArrivals = 16;

void connectTerminal()
{
    delete s_terminal;
    s_terminal = s_fixture->terminal(1).release();
    if (!s_terminal)
        Fuzz::finding("the terminal cannot connect");
    s_slot = 0;
    QDeadlineTimer deadline(StuckMs);
    while (s_slot == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int s = 1; s <= 10; ++s) {
            if (s_fixture->link().isConnected(s))
                s_slot = s;
        }
    }
    if (s_slot == 0)
        Fuzz::finding("the link took no slot for the terminal");
}

// Runs the event loop until the link has taken every byte sent, or the terminal has gone.
void waitForLink(quint64 expected)
{
    QDeadlineTimer deadline(StuckMs);
    while (s_fixture->link().isConnected(s_slot) && s_fixture->link().bytesReceived(s_slot) < expected) {
        if (deadline.hasExpired())
            Fuzz::finding("bytes sent to the link were never taken");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv, nullptr);
    s_fixture = new RequestFixture;
    Fuzz::startApplication(argc, argv, &s_fixture->program());
    if (s_fixture->serveInProcess() == 0)
        Fuzz::finding("the link did not go on");
    connectTerminal();
    // The fuzzer ends the process with exit(): the manager's open record set and the link go
    // first, before the toolkit's own statics they rest on.
    std::atexit([] {
        delete s_terminal;
        s_terminal = nullptr;
        delete s_fixture;
        s_fixture = nullptr;
    });
    return 0;
}

// Byte 0: Shift_JIS (bit 0) and the arrival size (bits 1..7; 0 sends everything at once); the
// rest goes to the link with a final carriage return, so that no fragment outlives its input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Fuzz::setJapanese((data[0] & 1) != 0);
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    bytes.append('\r');
    qsizetype arrival = data[0] >> 1;
    if (arrival == 0)
        arrival = bytes.size();
    arrival = qMax(arrival, (bytes.size() + MaxArrivals - 1) / MaxArrivals);

    if (!s_fixture->link().isConnected(s_slot) || s_terminal->socket.state() != QAbstractSocket::ConnectedState)
        connectTerminal();
    quint64 expected = s_fixture->link().bytesReceived(s_slot);
    for (qsizetype at = 0; at < bytes.size(); at += arrival) {
        const QByteArray part = bytes.mid(at, arrival);
        s_terminal->send(part);
        expected += quint64(part.size());
        waitForLink(expected);
    }
    // Replies are not judged here, only taken so that they never fill the connection.
    QCoreApplication::processEvents();
    s_terminal->socket.readAll();
    Fuzz::program().dialogs().clear();
    return 0;
}
