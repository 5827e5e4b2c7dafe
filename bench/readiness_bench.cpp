// The readiness query's two candidates, asked once per tick about N established connections
// of which `ready` have bytes waiting: poll() over every descriptor, and epoll_wait on a set
// kept up to date. poll's cost grows with the connections, epoll's with the ready ones.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "net/socket_api.h"

namespace skarvion {
namespace {

// N loopback connections; `ready` of them hold one unread byte.
struct Connections {
    Connections(int count, int ready) {
        net::raiseDescriptorLimit();
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        for (int i = 0; i < count; ++i) {
            int client = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            int server = ::accept(listener, nullptr, nullptr);
            if (i < ready) ::send(client, "x", 1, 0);
            clients.push_back(client);
            servers.push_back(server);
        }
        ::close(listener);
    }
    ~Connections() {
        for (int fd : clients) ::close(fd);
        for (int fd : servers) ::close(fd);
    }
    std::vector<int> clients;
    std::vector<int> servers;
};

void BM_PollEveryConnection(benchmark::State& state) {
    Connections c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<pollfd> fds;
    for (int fd : c.servers) fds.push_back({fd, POLLIN, 0});
    for (auto _ : state) {
        int n = ::poll(fds.data(), fds.size(), 0);
        benchmark::DoNotOptimize(n);
    }
}

void BM_EpollSet(benchmark::State& state) {
    Connections c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int epoll = ::epoll_create1(0);
    for (int fd : c.servers) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    std::vector<epoll_event> events(c.servers.size());
    for (auto _ : state) {
        int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 0);
        benchmark::DoNotOptimize(n);
    }
    ::close(epoll);
}

BENCHMARK(BM_PollEveryConnection)->Args({1000, 0})->Args({1000, 10});
BENCHMARK(BM_EpollSet)->Args({1000, 0})->Args({1000, 10});

}  // namespace
}  // namespace skarvion
