/*
 * Gives benchmarks the means to run a node as a child process and measure it from outside: a
 * scratch profile, the spawn and the stop, figures read from /proc, and far ends that connect over
 * loopback. WireConnection speaks the handshake and then framed messages; its reads go through one
 * buffer, so bytes that arrive early are kept for the next message. IdleLinks only shakes hands
 * and holds the connections open. Functions that take a timeout count it in milliseconds and
 * report failure as -1, false or a smaller count.
 */
#include "bench_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace skarvion::bench {

namespace {

constexpr const char* kConnect = "SKARVION CONNECT/0.4\n\n";
constexpr const char* kOk = "SKARVION OK\n\n";
// 16 bytes of id, one each for function, ttl and hops, and 4 of payload length: 16 + 3 + 4 = 23.
constexpr int kHeader = 23;

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool connectTo(int fd, uint16_t port) {
    sockaddr_in address = loopback(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Small messages leave at once instead of waiting for earlier ones to be acknowledged, a delay
// that would show in measured times.
void noDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

ScratchDirectory::ScratchDirectory() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen characters over
    // the X's.
    char name[] = "/tmp/skarvion-bench-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Both files are complete only on return, when the streams close, so the node has to be started
// after that.
void writeProfile(const ScratchDirectory& profile, uint16_t port, int keepUp,
                  const std::vector<std::string>& hosts) {
    std::ofstream ini(profile.file("Skarvion.ini"), std::ios::trunc);
    // The web interface, which a headless node runs by default, on a port of its own: on the
    // fixed default one a second node (or anything else there) would be left without it, and
    // a benchmark would measure another node than the one users run.
    ini << "[Skarvion]\nport=" << port << "\nkeepupnet=" << keepUp
        << "\nwebui_port=" << freePort() << "\n";
    std::ofstream net(profile.file("skarvion.net"), std::ios::trunc);
    for (const auto& host : hosts) net << host << "\n";
}

// Starts argv[0], which has to be a path since posix_spawn does not search PATH, with its standard
// streams on /dev/null. The pointers in args borrow the strings of argv, which outlive the spawn.
// After a failed spawn pid_ is -1, and terminate and the destructor then do nothing.
Child::Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // A child already reaped must not be signalled: its number may belong to another process by
    // now. The wait after the kill keeps it from staying behind as a zombie.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Answers how long the child took to end, found by looking about every 50 microseconds. -1 means
// that no child was running or that it outlasted the timeout; then ended_ stays false and the
// destructor kills it.
double Child::terminate(int timeoutMs) {
    if (pid_ <= 0 || ended_) return -1;
    Clock::time_point start = Clock::now();
    ::kill(pid_, SIGTERM);
    while (millisecondsSince(start) < timeoutMs) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            return millisecondsSince(start);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return -1;
}

namespace {

// The sum over the process's threads of what `read` finds in each thread's file `name`
// (-1 when the process is gone).
int64_t sumOverThreads(pid_t pid, const char* name, int64_t (*read)(std::istream&)) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return -1;
    int64_t total = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A thread may end between the listing and this open; the readers below then find nothing
        // and add 0.
        std::ifstream in(tasks + "/" + entry->d_name + "/" + name);
        total += read(in);
    }
    ::closedir(dir);
    return total;
}

}  // namespace

// The first number in schedstat is the thread's time on a core in nanoseconds. Threads that have
// ended are no longer listed, so their time drops out of the sum.
int64_t cpuNanoseconds(pid_t pid) {
    return sumOverThreads(pid, "schedstat", [](std::istream& in) -> int64_t {
        int64_t ns = 0;
        return in >> ns ? ns : 0;
    });
}

int64_t wakeUps(pid_t pid) {
    return sumOverThreads(pid, "status", [](std::istream& in) -> int64_t {
        static constexpr std::string_view kKey = "voluntary_ctxt_switches:";
        std::string line;
        while (std::getline(in, line)) {
            // Matched at the start of the line, so the nonvoluntary_ctxt_switches line does not
            // count.
            if (line.starts_with(kKey)) return std::atoll(line.c_str() + kKey.size());
        }
        return 0;
    });
}

// VmRSS covers the whole process, so no sum over threads is needed. -1 when the file or the line
// is missing, as for a process that has ended.
long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Binding port 0 makes the system choose. The port is let go before the return so that the
// caller's node can bind it; nothing reserves it in between.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Counts from "since", so a moment before the spawn includes the start of the process. The try
// that succeeds reaches the listener as a connection that closes at once.
double waitUntilListening(uint16_t port, Clock::time_point since, int timeoutMs) {
    while (millisecondsSince(since) < timeoutMs) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        bool up = connectTo(fd, port);
        double at = millisecondsSince(since);
        ::close(fd);
        if (up) return at;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1;
}

Listener::Listener() {
    // Closed on exec, so that a Child spawned later does not inherit the socket and keep the port
    // open.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4096);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
}

Listener::~Listener() {
    if (fd >= 0) ::close(fd);
}

bool WireConnection::open(uint16_t port, int timeoutMs) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || !connectTo(fd_, port)) return false;
    noDelay(fd_);
    if (::send(fd_, kConnect, std::strlen(kConnect), MSG_NOSIGNAL) < 0) return false;
    Clock::time_point start = Clock::now();
    size_t want = std::strlen(kOk);
    while (buffer_.size() < want) {
        int left = timeoutMs - static_cast<int>(millisecondsSince(start));
        if (left <= 0 || !fill(left)) return false;
    }
    if (std::memcmp(buffer_.data(), kOk, want) != 0) return false;
    // Cuts off only the 13 bytes of the answer: the first message may have come in the same read
    // and stays for receive.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(want));
    return true;
}

WireConnection::~WireConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool WireConnection::send(const Message& message) {
    std::vector<uint8_t> bytes(message.id, message.id + 16);
    bytes.push_back(message.function);
    bytes.push_back(message.ttl);
    bytes.push_back(message.hops);
    uint32_t length = static_cast<uint32_t>(message.payload.size());
    // Lowest byte first: a payload of 300 bytes, 0x12C, is announced as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    bytes.insert(bytes.end(), message.payload.begin(), message.payload.end());
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Waits once and appends what a single read gives, up to 64 KiB, which may be part of a message or
// several. False covers a timeout, an error and a closed connection alike.
bool WireConnection::fill(int timeoutMs) {
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, timeoutMs) <= 0) return false;
    uint8_t chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
}

// Looks in the buffer before it waits, so a complete message already there comes out even with a
// timeout of 0. A partial one stays after a timeout, and the next call goes on from it.
bool WireConnection::receive(Message& out, int timeoutMs) {
    Clock::time_point start = Clock::now();
    for (;;) {
        if (buffer_.size() >= kHeader) {
            uint32_t length = 0;
            for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(buffer_[19 + i]) << (8 * i);
            // With length bytes 2C 01 00 00 the payload is 300 bytes, so the message is taken once
            // 323 bytes are in.
            if (buffer_.size() >= kHeader + length) {
                std::memcpy(out.id, buffer_.data(), 16);
                out.function = buffer_[16];
                out.ttl = buffer_[17];
                out.hops = buffer_[18];
                out.payload.assign(buffer_.begin() + kHeader,
                                   buffer_.begin() + kHeader + static_cast<std::ptrdiff_t>(length));
                buffer_.erase(buffer_.begin(),
                              buffer_.begin() + kHeader + static_cast<std::ptrdiff_t>(length));
                return true;
            }
        }
        int left = timeoutMs - static_cast<int>(millisecondsSince(start));
        if (left <= 0 || !fill(left)) return false;
    }
}

IdleLinks::~IdleLinks() {
    for (int fd : fds_) ::close(fd);
}

int IdleLinks::open(uint16_t port, int count, int timeoutMs) {
    // A handful in flight at a time: the node takes one connection per tick off a backlog of
    // 8, and a connect that finds the backlog full waits a whole second for its retry.
    constexpr int kInFlight = 6;
    struct Pending {
        int fd;
        std::string got;
    };
    std::vector<Pending> pending;
    int started = 0;
    Clock::time_point start = Clock::now();
    // this->count() is the number of links that are up, the plain count the number wanted.
    while (count > this->count() && millisecondsSince(start) < timeoutMs) {
        while (started < count && static_cast<int>(pending.size()) < kInFlight) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || !connectTo(fd, port)) {
                if (fd >= 0) ::close(fd);
                return this->count();
            }
            ::send(fd, kConnect, std::strlen(kConnect), MSG_NOSIGNAL);
            pending.push_back({fd, {}});
            ++started;
        }
        std::vector<pollfd> watches;
        for (const auto& p : pending) watches.push_back({p.fd, POLLIN, 0});
        if (::poll(watches.data(), watches.size(), 100) <= 0) continue;
        // From the back, since an erase moves the later entries: with 0 to 5 pending, erasing 3
        // leaves 0 to 2 still matching their watches.
        for (size_t i = pending.size(); i-- > 0;) {
            if (watches[i].revents == 0) continue;
            char chunk[64];
            ssize_t n = ::recv(pending[i].fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(pending[i].fd);
                pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                // Gives the place back, so that the loop above connects another in its stead.
                --started;
                continue;
            }
            pending[i].got.append(chunk, static_cast<size_t>(n));
            // The answer may come in pieces, so the link is kept once 13 bytes, the length of kOk,
            // are in.
            if (pending[i].got.size() >= std::strlen(kOk)) {
                fds_.push_back(pending[i].fd);
                pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const auto& p : pending) ::close(p.fd);
    return this->count();
}

// Sorts its own copy. 4, 1, 3, 2 becomes 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5; an odd count
// gives the middle value, an empty list 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace skarvion::bench
