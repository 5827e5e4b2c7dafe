// How fast a download runs on the node's real loop, and what share of a core it takes. A
// download is stepped whenever bytes have come, not only once a tick, and its receive ring
// grows while the serving side keeps it full (transfer/transfer_pace.h).
//
// BM_DownloadFromFastServer: a whole node downloads from a serving side on a thread of its own
// that sends as fast as the socket takes. BM_DownloadFromNodeUpload: one node downloads from
// another node's upload (not throttled), both on the same loop and so the same thread. The
// rate is measured over the body only, from the first tick in which file bytes were in to the
// tick that completed the file; "MBps" is that rate in 10^6 bytes a second, "core" the thread
// time of the nodes' thread over the same wall time.
//
// The serving side of the first benchmark runs twice: with the segments the loopback makes of
// its 64 KiB packets, and with segments of an Ethernet link (1460 bytes).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/message_id.h"
#include "core/poll_loop.h"
#include "core/row_table.h"
#include "node/node.h"
#include "transfer/downloads.h"

namespace skarvion {
namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TempDirectory {
    std::string path;
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "skarvion-bench-XXXXXX");
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDirectory() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }
};

// A listening socket on 127.0.0.1 at a port of the system's choosing; its connections use
// segments of at most `segment` bytes (0: what the system chooses).
int listenOnLoopback(uint16_t& port, int segment = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (segment > 0) ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

uint16_t freeLoopbackPort() {
    uint16_t port = 0;
    int fd = listenOnLoopback(port);
    if (fd >= 0) ::close(fd);
    return port;
}

// Serves one request on a thread of its own: a header announcing `size` bytes, then the bytes
// with blocking sends, as fast as the socket takes them.
class FastServer {
public:
    FastServer(int64_t size, int segment) : size_(size), fd_(listenOnLoopback(port_, segment)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~FastServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        std::string header = "HTTP 200 OK\r\nContent-length: " + std::to_string(size_) + "\r\n\r\n";
        ::send(client, header.data(), header.size(), MSG_NOSIGNAL);
        std::string block(65536, 'x');
        for (int64_t left = size_; left > 0;) {
            ssize_t n = ::send(client, block.data(),
                               static_cast<size_t>(std::min<int64_t>(left, 65536)), MSG_NOSIGNAL);
            if (n <= 0) break;
            left -= n;
        }
        ::close(client);
    }

    int64_t size_;
    uint16_t port_ = 0;
    int fd_;
    std::thread thread_;
};

std::unique_ptr<Node> startNode(const TempDirectory& profile, const std::string& settings,
                                EventLoop& loop, const Clock& clock) {
    profile.write("Skarvion.ini", "[Skarvion]\nkeepupnet=0\n" + settings);
    profile.write("skarvion.net", "");
    NodeOptions options;
    options.profileDirectory = profile.path;
    options.executablePath = "/usr/local/bin/skarvion";
    return std::make_unique<Node>(options, loop, clock);
}

struct Measured {
    bool complete = false;
    double bytes = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs the loop until the downloader's one download has ended, watching it after each tick.
Measured runDownload(PollLoop& loop, Node& downloader) {
    Measured m;
    int64_t firstPosition = -1;
    std::chrono::steady_clock::time_point firstWall;
    double firstCpu = 0;
    // Started after the nodes' timers, so in each round it runs after their ticks.
    loop.startTimer(Node::kTickMs, [&] {
        Downloads& downloads = downloader.downloads();
        if (downloads.activeCount() > 0) {
            const int64_t position = downloads.transfer(0).position();
            if (firstPosition < 0 && position > 0) {
                firstPosition = position;
                firstWall = std::chrono::steady_clock::now();
                firstCpu = threadSeconds();
            }
            return;
        }
        const RowTable& rows = downloader.tables().downloads;
        if (rows.rowCount() == 0 || rows.userPointer(0) != 0) return;
        m.complete = rows.cell(0, 2) == "Complete" && firstPosition >= 0;
        if (m.complete) {
            m.bytes = static_cast<double>(std::stoll(rows.cell(0, 1)) - firstPosition);
            m.wallSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - firstWall).count();
            m.cpuSeconds = threadSeconds() - firstCpu;
        }
        loop.quit(0);
    });
    loop.run();
    return m;
}

void report(benchmark::State& state, const Measured& m) {
    if (!m.complete) {
        state.SkipWithError("the download did not complete");
        return;
    }
    state.SetIterationTime(m.wallSeconds);
    state.SetBytesProcessed(static_cast<int64_t>(m.bytes));
    state.counters["MBps"] = m.bytes / m.wallSeconds / 1e6;
    state.counters["core"] = m.cpuSeconds / m.wallSeconds;
}

void BM_DownloadFromFastServer(benchmark::State& state) {
    const int64_t size = state.range(0);
    const int segment = static_cast<int>(state.range(1));
    for (auto _ : state) {
        FastServer server(size, segment);
        TempDirectory profile;
        TempDirectory downloads;
        SystemClock clock;
        PollLoop loop;
        // Not listening, the node dials the 127.0.0.1 holder directly.
        auto node =
            startNode(profile, "port=0\ndownloadpath=" + downloads.path + "\n", loop, clock);
        node->queueDownload(
            "big.bin", std::to_string(size),
            "127.0.0.1:" + std::to_string(server.port()) + ":0:00112233445566778899AABBCCDDEEFF");
        report(state, runDownload(loop, *node));
        node->close();
    }
}
BENCHMARK(BM_DownloadFromFastServer)
    ->ArgNames({"bytes", "segment"})
    ->Args({256 << 20, 0})
    ->Args({256 << 20, 1460})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_DownloadFromNodeUpload(benchmark::State& state) {
    const int64_t size = state.range(0);
    for (auto _ : state) {
        TempDirectory shared;
        shared.write("big.mp3", std::string(static_cast<size_t>(size), 'y'));
        TempDirectory uploaderProfile;
        TempDirectory downloaderProfile;
        TempDirectory downloads;
        SystemClock clock;
        PollLoop loop;
        const uint16_t port = freeLoopbackPort();
        auto uploader = startNode(
            uploaderProfile,
            "port=" + std::to_string(port) + "\ndatabasepath=" + shared.path + "\n", loop, clock);
        auto downloader = startNode(downloaderProfile,
                                    "port=0\ndownloadpath=" + downloads.path + "\n", loop, clock);
        downloader->queueDownload(
            "big.mp3", std::to_string(size),
            "127.0.0.1:" + std::to_string(port) + ":0:" + idToHex(uploader->clientId()));
        report(state, runDownload(loop, *downloader));
        downloader->close();
        uploader->close();
    }
}
BENCHMARK(BM_DownloadFromNodeUpload)
    ->ArgName("bytes")
    ->Arg(256 << 20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skarvion
