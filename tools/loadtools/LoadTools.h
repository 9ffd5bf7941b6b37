#pragma once

// The pieces the load generators share (ferroterm's load mode and the benchmarks) besides the
// closed loop itself: starting `ferrolink serve` in a folder, CPU times of the server and of the
// generator.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace loadtools {

[[noreturn]] inline void die(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(1);
}

// utime + stime of a process, in seconds; false when the process is gone.
inline bool readProcessCpuSeconds(pid_t pid, double* seconds)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return false;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15)
            stime = std::stoull(field);
    }
    *seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    return true;
}

inline double processCpuSeconds(pid_t pid)
{
    double seconds = 0;
    if (!readProcessCpuSeconds(pid, &seconds))
        die("cannot read the server's CPU time");
    return seconds;
}

inline double ownCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline bool portFree(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

// Starts `server serve` on folder (with the Resource.mst that lies beside server) on a free
// port; returns its pid once it says it listens. Its standard error goes to folder/serve.log.
inline pid_t startServe(const std::string& server, const std::string& folder, int* port)
{
    namespace fs = std::filesystem;
    const fs::path texts = fs::path(server).parent_path() / "Resource.mst";
    std::error_code error;
    fs::copy_file(texts, fs::path(folder) / "Resource.mst", fs::copy_options::overwrite_existing, error);
    if (error)
        die("no Resource.mst beside " + server);

    std::mt19937 random{unsigned(getpid())};
    do {
        *port = 20000 + int(random() % 12000);
    } while (!portFree(*port));

    int out[2];
    if (pipe(out) != 0)
        die("pipe failed");
    const std::string log = folder + "/serve.log";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(logFd, STDERR_FILENO);
        close(out[0]);
        const std::string portText = std::to_string(*port);
        execl(server.c_str(), server.c_str(), "serve", "--dir", folder.c_str(), "--port", portText.c_str(), "--slots",
              "100", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    if (line.rfind("listening on ", 0) != 0)
        die("the server did not start (see " + log + ")");
    return pid;
}

} // namespace loadtools
