#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

namespace skarvion::test {

uint16_t freeLoopbackPort() {
    // Ports below the kernel's ephemeral range (which begins at 32768) are never handed to
    // an outgoing connection, so a port found free here is not taken again by some other
    // test's connect before the test binds it; parallel tests pick at random to stay apart.
    static thread_local std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto port = static_cast<uint16_t>(range(pick));
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

bool stepUntil(const std::function<void()>& step, const std::function<bool()>& done, int maxSteps) {
    for (int i = 0; i < maxSteps; ++i) {
        if (done()) return true;
        step();
        // Let the other threads (the resolver's worker, a peer process) run between steps.
        std::this_thread::yield();
    }
    return done();
}

}  // namespace skarvion::test
