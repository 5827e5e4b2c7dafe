#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// What the side-by-side programs share: starting a node (or the reference) as a child
// process, reading its CPU time and resident memory from /proc, and speaking the overlay's
// handshake and message framing on plain blocking-when-asked sockets. Nothing here uses the
// node's own libraries, so the figures measure the node from outside, as a peer would.
namespace skarvion::bench {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start);

// A fresh directory under /tmp, removed with its files when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A node's profile: its port, keep-up target and host file, and a free port for its web
// interface.
void writeProfile(const ScratchDirectory& profile, uint16_t port, int keepUp,
                  const std::vector<std::string>& hosts);

// A child process with its standard output and error sent to /dev/null.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();  // SIGKILL if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // SIGTERM, then waits; the milliseconds from the signal to the end (negative on time-out).
    double terminate(int timeoutMs = 10000);

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// Nanoseconds of CPU the process has used, all its threads together (from schedstat, which
// counts in nanoseconds rather than in clock ticks).
int64_t cpuNanoseconds(pid_t pid);
// How often the process has gone to sleep and been woken, all its threads together (their
// voluntary context switches).
int64_t wakeUps(pid_t pid);
// Resident set size in KiB (VmRSS).
long residentKiB(pid_t pid);

// A loopback port nothing listens on at the moment.
uint16_t freePort();
// Connects to 127.0.0.1:port until it succeeds or `timeoutMs` has passed; returns the time it
// took in milliseconds, negative on time-out. The test connection is closed at once.
double waitUntilListening(uint16_t port, Clock::time_point since, int timeoutMs = 10000);

// A listening loopback socket on a free port.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    Listener();
    ~Listener();
};

// One overlay connection to a node: the handshake, then whole messages.
class WireConnection {
public:
    struct Message {
        uint8_t id[16] = {};
        uint8_t function = 0;
        uint8_t ttl = 0;
        uint8_t hops = 0;
        std::vector<uint8_t> payload;
    };

    // Dials the node and completes the handshake, within `timeoutMs`.
    bool open(uint16_t port, int timeoutMs = 10000);
    ~WireConnection();
    int fd() const { return fd_; }
    bool send(const Message& message);
    // Waits at most `timeoutMs` for one whole message.
    bool receive(Message& out, int timeoutMs);

private:
    bool fill(int timeoutMs);
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
};

// Many idle connections, opened a few at a time (a node accepts one per tick and keeps a
// short backlog), each through its handshake. Returns how many stand.
class IdleLinks {
public:
    ~IdleLinks();
    int open(uint16_t port, int count, int timeoutMs);
    int count() const { return static_cast<int>(fds_.size()); }

private:
    std::vector<int> fds_;
};

// Median of the values (0 for none).
double median(std::vector<double> values);

}  // namespace skarvion::bench
