#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A closed-loop load of many terminals on one event loop: each terminal connects from its own
// source address, sends a request, waits for the whole reply and only then sends the next. With a
// rate, requests go out at that fixed rate instead, each on a terminal that is free then.
namespace loadtools {

// How a reply ends: at a carriage return (the terminal protocol), or as one RESP reply (Redis).
enum class Framing { CarriageReturn, Resp };

// What a reply says about its request.
enum class Outcome {
    Answered,
    NotFound, // a lookup that found nothing
    Refused, // "NG", or an error reply
    Wrong, // not a reply to that request
};

struct LoadSettings
{
    uint32_t host = 0x7F000001; // IPv4, host byte order
    int port = 0;
    int terminals = 100;
    uint32_t firstSource = 0; // terminal n binds firstSource + n; 0 lets the kernel choose
    double seconds = 10; // how long to measure, unless count is set
    uint64_t count = 0; // requests to measure
    double warmup = 0; // seconds of load before measuring
    int timeoutMs = 5000; // a request without a reply after this long counts as lost
    int progressMs = 1000; // 0: no progress reports
    Framing framing = Framing::CarriageReturn;
    pid_t serverPid = 0; // when set, the server's CPU time over the measured window
    double rate = 0; // requests per second over all terminals; 0: closed loop
};

// The benchmarks' load on a server of this machine: terminals from 127.0.0.2, .3, ..., so that no
// terminal replaces another, and no progress line.
inline LoadSettings benchmarkLoad(int port, int terminals, double seconds, double warmup, pid_t serverPid)
{
    LoadSettings settings;
    settings.port = port;
    settings.terminals = terminals;
    settings.firstSource = 0x7F000002;
    settings.seconds = seconds;
    settings.warmup = warmup;
    settings.progressMs = 0;
    settings.serverPid = serverPid;
    return settings;
}

struct LoadResult
{
    uint64_t replies = 0; // measured replies, whatever their outcome
    uint64_t answered = 0;
    uint64_t notFound = 0;
    uint64_t refused = 0;
    uint64_t wrong = 0;
    uint64_t noReply = 0; // requests whose reply did not come in time
    uint64_t closed = 0; // connections the server closed or that failed
    uint64_t reconnects = 0;
    uint64_t late = 0; // fixed rate: requests due while no terminal was free, sent later
    double seconds = 0; // the measured window
    double serverCpu = -1; // seconds, -1 when not known
    double ownCpu = 0;
    std::vector<uint32_t> latencies; // microseconds (ceiling), sorted

    uint64_t errors() const { return refused + wrong + noReply + closed; }
    double perSecond() const { return seconds > 0 ? double(replies) / seconds : 0; }
    // The p-th fraction of the latencies, in microseconds.
    double percentile(double p) const;
};

struct Progress
{
    double elapsed = 0; // since the start, warm-up included
    bool measuring = false;
    uint64_t replies = 0; // measured so far
    double perSecond = 0; // over the last report interval
    uint64_t errors = 0;
};

// Fills `bytes` with the next request of a terminal, terminator included.
using NextRequest = std::function<void(int terminal, std::string& bytes)>;
// Judges a whole reply (terminator included) to the request that was sent (terminator included);
// called for every reply, the warm-up's too.
using CheckReply = std::function<Outcome(std::string_view request, std::string_view reply)>;
using ReportProgress = std::function<void(const Progress&)>;

// Connects every terminal (a failure ends the run with false and the reason), then runs the load.
// A terminal whose connection closes, or whose reply does not come in time, connects again.
bool runClosedLoop(const LoadSettings& settings, const NextRequest& next, const CheckReply& check,
                   const ReportProgress& progress, LoadResult* result, std::string* error);

// The length of the first whole reply in `bytes`, or 0 while it is incomplete.
size_t replyLength(Framing framing, std::string_view bytes);

// Dotted IPv4 text to host byte order; false when it is not one.
bool parseIPv4(const std::string& text, uint32_t* address);
std::string formatIPv4(uint32_t address);
// A host name or dotted address to an IPv4 address in host byte order.
bool resolveIPv4(const std::string& host, uint32_t* address, std::string* error);

} // namespace loadtools
