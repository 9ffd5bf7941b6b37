// delayproxy: a TCP proxy that holds every chunk of bytes for a fixed time in each direction, so
// that a server on this machine looks like one across a network (the kernel here has no delay
// queue). One epoll loop, many connections; bytes keep their order in each direction.
//
//   delayproxy --listen 127.0.0.1:PORT --to 127.0.0.1:PORT --delay-us 250
//
// PORT 0 after --listen lets the kernel choose; "listening on PORT" goes to standard output once
// connections are accepted. SIGTERM or SIGINT ends it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// Bytes of one direction held (delayed or waiting for the receiver) before the sender is no longer
// read: a slow receiver slows its sender instead of filling the proxy's memory.
constexpr size_t MaxHeldBytes = 4 << 20;
constexpr size_t ReadBlock = 64 << 10;
constexpr uint64_t ListenerTag = ~uint64_t(0);
constexpr uint64_t TimerTag = ~uint64_t(0) - 1;

using Nanos = int64_t;

Nanos now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanos(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "delayproxy: %s\n", message.c_str());
    std::exit(1);
}

void usage()
{
    std::fprintf(stderr,
                 "usage: delayproxy --listen HOST:PORT --to HOST:PORT --delay-us N\n"
                 "Forwards every connection made to the --listen address to the --to address and\n"
                 "holds each chunk N microseconds in each direction. Prints \"listening on PORT\".\n");
}

bool resolve(const std::string& text, sockaddr_in* address)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = text.substr(0, colon);
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || port < 0 || port > 65535 || end == text.c_str() + colon + 1)
        return false;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.empty() ? "0.0.0.0" : host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    *address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    address->sin_port = htons(uint16_t(port));
    freeaddrinfo(found);
    return true;
}

// One direction of a connection: bytes read from `from`, held, then written to `to`.
struct Flow
{
    std::string out; // released, not yet written
    size_t held = 0; // bytes delayed or in `out`
    bool readEnded = false; // the sender closed its side (or reading stopped for good)
    bool endReleased = false;
    bool endSent = false; // the receiver was told with a shutdown
};

struct Connection
{
    int fd[2] = {-1, -1}; // 0: the client, 1: the server
    bool connecting = true;
    uint32_t mask[2] = {0, 0};
    bool watched[2] = {true, true};
    Flow flow[2]; // 0: client to server, 1: server to client
};

// A chunk waiting for its time. The delay is the same for all, so the queue is in release order.
struct Chunk
{
    Nanos due;
    uint64_t connection;
    int direction;
    std::string bytes; // empty: the sender's end of stream
};

class Proxy
{
public:
    Proxy(const sockaddr_in& listenAt, const sockaddr_in& target, Nanos delay) : m_target(target), m_delay(delay)
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(m_listener, reinterpret_cast<const sockaddr*>(&listenAt), sizeof listenAt) != 0
            || listen(m_listener, 512) != 0)
            fail(std::string("cannot listen: ") + std::strerror(errno));
        sockaddr_in bound = {};
        socklen_t length = sizeof bound;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = ntohs(bound.sin_port);
        add(m_listener, EPOLLIN, ListenerTag);
        m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        add(m_timer, EPOLLIN, TimerTag);
    }

    int port() const { return m_port; }

    void run()
    {
        epoll_event events[256];
        for (;;) {
            const int n = epoll_wait(m_epoll, events, 256, -1);
            if (n < 0 && errno != EINTR)
                fail(std::string("epoll_wait: ") + std::strerror(errno));
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                if (tag == ListenerTag)
                    accept();
                else if (tag == TimerTag)
                    release();
                else
                    event(tag >> 1, int(tag & 1), events[i].events);
            }
        }
    }

private:
    void add(int fd, uint32_t mask, uint64_t tag)
    {
        epoll_event e = {};
        e.events = mask;
        e.data.u64 = tag;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
    }

    void accept()
    {
        for (;;) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const int one = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int started = connect(server, reinterpret_cast<const sockaddr*>(&m_target), sizeof m_target);
            if (started != 0 && errno != EINPROGRESS) {
                close(server);
                close(client);
                continue;
            }
            const uint64_t id = m_next++;
            auto c = std::make_unique<Connection>();
            c->fd[0] = client;
            c->fd[1] = server;
            c->connecting = started != 0;
            add(client, 0, id << 1);
            add(server, 0, (id << 1) | 1);
            Connection* raw = c.get();
            m_connections.emplace(id, std::move(c));
            updateMasks(id, raw);
        }
    }

    // What each socket waits for follows from the state of the two flows.
    void updateMasks(uint64_t id, Connection* c)
    {
        for (int side = 0; side < 2; ++side) {
            if (!c->watched[side])
                continue;
            const Flow& reading = c->flow[side]; // flow `side` reads from socket `side`
            const Flow& writing = c->flow[1 - side]; // and the other flow writes to it
            uint32_t mask = 0;
            if (!reading.readEnded && reading.held < MaxHeldBytes && !(side == 1 && c->connecting))
                mask |= EPOLLIN;
            if ((side == 1 && c->connecting) || !writing.out.empty())
                mask |= EPOLLOUT;
            if (mask != c->mask[side]) {
                epoll_event e = {};
                e.events = mask;
                e.data.u64 = (id << 1) | uint64_t(side);
                epoll_ctl(m_epoll, EPOLL_CTL_MOD, c->fd[side], &e);
                c->mask[side] = mask;
            }
        }
    }

    void drop(uint64_t id)
    {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        for (int fd : it->second->fd)
            close(fd); // also leaves the epoll set
        m_connections.erase(it);
    }

    void event(uint64_t id, int side, uint32_t events)
    {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        Connection* c = it->second.get();
        if (side == 1 && c->connecting) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(c->fd[1], SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
                drop(id); // the server cannot be reached: the client sees its connection closed
                return;
            }
            c->connecting = false;
            if (!flush(id, c, 0))
                return;
            updateMasks(id, c);
            return;
        }
        if (events & EPOLLERR) {
            drop(id); // reset: what is still held for either side can no longer be delivered
            return;
        }
        if ((events & EPOLLHUP) && c->flow[side].readEnded) {
            // Both ways closed on this socket; what it sent may still be held for the other side,
            // and a hang-up stays reported whatever the socket waits for.
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd[side], nullptr);
            c->watched[side] = false;
            return;
        }
        if (events & (EPOLLIN | EPOLLHUP)) {
            if (!read(id, c, side))
                return;
        }
        if (events & EPOLLOUT) {
            if (!flush(id, c, 1 - side))
                return;
        }
        updateMasks(id, c);
    }

    // Reads what socket `side` has into the delay queue; false when the connection was dropped.
    bool read(uint64_t id, Connection* c, int side)
    {
        Flow& flow = c->flow[side];
        if (flow.readEnded)
            return true;
        char block[ReadBlock];
        const ssize_t got = ::read(c->fd[side], block, sizeof block);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return true;
            drop(id);
            return false;
        }
        if (got == 0)
            flow.readEnded = true;
        flow.held += size_t(got);
        queue(Chunk{now() + m_delay, id, side, std::string(block, size_t(got))});
        return true;
    }

    void queue(Chunk&& chunk)
    {
        const bool first = m_queue.empty();
        m_queue.push_back(std::move(chunk));
        if (first)
            arm(m_queue.front().due);
    }

    void arm(Nanos due)
    {
        itimerspec when = {};
        when.it_value.tv_sec = due / 1000000000;
        when.it_value.tv_nsec = due % 1000000000;
        timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void release()
    {
        uint64_t expirations;
        while (::read(m_timer, &expirations, sizeof expirations) > 0) {}
        const Nanos at = now();
        while (!m_queue.empty() && m_queue.front().due <= at) {
            Chunk chunk = std::move(m_queue.front());
            m_queue.pop_front();
            auto it = m_connections.find(chunk.connection);
            if (it == m_connections.end())
                continue;
            Connection* c = it->second.get();
            Flow& flow = c->flow[chunk.direction];
            if (chunk.bytes.empty())
                flow.endReleased = true;
            else
                flow.out += chunk.bytes;
            if (flush(chunk.connection, c, chunk.direction))
                updateMasks(chunk.connection, c);
        }
        if (!m_queue.empty())
            arm(m_queue.front().due);
    }

    // Writes what flow `direction` has released; false when the connection was dropped.
    bool flush(uint64_t id, Connection* c, int direction)
    {
        Flow& flow = c->flow[direction];
        const int to = c->fd[1 - direction];
        if (direction == 0 && c->connecting)
            return true;
        size_t written = 0;
        while (written < flow.out.size()) {
            const ssize_t sent = send(to, flow.out.data() + written, flow.out.size() - written, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    break;
                drop(id);
                return false;
            }
            written += size_t(sent);
        }
        flow.out.erase(0, written);
        flow.held -= written;
        if (flow.out.empty() && flow.endReleased && !flow.endSent) {
            shutdown(to, SHUT_WR);
            flow.endSent = true;
            if (c->flow[1 - direction].endSent) {
                drop(id);
                return false;
            }
        }
        return true;
    }

    sockaddr_in m_target;
    Nanos m_delay;
    int m_epoll = -1;
    int m_listener = -1;
    int m_timer = -1;
    int m_port = 0;
    uint64_t m_next = 1;
    std::unordered_map<uint64_t, std::unique_ptr<Connection>> m_connections;
    std::deque<Chunk> m_queue;
};

} // namespace

int main(int argc, char** argv)
{
    sockaddr_in listenAt = {};
    sockaddr_in target = {};
    bool haveListen = false, haveTarget = false;
    long long delayUs = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--listen") {
            haveListen = resolve(value, &listenAt);
            if (!haveListen)
                fail("--listen takes HOST:PORT, not " + value);
        } else if (arg == "--to") {
            haveTarget = resolve(value, &target);
            if (!haveTarget)
                fail("--to takes HOST:PORT, not " + value);
        } else if (arg == "--delay-us") {
            char* end = nullptr;
            delayUs = std::strtoll(value.c_str(), &end, 10);
            if (*end != '\0' || value.empty() || delayUs < 0 || delayUs > 60000000)
                fail("--delay-us takes microseconds from 0 to 60000000, not " + value);
        } else {
            usage();
            return 2;
        }
    }
    if (!haveListen || !haveTarget || delayUs < 0) {
        usage();
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    Proxy proxy(listenAt, target, Nanos(delayUs) * 1000);
    std::printf("listening on %d\n", proxy.port());
    std::fflush(stdout);
    proxy.run();
}
