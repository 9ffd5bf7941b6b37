#include "TerminalSession.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take before the terminal gives up.
constexpr int ConnectPatienceMs = 10000;

void complain(const std::string& text)
{
    std::fprintf(stderr, "ferroterm: %s\n", text.c_str());
}

// Never negative, since poll takes a negative timeout as "wait forever". A deadline already past
// gives 0, which makes poll look once without blocking.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for events on one descriptor; false when the time ran out (or poll failed).
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // The time left is worked out anew on each pass, so signals that interrupt poll do not
    // lengthen the wait.
    while (true) {
        pollfd p = {fd, events, 0};
        const int n = poll(&p, 1, remainingMs(deadline));
        // An error or hang-up also counts as ready; the caller's next socket call then reports
        // what happened.
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A non-blocking connection to host:port, from `from` when given.
int connectTo(const SessionOptions& o)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(o.host.c_str(), o.port.c_str(), &hints, &found); rc != 0) {
        complain(o.host + " port " + o.port + ": " + gai_strerror(rc));
        return -1;
    }
    // Holds the reason of the latest failed attempt, which is the one reported if no address
    // works.
    std::string why = "no address";
    int fd = -1;
    // Tries the host's addresses in order until one connects. The patience applies to each
    // address, so a host with several silent ones can take a multiple of it.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        bool ok = true;
        if (!o.from.empty()) {
            addrinfo localHints = {};
            // The local address is looked up in the candidate's own family, as bind needs; an IPv4
            // source fails for an IPv6 candidate and the loop moves on to the next.
            localHints.ai_family = a->ai_family;
            localHints.ai_socktype = SOCK_STREAM;
            addrinfo* local = nullptr;
            if (const int rc = getaddrinfo(o.from.c_str(), nullptr, &localHints, &local); rc != 0) {
                why = "local address " + o.from + ": " + gai_strerror(rc);
                ok = false;
            } else {
                if (bind(fd, local->ai_addr, local->ai_addrlen) != 0) {
                    why = "local address " + o.from + ": " + std::strerror(errno);
                    ok = false;
                }
                freeaddrinfo(local);
            }
        }
        if (ok && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            // EINPROGRESS is the normal start of a non-blocking connect. The socket turns writable
            // when the attempt ends, whether it worked or not, so SO_ERROR below has to tell
            // which.
            if (errno != EINPROGRESS) {
                why = std::strerror(errno);
                ok = false;
            } else if (!waitFor(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(ConnectPatienceMs))) {
                why = "no answer within " + std::to_string(ConnectPatienceMs / 1000) + " s";
                ok = false;
            } else {
                int code = 0;
                socklen_t size = sizeof code;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size);
                if (code != 0) {
                    why = std::strerror(code);
                    ok = false;
                }
            }
        }
        // The reason is saved before this point because close may change errno. Resetting fd to -1
        // is what keeps the loop going.
        if (!ok) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        complain("cannot connect to " + o.host + " port " + o.port + ": " + why);
    return fd;
}

// Nothing means the wait ended with the connection not known to be closed; Closed means it has
// ended and no whole reply is left in the buffer.
enum class Got { Reply, Nothing, Closed };

// The terminal's connection: whole requests out, whole replies (up to their carriage return) in.
class Connection
{
public:
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection() { close(m_fd); }

    int fd() const { return m_fd; }

    // Sends every byte, waiting while the kernel's buffer is full; false when the server is gone
    // or does not read within the wait.
    bool send(const std::string& bytes, int waitMs)
    {
        // One deadline covers the whole request, however many partial sends it takes.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the program.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0)
                done += size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(m_fd, POLLOUT, deadline))
                continue;
            else
                return false;
        }
        return true;
    }

    // The next whole reply, without its carriage return, waiting up to the deadline.
    Got next(Clock::time_point deadline, std::string* reply)
    {
        while (true) {
            // The buffer is searched before m_open is looked at, so replies that arrived ahead of
            // a close are still delivered. With "D11A\rD1" pending, the reply is "D11A" and "D1"
            // waits for its remainder.
            if (const size_t cr = m_pending.find('\r'); cr != std::string::npos) {
                *reply = m_pending.substr(0, cr);
                m_pending.erase(0, cr + 1);
                return Got::Reply;
            }
            if (!m_open)
                return Got::Closed;
            // A partial reply stays in m_pending when the time runs out, and a later call
            // completes it.
            if (!waitFor(m_fd, POLLIN, deadline))
                return Got::Nothing;
            readSome();
        }
    }

    // Reads what has arrived; false once the server has closed the connection.
    bool readSome()
    {
        char buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        // Zero bytes means the server closed its side. EAGAIN and EINTR only mean nothing was read
        // this time, so the connection stays open.
        if (n > 0)
            m_pending.append(buffer, size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            m_open = false;
        return m_open;
    }

private:
    int m_fd;
    bool m_open = true;
    std::string m_pending;
};

void printLine(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line so that a program reading through a pipe sees each reply at once.
    std::fflush(stdout);
}

int serverClosed()
{
    complain("the server closed the connection");
    return 1;
}

// Blank lines and lines that begin with "#" are not requests.
bool isRequest(const std::string& line)
{
    return !line.empty() && line[0] != '#';
}

std::string withoutLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Works in lockstep: the next line is not sent until the current one has its reply or has timed
// out. A timeout is printed and the script goes on, leaving the exit status at 0; an unreadable
// file, a failed send or a closed connection gives 1.
int runScript(const SessionOptions& o, Connection& connection, const TerminalText& text)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (o.script != "-") {
        file.open(o.script, std::ios::binary);
        if (!file) {
            complain("cannot read " + o.script);
            return 1;
        }
        in = &file;
    }
    const std::string terminator = o.crlf ? "\r\n" : "\r";
    std::string line;
    while (std::getline(*in, line)) {
        line = withoutLineEnd(line);
        if (!isRequest(line))
            continue;
        const std::string request = text.encode(line);
        // Shows the encoded bytes, not the line as read, so the output reflects what is really
        // sent.
        printLine("> " + text.show(request));
        if (!connection.send(request + terminator, o.waitMs))
            return serverClosed();
        std::string reply;
        switch (connection.next(Clock::now() + std::chrono::milliseconds(o.waitMs), &reply)) {
        case Got::Reply:
            printLine("< " + text.show(reply));
            break;
        case Got::Nothing:
            printLine("(no reply within " + std::to_string(o.waitMs) + " ms)");
            break;
        case Got::Closed:
            return serverClosed();
        }
    }
    return 0;
}

int runInteractive(const SessionOptions& o, Connection& connection, const TerminalText& text)
{
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr,
                     "Connected to %s port %s. Type a request and press Enter: it goes out with %s.\n"
                     "Ctrl-D ends.\n",
                     o.host.c_str(), o.port.c_str(), o.crlf ? "CR LF" : "a carriage return");
    }
    const std::string terminator = o.crlf ? "\r\n" : "\r";
    std::string typed;
    bool inputOpen = true;
    const auto sendLine = [&](const std::string& line) -> bool {
        if (!connection.send(text.encode(line) + terminator, o.waitMs))
            return false;
        std::string reply;
        switch (connection.next(Clock::now() + std::chrono::milliseconds(o.waitMs), &reply)) {
        case Got::Reply:
            printLine(text.show(reply));
            return true;
        case Got::Nothing:
            printLine("(no reply)");
            return true;
        case Got::Closed:
            return false;
        }
        return false;
    };
    while (inputOpen) {
        // Between requests the server may still answer one that timed out, or close.
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {connection.fd(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            complain(std::string("poll: ") + std::strerror(errno));
            return 1;
        }
        if (p[1].revents) {
            const bool open = connection.readSome();
            std::string late;
            while (connection.next(Clock::now(), &late) == Got::Reply)
                printLine(text.show(late));
            if (!open)
                return serverClosed();
        }
        if (p[0].revents) {
            char buffer[4096];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                inputOpen = false;
                if (!typed.empty())
                    typed += '\n'; // the last line counts even without its line end
            } else {
                typed.append(buffer, size_t(n));
            }
            size_t end;
            while ((end = typed.find('\n')) != std::string::npos) {
                const std::string line = withoutLineEnd(typed.substr(0, end));
                typed.erase(0, end + 1);
                if (!sendLine(line))
                    return serverClosed();
            }
        }
    }
    return 0;
}

} // namespace

int runSession(const SessionOptions& options)
{
    // connectTo has already printed the reason when it returns -1.
    const int fd = connectTo(options);
    if (fd < 0)
        return 1;
    Connection connection(fd);
    const TerminalText text(options.encoding);
    return options.script.empty() ? runInteractive(options, connection, text) : runScript(options, connection, text);
}
