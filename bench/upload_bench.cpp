// Throttled uploads at their real pace: a node on its PollLoop, ticked by its own 20 ms timer,
// with "Throttle uploads" ticked, serves a shared file over loopback to peers that read as fast
// as they can. A throttled upload moves at most 4096 bytes per tick, so its cap is 204.8 kB/s;
// the figures show how close each upload comes to it (the goal: 97 to 100 per cent) and what
// share of a core the node's thread uses meanwhile. (bench/transfer_bench.cpp measures uploads
// that are not throttled.)
//
// Counters: rate_kBps is the slowest upload's rate from its request to the close, of_cap_pct
// that rate as a share of the cap, fastest_kBps the fastest upload's, node_cpu_pct the node
// thread's processor time over the wall time it ran.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/poll_loop.h"
#include "node/node.h"
#include "share/share_index.h"

namespace skarvion {
namespace {

constexpr double kCapBytesPerSecond = 4096.0 * 1000 / Node::kTickMs;
constexpr const char* kFileName = "upload.mp3";

using Seconds = std::chrono::duration<double>;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A loopback port that nothing listens on at the moment of the call.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A profile sharing one directory that holds one file of `size` bytes, removed afterwards.
struct Rig {
    std::filesystem::path root;
    uint16_t port = freePort();

    explicit Rig(size_t size) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "skarvion-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "files");
        std::ofstream file(root / "files" / kFileName, std::ios::binary);
        std::string block(1 << 20, '\0');
        uint32_t state = 7;
        for (size_t written = 0; written < size; written += block.size()) {
            for (auto& c : block) {
                state = state * 1664525u + 1013904223u;
                c = static_cast<char>(state >> 24);
            }
            file.write(block.data(),
                       static_cast<std::streamsize>(std::min(block.size(), size - written)));
        }
        std::ofstream ini(root / "Skarvion.ini");
        ini << "[Skarvion]\nport=" << port
            << "\nkeepupnet=0\nthrottle=1\ndatabasepath=" << (root / "files").string() << "\n";
    }
    ~Rig() { std::filesystem::remove_all(root); }
};

// One peer on its own thread: it asks for the file and reads until the node closes.
struct Fetch {
    size_t received = 0;
    double seconds = 0;

    void run(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The node listens from its start; it accepts at its next tick.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return;
        }
        const std::string request =
            std::string("GET /get/0/") + kFileName + " HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n";
        const auto start = std::chrono::steady_clock::now();
        ::send(fd, request.data(), request.size(), 0);
        std::vector<char> buffer(1 << 16);
        ssize_t n;
        while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
            received += static_cast<size_t>(n);
        }
        seconds = Seconds(std::chrono::steady_clock::now() - start).count();
        ::close(fd);
    }
};

// `peers` uploads of a file of `megabytes` MiB at once.
void BM_UploadAtTickPace(benchmark::State& state) {
    const int peers = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1)) << 20;
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig(size);
        SystemClock clock;
        PollLoop loop;
        NodeOptions options;
        options.profileDirectory = rig.root.string();
        options.executablePath = "/usr/local/bin/skarvion";
        Node node(options, loop, clock);
        std::vector<Fetch> fetches(static_cast<size_t>(peers));
        std::atomic<int> running{peers};
        state.ResumeTiming();

        // The peers ask once the first scan has found the file, and end on their own; the
        // node is closed at the first tick after.
        std::vector<std::thread> threads;
        loop.startTimer(Node::kTickMs, [&] {
            if (threads.empty() && node.shares().fileCount() == 1) {
                for (auto& fetch : fetches) {
                    threads.emplace_back([&fetch, &running, port = rig.port] {
                        fetch.run(port);
                        running.fetch_sub(1);
                    });
                }
            }
            if (running.load() == 0) node.close();
        });
        const double cpuBefore = threadCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        loop.run();
        const double cpu = threadCpuSeconds() - cpuBefore;
        const double wall = Seconds(std::chrono::steady_clock::now() - wallBefore).count();
        for (auto& t : threads) t.join();

        double slowest = kCapBytesPerSecond * 2;
        double fastest = 0;
        bool whole = true;
        for (const Fetch& f : fetches) {
            const double rate = f.seconds > 0 ? static_cast<double>(f.received) / f.seconds : 0;
            slowest = std::min(slowest, rate);
            fastest = std::max(fastest, rate);
            whole = whole && f.received > size;
        }
        if (!whole) {
            const std::string error = "an upload ended before the whole file had come: " +
                                      std::to_string(fetches[0].received) + " bytes";
            state.SkipWithError(error.c_str());
        }
        state.counters["rate_kBps"] = slowest / 1000;
        state.counters["fastest_kBps"] = fastest / 1000;
        state.counters["of_cap_pct"] = 100 * slowest / kCapBytesPerSecond;
        state.counters["node_cpu_pct"] = 100 * cpu / wall;
        state.counters["uploads"] = static_cast<double>(node.stats().totalUploads);
    }
}

// One upload of 8 MiB (about 41 seconds at the cap), then eight at once of 4 MiB each.
BENCHMARK(BM_UploadAtTickPace)
    ->Args({1, 8})
    ->Args({8, 4})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace skarvion
