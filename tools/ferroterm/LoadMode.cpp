#include "LoadMode.h"

#include "ClosedLoop.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

using namespace loadtools;

namespace {

// The server keeps one connection per address, so terminals beyond this many need addresses the
// machine does not have; loopback offers 127.0.0.2 up to 127.255.255.254 but a server offers at
// most 100 slots.
constexpr int MaxTerminals = 1000;

void complain(const std::string& text)
{
    std::fprintf(stderr, "ferroterm: %s\n", text.c_str());
}

// Appends to lines without clearing it, and returns false just when the file cannot be opened. A
// file of blank and # lines gives true with nothing added, so callers test for an empty list as
// well.
bool readLines(const std::string& path, std::vector<std::string>* lines)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        // Binary mode keeps the CR of a CR LF file; left in, it would go out as an extra
        // terminator.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            lines->push_back(line);
    }
    return true;
}

// A request text cut at {key} and {n}, encoded once, filled in for each request.
class Pattern
{
public:
    // "Q11{key}-{n}" becomes the text "Q11", a key, the text "-", a number and a final empty text.
    // Encoding the fixed text here leaves plain appending for each request.
    Pattern(const std::string& text, const TerminalText& codec)
    {
        size_t from = 0;
        while (true) {
            const size_t key = text.find("{key}", from);
            const size_t n = text.find("{n}", from);
            // npos is the largest size_t, so the minimum is the nearer marker, and npos only when
            // neither is left; substr then takes the rest of the text.
            const size_t at = std::min(key, n);
            m_parts.push_back({codec.encode(text.substr(from, at - from)), Part::Text});
            if (at == std::string::npos)
                break;
            m_parts.push_back({std::string(), at == key ? Part::Key : Part::Number});
            from = at + (at == key ? 5 : 3);
        }
    }

    // Appends to out, so the caller clears it first. The key is copied as it is and has to be in
    // the server's encoding already.
    void fill(const std::string& key, uint64_t number, std::string& out) const
    {
        for (const Part& p : m_parts) {
            if (p.kind == Part::Text)
                out += p.text;
            else if (p.kind == Part::Key)
                out += key;
            else
                out += std::to_string(number);
        }
    }

private:
    struct Part
    {
        std::string text;
        enum Kind { Text, Key, Number } kind;
    };
    std::vector<Part> m_parts;
};

// The terminal protocol: the reply repeats the command letter (D for a lookup) and the two digits.
Outcome checkTerminalReply(std::string_view request, std::string_view reply)
{
    // The reply still carries its terminator here, so it must hold at least one byte.
    reply.remove_suffix(1); // the carriage return
    while (!request.empty() && (request.back() == '\r' || request.back() == '\n'))
        request.remove_suffix(1);
    if (request.empty())
        return reply == "NG" ? Outcome::Refused : Outcome::Wrong;
    const char command = request[0];
    const std::string_view digits = request.substr(1, 2);
    if (command == 'Q') {
        // For request "Q11KEY", the reply "D11" is NotFound, "D11" with more text is Answered, and
        // "D12..." is Wrong because it belongs to another request.
        if (reply.size() < 1 + digits.size() || reply[0] != 'D' || reply.substr(1, digits.size()) != digits)
            return Outcome::Wrong;
        return reply.size() == 1 + digits.size() ? Outcome::NotFound : Outcome::Answered;
    }
    // Other commands echo their first three characters before the result: "S11..." is Answered by
    // "S11OK" and Refused by "S11NG". substr shortens itself for a shorter request.
    const std::string_view head = request.substr(0, 3);
    if (reply.substr(0, head.size()) != head)
        return Outcome::Wrong;
    const std::string_view result = reply.substr(head.size());
    if (result == "OK")
        return Outcome::Answered;
    return result == "NG" ? Outcome::Refused : Outcome::Wrong;
}

// Judges by the first bytes alone, since inline replies do not name their request; the reply must
// not be empty. "$-1" is the null bulk string, so it has to be tested before the general "$" case.
Outcome checkRedisReply(std::string_view, std::string_view reply)
{
    if (reply.starts_with("$-1"))
        return Outcome::NotFound;
    if (reply[0] == '$' || reply[0] == '+' || reply[0] == ':')
        return Outcome::Answered;
    return reply[0] == '-' ? Outcome::Refused : Outcome::Wrong;
}

// 850 gives "850 us", 1500 gives "1.50 ms".
std::string microseconds(double us)
{
    char text[32];
    if (us >= 1000)
        std::snprintf(text, sizeof text, "%.2f ms", us / 1000);
    else
        std::snprintf(text, sizeof text, "%.0f us", us);
    return text;
}

void printResult(const LoadSettings& s, const LoadResult& r)
{
    const auto count = [](uint64_t n) { return static_cast<unsigned long long>(n); };
    const std::string sources = s.firstSource
        ? formatIPv4(s.firstSource) + " to " + formatIPv4(s.firstSource + uint32_t(s.terminals - 1))
        : std::string("the system's address");
    std::printf("terminals        %d, from %s\n", s.terminals, sources.c_str());
    std::printf("requests         %llu in %.2f s\n", count(r.replies + r.noReply), r.seconds);
    std::printf("requests/s       %.0f\n", r.perSecond());
    if (s.rate > 0)
        std::printf("fixed rate       %.0f/s asked; %llu requests due while every terminal was busy\n", s.rate,
                    count(r.late));
    std::printf("latency p50      %s\n", microseconds(r.percentile(0.50)).c_str());
    std::printf("latency p90      %s\n", microseconds(r.percentile(0.90)).c_str());
    std::printf("latency p99      %s\n", microseconds(r.percentile(0.99)).c_str());
    std::printf("latency max      %s\n", microseconds(r.percentile(1.0)).c_str());
    std::printf("answered         %llu\n", count(r.answered));
    std::printf("not found        %llu\n", count(r.notFound));
    std::printf("errors           %llu (refused %llu, wrong %llu, no reply %llu, connections lost %llu)\n",
                count(r.errors()), count(r.refused), count(r.wrong), count(r.noReply), count(r.closed));
    if (r.serverCpu >= 0) {
        std::printf("server CPU       %.2f s, %.1f us per request\n", r.serverCpu,
                    r.replies ? r.serverCpu * 1e6 / double(r.replies) : 0.0);
    }
    std::printf("ferroterm CPU    %.2f s\n", r.ownCpu);
    std::fflush(stdout);
}

} // namespace

int runLoad(const LoadOptions& o)
{
    LoadSettings s;
    std::string error;
    if (!resolveIPv4(o.host, &s.host, &error)) {
        complain(error);
        return 2;
    }
    s.port = std::atoi(o.port.c_str());
    if (s.port < 1 || s.port > 65535) {
        complain("the port must be a number from 1 to 65535, not " + o.port);
        return 2;
    }
    if (o.terminals < 1 || o.terminals > MaxTerminals) {
        complain("--terminals must be from 1 to " + std::to_string(MaxTerminals));
        return 2;
    }
    s.terminals = o.terminals;
    if (!o.from.empty()) {
        if (!parseIPv4(o.from, &s.firstSource)) {
            complain("--from takes a dotted IPv4 address, not " + o.from);
            return 2;
        }
    } else if ((s.host >> 24) == 127) {
        s.firstSource = 0x7F000002; // 127.0.0.2, .3, ...: each terminal its own address
    } else if (o.terminals > 1 && !o.redis) {
        // The server keeps one connection per address: terminals sharing one replace each other.
        complain("give --from ADDRESS: each terminal needs its own source address");
        return 2;
    }
    s.seconds = o.seconds;
    s.count = o.count;
    s.warmup = o.warmup;
    s.timeoutMs = o.timeoutMs;
    s.progressMs = o.quiet ? 0 : 1000;
    s.framing = o.redis ? Framing::Resp : Framing::CarriageReturn;
    s.serverPid = pid_t(o.serverPid);
    s.rate = o.rate;

    const TerminalText codec(o.encoding);
    const std::string terminator = o.redis || o.crlf ? "\r\n" : "\r";
    NextRequest next;
    std::vector<std::string> lines;
    std::mt19937_64 random(o.seed);
    uint64_t number = 0;
    size_t cursor = 0;
    std::unique_ptr<Pattern> pattern;
    if (!o.keysFile.empty()) {
        std::vector<std::string> keys;
        if (!readLines(o.keysFile, &keys) || keys.empty()) {
            complain("no keys in " + o.keysFile);
            return 2;
        }
        for (std::string& key : keys)
            lines.push_back(codec.encode(key));
        pattern =
            std::make_unique<Pattern>(o.pattern.empty() ? (o.redis ? "GET {key}" : "Q11{key}") : o.pattern, codec);
        next = [&](int, std::string& bytes) {
            bytes.clear();
            pattern->fill(lines[size_t(random() % lines.size())], number++, bytes);
            bytes += terminator;
        };
    } else if (!o.requestsFile.empty()) {
        std::vector<std::string> requests;
        if (!readLines(o.requestsFile, &requests) || requests.empty()) {
            complain("no requests in " + o.requestsFile);
            return 2;
        }
        for (const std::string& request : requests)
            lines.push_back(codec.encode(request) + terminator);
        next = [&](int, std::string& bytes) {
            bytes = lines[cursor];
            cursor = (cursor + 1) % lines.size();
        };
    } else {
        lines.push_back(codec.encode(o.request.empty() ? (o.redis ? "PING" : "Q11KEY") : o.request) + terminator);
        next = [&](int, std::string& bytes) { bytes = lines[0]; };
    }
    const CheckReply check = o.redis ? CheckReply(&checkRedisReply) : CheckReply(&checkTerminalReply);

    const bool overwrite = isatty(STDERR_FILENO);
    const ReportProgress progress = [&](const Progress& p) {
        std::fprintf(stderr, "%s%6.1f s  %s %10llu replies  %8.0f/s  errors %llu%s", overwrite ? "\r" : "", p.elapsed,
                     p.measuring ? "measuring" : "warming  ", static_cast<unsigned long long>(p.replies), p.perSecond,
                     static_cast<unsigned long long>(p.errors), overwrite ? "   " : "\n");
        std::fflush(stderr);
    };

    LoadResult result;
    const bool ran = runClosedLoop(s, next, check, progress, &result, &error);
    if (overwrite && !o.quiet)
        std::fputc('\n', stderr);
    if (!ran) {
        complain(error);
        return 1;
    }
    printResult(s, result);
    return result.errors() == 0 && result.replies > 0 ? 0 : 1;
}
