// epoll_reference PORT: the least a server can do for the closed-manager load of linkbench, one
// epoll loop answering "D" and the two digits of each request. Run beside linkbench to see what
// the machine itself allows:
//   epoll_reference 23457 & linkbench --port 23457 --pid $!

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: epoll_reference PORT\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[1])));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 128) != 0) {
        std::perror("epoll_reference");
        return 1;
    }
    const int epoll = epoll_create1(0);
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    std::printf("listening on %s\n", argv[1]);
    std::fflush(stdout);

    epoll_event events[256];
    char in[65536];
    std::string out;
    for (;;) {
        const int n = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                const int terminal = accept(listener, nullptr, nullptr);
                setsockopt(terminal, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fcntl(terminal, F_SETFL, O_NONBLOCK);
                epoll_event e = {};
                e.events = EPOLLIN;
                e.data.fd = terminal;
                epoll_ctl(epoll, EPOLL_CTL_ADD, terminal, &e);
                continue;
            }
            const ssize_t got = read(fd, in, sizeof in);
            if (got <= 0) {
                close(fd);
                continue;
            }
            // Requests arrive whole here: one per round trip.
            out.clear();
            ssize_t start = 0;
            for (ssize_t k = 0; k < got; ++k) {
                if (in[k] == '\r') {
                    out += 'D';
                    out.append(in + start + 1, size_t(std::min<ssize_t>(2, k - start - 1 > 0 ? k - start - 1 : 0)));
                    out += '\r';
                    start = k + 1;
                }
            }
            send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
    }
}
