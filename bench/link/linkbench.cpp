// linkbench: a closed-loop load on the terminal link. Each of N terminals connects from its own
// loopback address (127.0.0.2, 127.0.0.3, ...), sends a request, waits for its reply and sends the
// next. Reports requests per second, latency percentiles and the server's CPU time per request.
//
//   linkbench --server PATH/ferrolink [--conns 100] [--seconds 10] [--warmup 2] [--request Q11KEY]
//       starts `ferrolink serve` in a fresh folder and stops it at the end;
//   linkbench --port N --pid PID [...]
//       loads a server that is already running (PID for its CPU time).

#include "common/LoadTools.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace loadtools;

namespace {

struct Options
{
    std::string server;
    int port = 0;
    pid_t pid = 0;
    int conns = 100;
    double seconds = 10;
    double warmup = 2;
    std::string request = "Q11KEY";
};

struct Terminal
{
    int fd = -1;
    Clock::time_point sentAt;
    std::string received;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            die("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--server")
            o.server = value;
        else if (arg == "--port")
            o.port = std::stoi(value);
        else if (arg == "--pid")
            o.pid = pid_t(std::stoi(value));
        else if (arg == "--conns")
            o.conns = std::stoi(value);
        else if (arg == "--seconds")
            o.seconds = std::stod(value);
        else if (arg == "--warmup")
            o.warmup = std::stod(value);
        else if (arg == "--request")
            o.request = value;
        else
            die("unknown argument " + arg);
    }
    if (o.server.empty() && (o.port == 0 || o.pid == 0))
        die("give --server PATH, or --port N and --pid PID");
    if (o.conns < 1 || o.conns > 250)
        die("--conns must be 1..250 (one loopback address each)");
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);

    fs::path folder;
    int port = o.port;
    pid_t pid = o.pid;
    if (!o.server.empty()) {
        char pattern[] = "/tmp/linkbench.XXXXXX";
        if (!mkdtemp(pattern))
            die("cannot make a folder");
        folder = pattern;
        pid = startServe(o.server, folder.string(), &port);
    }

    // The reply a closed manager window gives: "D" and the request's two digits.
    const std::string request = o.request + '\r';
    std::string expected = o.request[0] == 'Q' ? "D" + o.request.substr(1, 2) : o.request.substr(0, 3) + "NG";
    expected += '\r';

    std::vector<Terminal> terminals(size_t(o.conns));
    const int epoll = epoll_create1(0);
    for (int i = 0; i < o.conns; ++i) {
        terminals[size_t(i)].fd = connectFrom(i, port);
        epoll_event e = {};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, terminals[size_t(i)].fd, &e);
    }
    const auto sendNext = [&](Terminal& t) {
        t.sentAt = Clock::now();
        if (send(t.fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            die("send failed: the server closed a terminal");
    };
    for (Terminal& t : terminals)
        sendNext(t);

    std::vector<uint32_t> latencies;
    latencies.reserve(8'000'000);
    uint64_t measured = 0, wrong = 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point measureFrom = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.warmup));
    const Clock::time_point end = measureFrom + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    bool measuring = false;
    double serverCpuStart = 0, ownCpuStart = 0;
    Clock::time_point measuredStart;

    epoll_event events[256];
    char buffer[65536];
    while (true) {
        const Clock::time_point now = Clock::now();
        if (!measuring && now >= measureFrom) {
            measuring = true;
            measuredStart = now;
            serverCpuStart = processCpuSeconds(pid);
            ownCpuStart = ownCpuSeconds();
        }
        if (now >= end)
            break;
        const int n = epoll_wait(epoll, events, 256, 100);
        for (int k = 0; k < n; ++k) {
            Terminal& t = terminals[events[k].data.u32];
            const ssize_t got = recv(t.fd, buffer, sizeof buffer, 0);
            if (got == 0)
                die("the server closed a terminal");
            if (got < 0)
                continue;
            t.received.append(buffer, size_t(got));
            size_t cr;
            while ((cr = t.received.find('\r')) != std::string::npos) {
                const Clock::time_point at = Clock::now();
                if (t.received.compare(0, cr + 1, expected) != 0)
                    ++wrong;
                t.received.erase(0, cr + 1);
                if (measuring) {
                    ++measured;
                    latencies.push_back(uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(at - t.sentAt).count()));
                }
                sendNext(t);
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - measuredStart).count();
    const double serverCpu = processCpuSeconds(pid) - serverCpuStart;
    const double ownCpu = ownCpuSeconds() - ownCpuStart;

    for (Terminal& t : terminals)
        close(t.fd);
    if (!o.server.empty()) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "linkbench: the server did not stop cleanly (status %d)\n", status);
        fs::remove_all(folder);
    }

    std::sort(latencies.begin(), latencies.end());
    std::printf("terminals          %d\n", o.conns);
    std::printf("requests           %llu in %.2f s\n", static_cast<unsigned long long>(measured), elapsed);
    std::printf("requests/s         %.0f\n", double(measured) / elapsed);
    std::printf("latency p50        %.1f us\n", percentile(latencies, 0.50));
    std::printf("latency p99        %.1f us\n", percentile(latencies, 0.99));
    std::printf("latency p99.9      %.1f us\n", percentile(latencies, 0.999));
    std::printf("latency max        %.1f us\n", latencies.empty() ? 0.0 : latencies.back() / 1000.0);
    std::printf("server CPU         %.2f s (%.2f us per request)\n", serverCpu, measured ? serverCpu * 1e6 / double(measured) : 0.0);
    std::printf("load generator CPU %.2f s\n", ownCpu);
    std::printf("wrong replies      %llu\n", static_cast<unsigned long long>(wrong));
    return wrong ? 1 : 0;
}
