// linkbench: a closed-loop load on the terminal link. Each of N terminals connects from its own
// loopback address (127.0.0.2, 127.0.0.3, ...), sends a request, waits for its reply and sends the
// next. Reports requests per second, latency percentiles and the server's CPU time per request.
//
//   linkbench --server PATH/ferrolink [--conns 100] [--seconds 10] [--warmup 2] [--request Q11KEY]
//       starts `ferrolink serve` in a fresh folder and stops it at the end;
//   linkbench --port N --pid PID [...]
//       loads a server that is already running (PID for its CPU time).

#include "ClosedLoop.h"
#include "LoadTools.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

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

    const LoadSettings settings = benchmarkLoad(port, o.conns, o.seconds, o.warmup, pid);
    LoadResult r;
    std::string error;
    const bool ran = runClosedLoop(
        settings, [&](int, std::string& bytes) { bytes = request; },
        [&](std::string_view, std::string_view reply) {
            return reply == expected ? Outcome::Answered : Outcome::Wrong;
        },
        ReportProgress(), &r, &error);

    if (!o.server.empty()) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "linkbench: the server did not stop cleanly (status %d)\n", status);
        fs::remove_all(folder);
    }
    if (!ran)
        die(error);

    std::printf("terminals          %d\n", o.conns);
    std::printf("requests           %llu in %.2f s\n", static_cast<unsigned long long>(r.replies), r.seconds);
    std::printf("requests/s         %.0f\n", r.perSecond());
    std::printf("latency p50        %.1f us\n", r.percentile(0.50));
    std::printf("latency p99        %.1f us\n", r.percentile(0.99));
    std::printf("latency p99.9      %.1f us\n", r.percentile(0.999));
    std::printf("latency max        %.1f us\n", r.percentile(1.0));
    std::printf("server CPU         %.2f s (%.2f us per request)\n", r.serverCpu,
                r.replies ? r.serverCpu * 1e6 / double(r.replies) : 0.0);
    std::printf("load generator CPU %.2f s\n", r.ownCpu);
    std::printf("wrong replies      %llu\n", static_cast<unsigned long long>(r.wrong + r.refused));
    std::printf("lost               %llu (no reply %llu, connections %llu)\n",
                static_cast<unsigned long long>(r.noReply + r.closed), static_cast<unsigned long long>(r.noReply),
                static_cast<unsigned long long>(r.closed));
    return r.errors() ? 1 : 0;
}
