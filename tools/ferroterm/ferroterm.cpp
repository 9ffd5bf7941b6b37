// ferroterm HOST PORT [--wait MS]: a hand-held terminal on the command line. Each line of standard
// input goes out ended by a carriage return; each reply is printed up to its carriage return. A
// request that gets no answer within the wait prints "(no reply)".

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int connectTo(const char* host, const char* port)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host, port, &hints, &found); rc != 0) {
        std::fprintf(stderr, "ferroterm: %s: %s\n", host, gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0)
        std::fprintf(stderr, "ferroterm: cannot connect to %s port %s: %s\n", host, port, std::strerror(errno));
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--wait") == 0)) {
        std::fprintf(stderr, "usage: ferroterm HOST PORT [--wait MS]\n");
        return 2;
    }
    const int waitMs = argc == 5 ? std::atoi(argv[4]) : 2000;
    const int fd = connectTo(argv[1], argv[2]);
    if (fd < 0)
        return 1;

    std::string pending;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!sendAll(fd, line + '\r')) {
            std::fprintf(stderr, "ferroterm: the server closed the connection\n");
            return 1;
        }
        // Read until one whole reply is there, or the wait runs out.
        while (pending.find('\r') == std::string::npos) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::fprintf(stderr, "ferroterm: the server closed the connection\n");
                return 1;
            }
            pending.append(buffer, size_t(n));
        }
        const size_t end = pending.find('\r');
        if (end == std::string::npos) {
            std::cout << "(no reply)" << std::endl;
        } else {
            std::cout << pending.substr(0, end) << std::endl;
            pending.erase(0, end + 1);
        }
    }
    close(fd);
    return 0;
}
