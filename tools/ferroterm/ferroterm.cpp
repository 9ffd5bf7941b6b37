// ferroterm: a hand-held terminal on the command line, and many of them as a load.

#include "LoadMode.h"
#include "TerminalSession.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Load mode exits with 1 when requests went wrong, so a script can tell a mistyped command line,
// 2, from a bad measurement.
constexpr int UsageExitCode = 2;

// Printed on standard output for --help and after the message of every usage error. The defaults
// and option names here are plain text, so they must be kept in step with main() and the option
// structs by hand. Being a raw string, it shows \xHH literally.
const char* const kUsage = R"usage(usage: ferroterm [OPTIONS] HOST PORT
       ferroterm [OPTIONS] --script FILE HOST PORT
       ferroterm load [LOAD OPTIONS] HOST PORT

A hand-held terminal on the command line. Each line typed is one request: it goes out ended by a
carriage return, and the reply is printed up to its carriage return. "(no reply)" means none came
within the wait. Control characters appear as \xHH.

Options:
  --script FILE   send the requests of FILE (one a line; blank lines and lines starting with #
                  are skipped; "-" reads standard input) one after another, printing each as
                  "> REQUEST" followed by "< REPLY"
  --crlf          end each request with CR LF instead of CR
  --sjis          Shift_JIS text, for a server on a Japanese system (default: Windows-1252)
  --raw           send the bytes as typed and print the reply's bytes unconverted
  --from ADDRESS  connect from this local address (the server keeps one connection per address)
  --wait MS       how long to wait for a reply (default 2000)
  --help          print this text

Load mode: N terminals in a closed loop, each connected from its own address and sending its
next request as soon as its reply has come. Prints requests per second, the latency from a
request's send to its whole reply (p50, p90, p99, max), and the errors: replies "NG", replies
that do not answer their request, requests without a reply within the timeout, and connections
lost. A lookup answered with nothing found is counted apart. Exits with 1 when any went wrong.
  --terminals N   how many terminals (default 100)
  --from ADDRESS  the first terminal's address; terminal n uses ADDRESS + n (default 127.0.0.2
                  when HOST is a loopback address)
  --request TEXT  send TEXT over and over (default Q11KEY)
  --requests FILE send the lines of FILE in turn, starting again at its end
  --keys FILE     generated lookups: each request is the pattern with a random line of FILE
  --pattern TEXT  the pattern for --keys (default Q11{key}); {n} is a running number
  --seconds S     measure for S seconds (default 10)
  --count N       measure N requests instead
  --warmup S      run S seconds before measuring (default 0)
  --timeout MS    a reply later than this is an error; the terminal connects again (default 5000)
  --pid PID       also report the CPU time the server process PID spent per request
  --rate R        send R requests a second over all terminals, each on a terminal that is free
                  then, instead of the closed loop (latency still from send to reply)
  --redis         Redis inline commands and replies (CR LF; default pattern GET {key})
  --seed N        seed of the random keys (default 1)
  --quiet         no progress line
  --crlf, --sjis, --raw as above
)usage";

// Returns the exit code so that main() can report and leave in one statement.
int usageError(const std::string& why)
{
    std::fprintf(stderr, "ferroterm: %s\n%s", why.c_str(), kUsage);
    return UsageExitCode;
}

// Looks through the whole command line before anything is parsed, so help wins over errors
// elsewhere, and even over an option that would take "--help" as its value.
bool wantsHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// Accepts the text only when all of it is a decimal number within low and high, both included.
// "250" gives 250; "250x" stops at the x and gives nothing. Empty text needs its own test, because
// strtoll then leaves end on the terminator, just as after a full parse.
std::optional<long long> number(const std::string& text, long long low, long long high)
{
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || n < low || n > high)
        return std::nullopt;
    return n;
}

std::optional<double> decimal(const std::string& text, double low)
{
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // Written as a negated comparison so that "nan", which strtod accepts and which compares false
    // with everything, is refused too.
    if (text.empty() || *end != '\0' || !(d >= low))
        return std::nullopt;
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first argument selects load mode. In "ferroterm --crlf load 9100" the word is taken
    // as HOST.
    const bool load = !args.empty() && args[0] == "load";
    if (load)
        args.erase(args.begin());

    SessionOptions session;
    LoadOptions loadOptions;
    // These settings exist in both modes, so they are collected here and copied into the options
    // of the chosen mode once parsing is done.
    Encoding encoding = Encoding::Windows1252;
    bool crlf = false;
    std::string from;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything without two leading dashes is positional, a single "-" or "-x" included.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        // Options without a value.
        if (arg == "--crlf") {
            crlf = true;
            continue;
        }
        // Both options set the same variable, so the last one given wins.
        if (arg == "--sjis" || arg == "--raw") {
            encoding = arg == "--sjis" ? Encoding::ShiftJis : Encoding::Raw;
            continue;
        }
        if (load && (arg == "--redis" || arg == "--quiet")) {
            (arg == "--redis" ? loadOptions.redis : loadOptions.quiet) = true;
            continue;
        }
        // From here on every option takes a value. A new option without one must be matched above,
        // or it would swallow the next argument, such as HOST.
        if (i + 1 >= args.size())
            return usageError(arg + " needs a value");
        // Stepping i keeps the value from being parsed as an argument of its own. It is taken
        // whatever it looks like, even when it starts with dashes.
        const std::string value = args[++i];
        const auto badValue = [&] { return usageError(arg + " does not take " + value); };
        if (arg == "--from") {
            from = value;
        } else if (!load && arg == "--script") {
            session.script = value;
        } else if (!load && arg == "--wait") {
            // From one millisecond to one hour. The upper limit also keeps the cast to int from
            // changing the value.
            const auto n = number(value, 1, 3600000);
            if (!n)
                return badValue();
            session.waitMs = int(*n);
        } else if (load && arg == "--terminals") {
            const auto n = number(value, 1, 1000000);
            if (!n)
                return badValue();
            loadOptions.terminals = int(*n);
        } else if (load && arg == "--request") {
            loadOptions.request = value;
        } else if (load && arg == "--requests") {
            loadOptions.requestsFile = value;
        } else if (load && arg == "--keys") {
            loadOptions.keysFile = value;
        } else if (load && arg == "--pattern") {
            loadOptions.pattern = value;
        } else if (load && arg == "--seconds") {
            // Zero is refused, since the measured window is what the rate is divided by.
            const auto d = decimal(value, 0.001);
            if (!d)
                return badValue();
            loadOptions.seconds = *d;
        } else if (load && arg == "--count") {
            const auto n = number(value, 1, 1LL << 40);
            if (!n)
                return badValue();
            loadOptions.count = uint64_t(*n);
        } else if (load && arg == "--warmup") {
            // Unlike --seconds this may be zero, which means measuring from the first request.
            const auto d = decimal(value, 0);
            if (!d)
                return badValue();
            loadOptions.warmup = *d;
        } else if (load && arg == "--timeout") {
            const auto n = number(value, 1, 3600000);
            if (!n)
                return badValue();
            loadOptions.timeoutMs = int(*n);
        } else if (load && arg == "--pid") {
            const auto n = number(value, 1, 1LL << 31);
            if (!n)
                return badValue();
            loadOptions.serverPid = long(*n);
        } else if (load && arg == "--rate") {
            // Zero is refused here; the closed loop is chosen by leaving the option out.
            const auto d = decimal(value, 0.001);
            if (!d)
                return badValue();
            loadOptions.rate = *d;
        } else if (load && arg == "--seed") {
            const auto n = number(value, 0, 1LL << 31);
            if (!n)
                return badValue();
            loadOptions.seed = unsigned(*n);
        } else {
            // An option of the other mode ends here as well, because each branch above tests the
            // mode: --script after "load" is unknown.
            return usageError("unknown option " + arg);
        }
    }
    if (positional.size() != 2)
        return usageError("give HOST and PORT");

    if (load) {
        // Counts the request sources that were given: --request with --keys makes 2 and is
        // refused. None at all passes, which leaves the choice to the load mode. An empty value
        // counts as not given.
        const int sources = int(!loadOptions.request.empty()) + int(!loadOptions.requestsFile.empty())
            + int(!loadOptions.keysFile.empty());
        if (sources > 1)
            return usageError("give one of --request, --requests and --keys");
        // A pattern has gaps to fill only when there are keys, so on its own it is reported
        // instead of being silently ignored.
        if (!loadOptions.pattern.empty() && loadOptions.keysFile.empty())
            return usageError("--pattern goes with --keys");
        loadOptions.host = positional[0];
        loadOptions.port = positional[1];
        loadOptions.from = from;
        loadOptions.crlf = crlf;
        loadOptions.encoding = encoding;
        // The load's result becomes the exit code of the process.
        return runLoad(loadOptions);
    }
    session.host = positional[0];
    session.port = positional[1];
    session.from = from;
    session.crlf = crlf;
    session.encoding = encoding;
    return runSession(session);
}
