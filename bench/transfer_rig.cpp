/*
 * Builds the two servers a transfer benchmark compares, and the tools to drive and time them. Each
 * server object writes its configuration into a scratch directory and then starts its child
 * process, so a caller constructs it, waits for ready() to return true, and only then sends
 * requests. The large file must exist before ServingNode is polled, because its readiness is
 * judged by a request for that file's last byte. Requests go over blocking loopback sockets, while
 * runMeasured takes a client program's processor time from the kernel as it reaps it.
 */
#include "transfer_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace skarvion::bench {

namespace {

// The caller owns the returned descriptor. Close-on-exec keeps it out of spawned children, where
// an inherited copy would hold the connection open after the close here.
int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first bytes of the answer to `request`, at most `limit`.
std::string answerStart(uint16_t port, const std::string& request, size_t limit) {
    int fd = connectLoopback(port);
    if (fd < 0) return {};
    // After two silent seconds recv fails, which ends the loop with whatever has come, so a server
    // that accepts but does not answer cannot block the polling in ready().
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while (got.size() < limit && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

}  // namespace

std::string findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Appended after PATH, so a program found there wins over one in these directories.
    path += ":/usr/sbin:/sbin:/usr/bin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool writeLargeFile(const std::string& path, int64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    // The state must not start at zero, since shifts and xors would keep it there. Being fixed, it
    // gives the same bytes on every run.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < size;) {
        for (size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int b = 0; b < 8; ++b) block[i + b] = static_cast<char>(state >> (8 * b));
        }
        // The last block is cut to fit: 1.5 MiB is written as 1048576 and then 524288 bytes.
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(block.size()), size - written);
        out.write(block.data(), n);
        written += n;
    }
    return static_cast<bool>(out);
}

Finished runMeasured(const std::vector<std::string>& argv) {
    Finished result;
    std::vector<char*> args;
    // These pointers borrow the strings of argv, which must stay unchanged until the spawn. The
    // first must be a path, as posix_spawn does not search PATH.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Started before the spawn, so wall time includes creating the process.
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    // wait4 fills this for the one child it reaps, so earlier runs do not add to the figures.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.wallSeconds = millisecondsSince(start) / 1000;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A child ended by a signal reports -1, as does one that never started, but the latter also
    // leaves both times at zero.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ServingNode::ServingNode(const std::string& executable, const std::string& directory,
                         const std::string& fileName, int64_t size, bool throttle)
    : fileName_(fileName), size_(size) {
    // The temporary stream is flushed and closed at the end of the statement, so the settings are
    // on disk before the child starts.
    std::ofstream(profile_.file("Skarvion.ini"), std::ios::trunc)
        << "[Skarvion]\nport=" << port_ << "\nkeepupnet=0\ndatabasepath=" << directory
        << "\nextlist=bin\nclientid128=" << kClientId << "\nthrottle=" << (throttle ? 1 : 0)
        << "\n";
    std::ofstream(profile_.file("skarvion.net"), std::ios::trunc);
    child_ = std::make_unique<Child>(
        std::vector<std::string>{executable, "--headless", "--profile", profile_.path()});
}

bool ServingNode::ready(int timeoutMs) {
    // The file is served once the scan has found it: a request for its last byte answers 206.
    const std::string probe =
        "GET /get/0/" + fileName_ +
        " HTTP/1.0\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(size_ - 1) + "-\r\n\r\n";
    const auto start = Clock::now();
    while (millisecondsSince(start) < timeoutMs) {
        // A refused connection gives an empty string and simply leads to another try. The prefix
        // is 12 characters, so 16 bytes are enough to decide.
        if (answerStart(port_, probe, 16).starts_with("HTTP/1.0 206")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ServingNode::location() const {
    // The id is the one written to the profile as clientid128; the two must agree.
    return "127.0.0.1:" + std::to_string(port_) + ":0:" + kClientId;
}

ReferenceServer::ReferenceServer(const std::string& directory) {
    // Without a child, ready() returns false at once and pid() gives -1.
    if (program_.empty() || prefix_.path().empty()) return;
    const std::string& p = prefix_.path();
    ::mkdir((p + "/temp").c_str(), 0700);
    std::ofstream(prefix_.file("nginx.conf"), std::ios::trunc)
        << "error_log " << p << "/error.log;\npid " << p << "/nginx.pid;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
        << "  client_body_temp_path " << p << "/temp/body;\n"
        << "  proxy_temp_path " << p << "/temp/proxy;\n"
        << "  fastcgi_temp_path " << p << "/temp/fastcgi;\n"
        << "  uwsgi_temp_path " << p << "/temp/uwsgi;\n"
        << "  scgi_temp_path " << p << "/temp/scgi;\n"
        << "  default_type application/octet-stream;\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << directory
        << ";\n  }\n}\n";
    // Both directives keep the serving work in the spawned process itself, so pid() names the
    // process whose processor time counts.
    child_ = std::make_unique<Child>(std::vector<std::string>{
        program_, "-e", p + "/error.log", "-p", p, "-c", prefix_.file("nginx.conf"), "-g",
        "daemon off; master_process off;"});
}

bool ReferenceServer::ready(int timeoutMs) {
    if (!child_) return false;
    return waitUntilListening(port_, Clock::now(), timeoutMs) >= 0;
}

// No receive timeout is set, so the request must be one after which the server closes; a
// connection kept alive would hold the loop. A receive error also ends it, returning the bytes
// counted so far.
int64_t fetchToClose(uint16_t port, const std::string& request, std::atomic<int64_t>* received) {
    int fd = connectLoopback(port);
    if (fd < 0) return -1;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<char> buffer(1 << 20);
    int64_t total = 0;
    ssize_t n;
    while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
        total += n;
        // Relaxed order suffices because the counter publishes no other data; another thread may
        // sample it for progress.
        if (received) received->fetch_add(n, std::memory_order_relaxed);
    }
    ::close(fd);
    return total;
}

}  // namespace skarvion::bench
