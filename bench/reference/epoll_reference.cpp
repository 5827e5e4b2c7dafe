// The reference an idle node is held against: the least a program can do that keeps N
// connections open and wakes 50 times a second. One epoll set holds the sockets and a 20 ms
// timer; each wake-up reads the timer and goes back to waiting.
//
//   skarvion_epoll_reference PORT N   connects N sockets to 127.0.0.1:PORT, then idles
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT N\n", argv[0]);
        return 2;
    }
    int port = std::atoi(argv[1]);
    int count = std::atoi(argv[2]);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
        sockets.push_back(fd);
    }

    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec every{};
    every.it_interval.tv_nsec = 20'000'000;
    every.it_value.tv_nsec = 20'000'000;
    timerfd_settime(timer, 0, &every, nullptr);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = timer;
    epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &event);

    std::vector<epoll_event> ready(64);
    for (;;) {
        int n = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), -1);
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.fd == timer) {
                uint64_t expiries = 0;
                if (read(timer, &expiries, sizeof expiries) < 0) return 1;
                continue;
            }
            char bytes[4096];
            if (recv(ready[i].data.fd, bytes, sizeof bytes, 0) <= 0) {
                epoll_ctl(epoll, EPOLL_CTL_DEL, ready[i].data.fd, nullptr);
                close(ready[i].data.fd);
            }
        }
    }
}
