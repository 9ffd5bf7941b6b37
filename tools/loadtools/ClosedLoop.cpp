/*
 * Drives many TCP connections from one thread on one epoll instance and measures how a server
 * answers them. A run first connects every terminal, then repeats one cycle: sleep until sockets
 * are ready, handle them, send what is due, and check timeouts. A reply leads straight to the
 * terminal's next request or, at a fixed rate, puts the terminal in a queue served by a schedule.
 * Epoll hands back a terminal's index with each event, and the terminal's phase decides what the
 * event means. Requests are marked when sent in the measured window, which keeps warm-up traffic
 * out of the latencies.
 */
#include "ClosedLoop.h"

#include "LoadTools.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

namespace loadtools {

namespace {

using Clock = std::chrono::steady_clock;

// A terminal whose connection failed waits this long before it connects again, so that a server
// that refuses every connection is not hammered in a tight loop.
constexpr auto ReconnectDelay = std::chrono::milliseconds(100);
// Timeouts and reconnects are looked at this often; the loop sleeps in epoll_wait in between.
constexpr int TickMs = 10;
// Size of the one receive buffer that the terminals share. A longer reply comes in over several
// reads and is joined in Terminal::in.
constexpr size_t ReadChunk = 64 * 1024;

// Retry has no socket, Connecting waits for its connect, Idle is free to send, and Busy has a
// request out. The normal path is Retry, Connecting, Idle, Busy and back to Idle; lost() leads
// back to Retry.
enum class Phase { Connecting, Idle, Busy, Retry };

// State of one connection. Between calls fd is -1 exactly while the phase is Retry. At most one
// request is outstanding, so a reply belongs to its request by order alone, without any
// identifier.
struct Terminal
{
    int fd = -1;
    Phase phase = Phase::Retry;
    uint32_t events = 0; // what epoll watches for
    bool measured = false; // the request in flight was sent while measuring
    std::string request;
    // Bytes of the request the kernel has taken. While this is below the request's size, no reply
    // to it can be expected.
    size_t written = 0;
    // Bytes received but not yet consumed. They may end in the middle of a reply, and a new
    // connection starts with none.
    std::string in;
    Clock::time_point sentAt;
    // Limit for the connect while Connecting and for the reply while Busy; the other phases do not
    // use it.
    Clock::time_point deadline;
    Clock::time_point retryAt;
};

// The cast is needed because fractional seconds do not convert to the clock's whole ticks
// implicitly; what is below one tick is cut off.
Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The rest of a CR LF line from `from`, or npos while it is incomplete.
size_t lineEnd(std::string_view bytes, size_t from)
{
    const size_t cr = bytes.find("\r\n", from);
    return cr == std::string_view::npos ? cr : cr + 2;
}

// One object serves one run. It keeps references to the settings and callbacks, so these must
// outlive it.
class Loop
{
public:
    Loop(const LoadSettings& s, const NextRequest& next, const CheckReply& check, const ReportProgress& progress,
         LoadResult* result)
        : m_s(s)
        , m_next(next)
        , m_check(check)
        , m_progress(progress)
        , m_result(result)
        , m_terminals(size_t(s.terminals))
    {}

    // Also cleans up after the early returns of run(), which leave their sockets open.
    ~Loop()
    {
        for (Terminal& t : m_terminals) {
            if (t.fd >= 0)
                close(t.fd);
        }
        if (m_epoll >= 0)
            close(m_epoll);
    }

    bool run(std::string* error)
    {
        raiseFileLimit();
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0)
            return fail(error, std::string("epoll: ") + std::strerror(errno));
        if (!connectAll(error))
            return false;
        // connectAll() left every socket unwatched; from now on replies and closed connections
        // have to be noticed.
        for (size_t i = 0; i < m_terminals.size(); ++i)
            watch(int(i), EPOLLIN);

        m_start = Clock::now();
        m_measureFrom = m_start + seconds(m_s.warmup);
        // With a request count the end is put out of reach, and the loop stops on the counters
        // instead.
        m_end = m_s.count ? Clock::time_point::max() : m_measureFrom + seconds(m_s.seconds);
        m_nextReport = m_start + std::chrono::milliseconds(std::max(1, m_s.progressMs));
        m_lastTick = m_start;
        // Without a warm-up this has to happen before the first sends below, or those requests
        // would not be marked as measured.
        m_measuring = m_s.warmup <= 0;
        if (m_measuring)
            beginMeasuring(m_start);
        m_nextDue = m_start;
        if (m_s.rate > 0)
            m_interval = seconds(1.0 / m_s.rate);
        // In the closed loop this sends one request on every terminal at once. At a fixed rate
        // only the first is due now, and the other terminals queue as free.
        for (size_t i = 0; i < m_terminals.size(); ++i)
            sendNext(int(i), m_start);

        epoll_event events[256];
        std::string buffer(ReadChunk, '\0');
        while (true) {
            Clock::time_point now = Clock::now();
            // Requests still out from the warm-up keep their unmeasured mark, so their replies are
            // not counted although they arrive after this point.
            if (!m_measuring && now >= m_measureFrom) {
                m_measuring = true;
                beginMeasuring(now);
            }
            // With a count of 1000, sending stops at the thousandth measured request, and the run
            // goes on until each of those was answered, timed out or lost its connection.
            if (now >= m_end || (m_s.count && m_sentMeasured >= m_s.count && m_inFlightMeasured == 0)) {
                // In count mode the window closes at the last reply or timeout, so the time until
                // the loop notices does not lower the rate.
                m_result->seconds =
                    std::chrono::duration<double>((m_s.count ? m_lastReply : now) - m_measuredStart).count();
                break;
            }
            // At a fixed rate the wait ends when the next request is due, to the microsecond.
            Clock::duration wait = std::chrono::milliseconds(TickMs);
            // A request that is already overdue gives a negative difference, which the clamp turns
            // into no wait. With no terminal free, the loop is woken by the reply that frees one.
            if (m_s.rate > 0 && !m_idle.empty())
                wait = std::clamp<Clock::duration>(m_nextDue - now, Clock::duration::zero(), wait);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            const timespec timeout = {time_t(ns / 1000000000), long(ns % 1000000000)};
            const int n = epoll_pwait2(m_epoll, events, 256, &timeout, nullptr);
            if (n < 0 && errno != EINTR)
                return fail(error, std::string("epoll_wait: ") + std::strerror(errno));
            // One clock reading serves the whole batch, both as the arrival time of its replies
            // and as the send time of the requests they lead to.
            now = Clock::now();
            for (int k = 0; k < n; ++k) {
                const int i = int(events[k].data.u32);
                // Errors and hang-ups go to both handlers: writable() settles a pending connect,
                // readable() learns from recv what happened to an established one. A terminal
                // dropped by the first has no socket left for the second. New sockets are opened
                // only in tick(), after the batch, so an old event cannot reach a new connection.
                if (events[k].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                    writable(i, now);
                if (m_terminals[size_t(i)].fd >= 0 && (events[k].events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
                    readable(i, buffer, now);
            }
            if (m_s.rate > 0)
                dispatch(now);
            if (now - m_lastTick >= std::chrono::milliseconds(TickMs)) {
                m_lastTick = now;
                tick(now);
            }
            if (m_s.progressMs > 0 && now >= m_nextReport)
                report(now);
        }
        // A negative start means the process could not be read when measuring began; the result
        // then stays at "not known".
        if (m_s.serverPid > 0 && m_serverCpuStart >= 0) {
            double cpu = 0;
            if (readProcessCpuSeconds(m_s.serverPid, &cpu))
                m_result->serverCpu = cpu - m_serverCpuStart;
        }
        m_result->ownCpu = ownCpuSeconds() - m_ownCpuStart;
        std::sort(m_result->latencies.begin(), m_result->latencies.end());
        return true;
    }

private:
    static bool fail(std::string* error, const std::string& text)
    {
        *error = text;
        return false;
    }

    // Each terminal takes a descriptor, so the soft limit is raised to the hard one, which needs
    // no privilege. Failure is not reported here; it shows when a socket cannot be opened.
    static void raiseFileLimit()
    {
        rlimit limit = {};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    // Takes the starting values that run() subtracts at the end. The last reply begins at the same
    // moment, so a window without replies is zero long and not negative.
    void beginMeasuring(Clock::time_point now)
    {
        m_measuredStart = now;
        m_lastReply = now;
        m_ownCpuStart = ownCpuSeconds();
        if (m_s.serverPid > 0 && !readProcessCpuSeconds(m_s.serverPid, &m_serverCpuStart))
            m_serverCpuStart = -1;
    }

    std::string sourceText(int i) const
    {
        return m_s.firstSource ? formatIPv4(m_s.firstSource + uint32_t(i)) : std::string("any address");
    }

    // Starts a non-blocking connect; false (with errno) when it failed at once.
    bool startConnect(int i, Clock::time_point now)
    {
        Terminal& t = m_terminals[size_t(i)];
        // A partial reply from the previous connection must not be joined to the first bytes of
        // this one.
        t.in.clear();
        t.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (t.fd < 0)
            return false;
        const int one = 1;
        // Switches off Nagle's algorithm, which could hold back a small piece of a request and add
        // to the measured latency.
        setsockopt(t.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Terminal 3 binds firstSource + 3. The port stays zero, so the kernel picks one.
        if (m_s.firstSource) {
            sockaddr_in from = {};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(m_s.firstSource + uint32_t(i));
            if (bind(t.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                return dropSocket(t);
        }
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(m_s.port));
        to.sin_addr.s_addr = htonl(m_s.host);
        // EINPROGRESS is the normal answer of a non-blocking connect. On the failing paths the
        // phase is left unchanged, so a terminal in Retry stays there.
        if (connect(t.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
            return dropSocket(t);
        // The outcome of the connect shows as writable (or as an error).
        epoll_event e = {};
        e.events = EPOLLOUT;
        e.data.u32 = uint32_t(i);
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, t.fd, &e) != 0)
            return dropSocket(t);
        t.events = EPOLLOUT;
        t.phase = Phase::Connecting;
        t.deadline = now + std::chrono::milliseconds(m_s.timeoutMs);
        return true;
    }

    // close() may overwrite errno, which the caller turns into the reason it reports. Returning
    // false lets startConnect() pass it on directly.
    static bool dropSocket(Terminal& t)
    {
        const int saved = errno;
        close(t.fd);
        t.fd = -1;
        errno = saved;
        return false;
    }

    // Every terminal connected before the load starts; the first failure says why.
    bool connectAll(std::string* error)
    {
        Clock::time_point now = Clock::now();
        for (size_t i = 0; i < m_terminals.size(); ++i) {
            if (!startConnect(int(i), now))
                return fail(error, "cannot connect from " + sourceText(int(i)) + ": " + std::strerror(errno));
        }
        size_t waiting = m_terminals.size();
        epoll_event events[256];
        while (waiting > 0) {
            const int n = epoll_wait(m_epoll, events, 256, TickMs);
            now = Clock::now();
            for (int k = 0; k < n; ++k) {
                const int i = int(events[k].data.u32);
                Terminal& t = m_terminals[size_t(i)];
                // Errors and hang-ups are reported even when no events are watched. Skipping them
                // here keeps a terminal from being subtracted from waiting twice.
                if (t.phase != Phase::Connecting)
                    continue;
                if (const int code = socketError(t.fd))
                    return fail(error, "cannot connect from " + sourceText(i) + ": " + std::strerror(code));
                // Nothing is watched until the load starts, so a server that closes at once does
                // not keep waking this wait.
                t.phase = Phase::Idle;
                watch(i, 0);
                --waiting;
            }
            // Checked after each wait, so a server that never answers ends the start-up instead of
            // blocking it.
            for (size_t i = 0; i < m_terminals.size(); ++i) {
                if (m_terminals[i].phase == Phase::Connecting && now > m_terminals[i].deadline)
                    return fail(error,
                                "cannot connect from " + sourceText(int(i)) + ": no answer within "
                                    + std::to_string(m_s.timeoutMs) + " ms");
            }
        }
        return true;
    }

    // Reading SO_ERROR gives the outcome of a non-blocking connect, with 0 for success, and also
    // clears it, so it can be asked only once per failure.
    static int socketError(int fd)
    {
        int code = 0;
        socklen_t size = sizeof code;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
            return errno;
        return code;
    }

    // Leaves out the system call when nothing changes, which is the usual case of a request that
    // is written in one go.
    void watch(int i, uint32_t events)
    {
        Terminal& t = m_terminals[size_t(i)];
        if (t.fd < 0 || t.events == events)
            return;
        epoll_event e = {};
        e.events = events;
        e.data.u32 = uint32_t(i);
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, t.fd, &e);
        t.events = events;
    }

    // Warm-up requests are not limited by the count. Once the count is reached this also stops
    // reconnects, since a new connection would have nothing to send.
    bool mayStillSend() const { return !m_s.count || !m_measuring || m_sentMeasured < m_s.count; }

    // Closed loop: the terminal sends its next request now. Fixed rate: it waits among the free
    // terminals for the next request that falls due.
    void sendNext(int i, Clock::time_point now)
    {
        if (m_s.rate <= 0) {
            sendNow(i, now);
            return;
        }
        if (m_terminals[size_t(i)].phase == Phase::Idle)
            m_idle.push_back(i);
        dispatch(now);
    }

    void dispatch(Clock::time_point now)
    {
        // Sends everything that has fallen due, so a late wake-up is caught up. With 5 ms between
        // requests and the next due at 0, waking at 12 ms sends those of 0, 5 and 10 and leaves 15
        // as the next.
        while (now >= m_nextDue && mayStillSend()) {
            // A terminal may have lost its connection while it was queued. Its entry is not
            // searched for then, but dropped here when it reaches the front.
            while (!m_idle.empty() && m_terminals[size_t(m_idle.front())].phase != Phase::Idle)
                m_idle.pop_front();
            if (m_idle.empty()) {
                // Due with every terminal busy: it goes out as soon as one is free.
                if (!m_counted) {
                    m_counted = true;
                    if (m_measuring)
                        ++m_result->late;
                }
                return;
            }
            const int i = m_idle.front();
            m_idle.pop_front();
            m_counted = false;
            // Advances from the due time and not from now, so that delays do not add up and lower
            // the rate.
            m_nextDue += m_interval;
            sendNow(i, now);
        }
    }

    void sendNow(int i, Clock::time_point now)
    {
        Terminal& t = m_terminals[size_t(i)];
        // Also covers callers that do not check first: a terminal is left alone unless it is free
        // and requests remain.
        if (t.phase != Phase::Idle || !mayStillSend())
            return;
        m_next(i, t.request);
        t.written = 0;
        // The mark is fixed at sending, so a request that straddles the start of measuring counts
        // as warm-up throughout.
        t.measured = m_measuring;
        if (t.measured) {
            ++m_sentMeasured;
            ++m_inFlightMeasured;
        }
        t.sentAt = now;
        t.deadline = now + std::chrono::milliseconds(m_s.timeoutMs);
        t.phase = Phase::Busy;
        flush(i, now);
    }

    // Writes what the kernel takes now; the rest waits for the socket to become writable.
    void flush(int i, Clock::time_point now)
    {
        Terminal& t = m_terminals[size_t(i)];
        while (t.written < t.request.size()) {
            // MSG_NOSIGNAL makes a closed connection an error return; otherwise SIGPIPE would end
            // the process.
            const ssize_t n = send(t.fd, t.request.data() + t.written, t.request.size() - t.written, MSG_NOSIGNAL);
            if (n > 0) {
                t.written += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Reading stays on, so a connection closed by the server is noticed even while the
                // request is stuck.
                watch(i, EPOLLIN | EPOLLOUT);
                return;
            } else {
                lost(i, now, false);
                return;
            }
        }
        // Writability must not be watched any longer: a socket with room is always writable and
        // would wake every wait.
        watch(i, EPOLLIN);
    }

    void writable(int i, Clock::time_point now)
    {
        Terminal& t = m_terminals[size_t(i)];
        if (t.fd < 0)
            return;
        if (t.phase == Phase::Connecting) {
            if (socketError(t.fd) != 0) {
                lost(i, now, false);
                return;
            }
            t.phase = Phase::Idle;
            watch(i, EPOLLIN);
            sendNext(i, now);
        } else if (t.phase == Phase::Busy && t.written < t.request.size()) {
            // Goes on from t.written with the part the kernel did not take before.
            flush(i, now);
        }
    }

    void readable(int i, std::string& buffer, Clock::time_point now)
    {
        Terminal& t = m_terminals[size_t(i)];
        if (t.phase == Phase::Connecting)
            return; // the connect's outcome comes through EPOLLOUT
        // One read per event is enough, because epoll reports the socket again as long as bytes
        // are left in it.
        const ssize_t got = recv(t.fd, buffer.data(), buffer.size(), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            lost(i, now, false);
            return;
        }
        if (got < 0)
            return;
        t.in.append(buffer.data(), size_t(got));
        size_t length;
        // One read may complete several replies or none. The socket is tested each time round,
        // because sendNext() below can lose the connection.
        while (t.fd >= 0 && (length = replyLength(m_s.framing, t.in)) > 0) {
            const std::string_view reply(t.in.data(), length);
            if (t.phase != Phase::Busy || t.written < t.request.size()) {
                // A reply to nothing this terminal asked: the stream is out of step.
                if (m_measuring)
                    ++m_result->wrong;
                t.in.erase(0, length);
                continue;
            }
            // Every reply is judged, those of the warm-up too; only measured ones are counted.
            const Outcome outcome = m_check(t.request, reply);
            // The in-flight count falls here or in lost(), once per measured request; the end of a
            // counted run depends on it.
            if (t.measured) {
                --m_inFlightMeasured;
                ++m_result->replies;
                m_lastReply = now;
                switch (outcome) {
                case Outcome::Answered:
                    ++m_result->answered;
                    break;
                case Outcome::NotFound:
                    ++m_result->notFound;
                    break;
                case Outcome::Refused:
                    ++m_result->refused;
                    break;
                case Outcome::Wrong:
                    ++m_result->wrong;
                    break;
                }
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - t.sentAt).count();
                // Rounds up to whole microseconds, so 1500 ns becomes 2 and no reply shows as 0
                // merely by rounding down. Values too large for 32 bits are capped.
                m_result->latencies.push_back(uint32_t(std::min<int64_t>((ns + 999) / 1000, UINT32_MAX)));
            }
            // The reply is a view into these bytes, so it has to be judged before they are erased.
            // The request likewise, since sendNext() may overwrite it.
            t.in.erase(0, length);
            t.phase = Phase::Idle;
            sendNext(i, now);
        }
    }

    // The connection failed, closed, or its reply is overdue: it connects again after a pause.
    void lost(int i, Clock::time_point now, bool timedOut)
    {
        Terminal& t = m_terminals[size_t(i)];
        // A measured request gives up its in-flight place here, or a counted run would wait for it
        // forever.
        if (t.phase == Phase::Busy && t.measured) {
            --m_inFlightMeasured;
            if (timedOut) {
                ++m_result->noReply;
                m_lastReply = now;
            }
        }
        // A timeout was counted as a missing reply above and is not counted again as a closed
        // connection.
        if (!timedOut && m_measuring)
            ++m_result->closed;
        if (t.fd >= 0) {
            // Closing also takes the socket out of the epoll set, so no separate removal is
            // needed.
            close(t.fd);
            t.fd = -1;
        }
        t.phase = Phase::Retry;
        // After a timeout the next tick reconnects without the pause. The old connection cannot be
        // kept: its late reply would be taken for the answer to the next request.
        t.retryAt = timedOut ? now : now + ReconnectDelay;
    }

    void tick(Clock::time_point now)
    {
        for (size_t i = 0; i < m_terminals.size(); ++i) {
            Terminal& t = m_terminals[i];
            if ((t.phase == Phase::Busy || t.phase == Phase::Connecting) && now > t.deadline) {
                // Only an overdue reply counts as timed out. An overdue connect is handled as a
                // failed connection, with the pause before the next try.
                lost(int(i), now, t.phase == Phase::Busy);
            } else if (t.phase == Phase::Retry && now >= t.retryAt && mayStillSend()) {
                // Counts attempts, successful or not, those of the warm-up included.
                ++m_result->reconnects;
                if (!startConnect(int(i), now)) {
                    if (m_measuring)
                        ++m_result->closed;
                    t.retryAt = now + ReconnectDelay;
                }
            }
        }
    }

    void report(Clock::time_point now)
    {
        Progress p;
        p.elapsed = std::chrono::duration<double>(now - m_start).count();
        p.measuring = m_measuring;
        p.replies = m_result->replies;
        // The first report has no predecessor and measures from the start. Only measured replies
        // are counted, so the rate shows as 0 during the warm-up.
        const double interval = std::chrono::duration<double>(now - m_lastReportAt.value_or(m_start)).count();
        p.perSecond = interval > 0 ? double(m_result->replies - m_repliesAtReport) / interval : 0;
        p.errors = m_result->errors();
        m_repliesAtReport = m_result->replies;
        m_lastReportAt = now;
        m_nextReport = now + std::chrono::milliseconds(m_s.progressMs);
        if (m_progress)
            m_progress(p);
    }

    const LoadSettings& m_s;
    const NextRequest& m_next;
    const CheckReply& m_check;
    const ReportProgress& m_progress;
    LoadResult* m_result;
    // Sized once and never resized, so references to a terminal stay valid across nested calls.
    std::vector<Terminal> m_terminals;
    int m_epoll = -1;

    Clock::time_point m_start, m_measureFrom, m_end, m_measuredStart, m_lastReply, m_nextReport, m_lastTick;
    std::optional<Clock::time_point> m_lastReportAt;
    bool m_measuring = false;
    uint64_t m_sentMeasured = 0;
    // The number of terminals that are Busy with a measured request.
    uint64_t m_inFlightMeasured = 0;
    uint64_t m_repliesAtReport = 0;
    // Fixed rate: when the next request is due, the gap between two, the terminals free to send it,
    // and whether the one due now was already counted as late.
    Clock::time_point m_nextDue;
    Clock::duration m_interval{};
    std::deque<int> m_idle;
    bool m_counted = false;
    double m_serverCpuStart = -1;
    double m_ownCpuStart = 0;
};

} // namespace

// Needs the latencies sorted, as run() leaves them. With 10 of them, 0.5 gives rank 5 and index 4,
// and 0.99 gives 9.9, rounded up to rank 10 and index 9. The clamp makes 0 the smallest latency.
double LoadResult::percentile(double p) const
{
    if (latencies.empty())
        return 0;
    // Nearest rank: the smallest latency that at least p of the requests did not exceed.
    const double rank = std::ceil(p * double(latencies.size()));
    const size_t at = size_t(std::clamp(rank, 1.0, double(latencies.size()))) - 1;
    return latencies[at];
}

// Clears the result first, so nothing of an earlier run remains. After a failure it may be partly
// filled, with unsorted latencies.
bool runClosedLoop(const LoadSettings& settings, const NextRequest& next, const CheckReply& check,
                   const ReportProgress& progress, LoadResult* result, std::string* error)
{
    *result = LoadResult();
    if (settings.terminals < 1)
        return (*error = "no terminals", false);
    Loop loop(settings, next, check, progress, result);
    return loop.run(error);
}

// Works on the buffer's start alone and keeps no state, so an incomplete reply is examined again
// from its beginning after each read.
size_t replyLength(Framing framing, std::string_view bytes)
{
    if (framing == Framing::CarriageReturn) {
        const size_t cr = bytes.find('\r');
        return cr == std::string_view::npos ? 0 : cr + 1;
    }
    if (bytes.empty())
        return 0;
    const size_t header = lineEnd(bytes, 0);
    if (header == std::string_view::npos)
        return 0;
    if (bytes[0] != '$')
        return header; // a simple string, an error or an integer: one line
    // A bulk string: "$<length>\r\n<bytes>\r\n", or "$-1\r\n" for none.
    const long length = std::strtol(std::string(bytes.substr(1, header - 3)).c_str(), nullptr, 10);
    // A missing value has no bytes after its header, so waiting for more would never end.
    if (length < 0)
        return header;
    // For "$5\r\nhello\r\n" the header is 4 bytes, so the whole is 4 + 5 + 2 = 11. The length
    // decides the end, so a value may itself contain line breaks.
    const size_t whole = header + size_t(length) + 2;
    return bytes.size() >= whole ? whole : 0;
}

// Leaves the address untouched when the text is not dotted IPv4, which lets resolveIPv4() try it
// first and then go on to a lookup.
bool parseIPv4(const std::string& text, uint32_t* address)
{
    in_addr a = {};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    *address = ntohl(a.s_addr);
    return true;
}

bool resolveIPv4(const std::string& host, uint32_t* address, std::string* error)
{
    if (parseIPv4(host, address))
        return true;
    addrinfo hints = {};
    // Restricts the lookup to IPv4, which is what makes the cast of the result to sockaddr_in
    // below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
        *error = host + ": " + gai_strerror(rc);
        return false;
    }
    *address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

// Takes host byte order, in which adding n to an address gives the n-th one after it, and converts
// to network order for the library.
std::string formatIPv4(uint32_t address)
{
    in_addr a = {};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace loadtools
