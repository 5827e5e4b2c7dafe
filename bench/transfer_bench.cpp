// Transfers at the speed of the link, each beside its reference in the same run.
//
// BM_DownloadBesideCurl: one download of a 1 GiB file over loopback by a node (here, on its
// PollLoop) from a serving node that does not throttle (the real executable), against curl
// fetching the same file from nginx (one process, sendfile) on the same machine; and curl
// fetching it from the serving node, which shows the serving side alone. Three rounds, the
// median of each. Counters: MB/s of each, the node's share of curl's rate, and processor time
// per megabyte (MB = 10^6 bytes) of the downloading node's thread, curl, the serving node and
// nginx.
//
// BM_UploadsAtOnce: one node (here, on its PollLoop) serving one upload, then eight at once,
// to readers on threads of their own that read as fast as they can, while a peer on an overlay
// link pings it; then nginx serving the same eight. The rate of eight is taken over the time
// all eight run (the node accepts one connection per tick, so they start a tick apart).
// Counters: single and total MB/s, the total as a share of eight singles and of nginx's eight,
// the slowest and median Ping round trip while the uploads ran (a Ping is answered in the tick
// after it arrives: two ticks are 40 ms), and the node thread's share of a core.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/poll_loop.h"
#include "core/row_table.h"
#include "node/node.h"
#include "overlay/peer_network.h"
#include "share/share_index.h"
#include "transfer/downloads.h"
#include "transfer_rig.h"

namespace skarvion {
namespace {

using bench::Clock;
using bench::millisecondsSince;

constexpr const char* kFileName = "big.bin";
constexpr double kMB = 1e6;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    return bench::median(std::move(values));
}

std::unique_ptr<Node> startNode(const bench::ScratchDirectory& profile, const std::string& settings,
                                EventLoop& loop, const skarvion::Clock& clock) {
    std::ofstream(profile.file("Skarvion.ini"), std::ios::trunc) << "[Skarvion]\nkeepupnet=0\n"
                                                                 << settings;
    std::ofstream(profile.file("skarvion.net"), std::ios::trunc);
    NodeOptions options;
    options.profileDirectory = profile.path();
    options.executablePath = "/usr/local/bin/skarvion";
    return std::make_unique<Node>(options, loop, clock);
}

struct Shared {
    bench::ScratchDirectory directory;
    int64_t size;
    bool written;
    explicit Shared(int64_t bytes)
        : size(bytes), written(bench::writeLargeFile(directory.file(kFileName), bytes)) {}
};

struct NodeDownload {
    bool complete = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// A node on this thread downloads the file from `location` into `into`.
NodeDownload downloadByNode(const std::string& location, int64_t size, const std::string& into) {
    NodeDownload result;
    bench::ScratchDirectory profile;
    SystemClock clock;
    PollLoop loop;
    auto node = startNode(profile, "port=0\ndownloadpath=" + into + "\n", loop, clock);
    const double cpuBefore = threadCpuSeconds();
    const auto start = Clock::now();
    node->queueDownload(kFileName, std::to_string(size), location);
    // After the node's own tick (its timer was started first).
    loop.startTimer(Node::kTickMs, [&] {
        if (node->downloads().activeCount() > 0) return;
        const RowTable& rows = node->tables().downloads;
        if (rows.rowCount() == 0 || rows.userPointer(0) != 0) return;
        result.wallSeconds = millisecondsSince(start) / 1000;
        result.cpuSeconds = threadCpuSeconds() - cpuBefore;
        result.complete = rows.cell(0, 2) == "Complete" && rows.cell(0, 1) == std::to_string(size);
        loop.quit(0);
    });
    loop.run();
    node->close();
    return result;
}

void BM_DownloadBesideCurl(benchmark::State& state) {
    const int64_t size = state.range(0);
    const std::string curl = bench::findProgram("curl");
    for (auto _ : state) {
        Shared shared(size);
        bench::ScratchDirectory downloads;
        bench::ServingNode server(SKARVION_BENCH_NODE, shared.directory.path(), kFileName, size,
                                  false);
        bench::ReferenceServer nginx(shared.directory.path());
        if (!shared.written || curl.empty() || !nginx.found()) {
            state.SkipWithError("needs a 1 GiB scratch file, curl and nginx (scripts/bench.sh)");
            return;
        }
        if (!server.ready() || !nginx.ready()) {
            state.SkipWithError("the serving node or nginx did not start");
            return;
        }
        const std::string target = downloads.file(kFileName);
        std::vector<double> nodeRate, nodeCpu, serverCpu, curlRate, curlCpu, nginxCpu, fromNode;
        for (int round = 0; round < 3; ++round) {
            std::filesystem::remove(target);
            const int64_t serverBefore = bench::cpuNanoseconds(server.pid());
            const NodeDownload node = downloadByNode(server.location(), size, downloads.path());
            const int64_t serverAfter = bench::cpuNanoseconds(server.pid());
            if (!node.complete ||
                std::filesystem::file_size(target) != static_cast<uintmax_t>(size)) {
                state.SkipWithError("the node's download did not complete");
                return;
            }
            nodeRate.push_back(size / node.wallSeconds / kMB);
            nodeCpu.push_back(node.cpuSeconds * 1e3 / (size / kMB));
            serverCpu.push_back((serverAfter - serverBefore) / 1e6 / (size / kMB));

            std::filesystem::remove(target);
            const int64_t nginxBefore = bench::cpuNanoseconds(nginx.pid());
            const bench::Finished ref = bench::runMeasured(
                {curl, "-s", "-o", target,
                 "http://127.0.0.1:" + std::to_string(nginx.port()) + "/" + kFileName});
            const int64_t nginxAfter = bench::cpuNanoseconds(nginx.pid());
            if (ref.status != 0 ||
                std::filesystem::file_size(target) != static_cast<uintmax_t>(size)) {
                state.SkipWithError("curl did not fetch the file from nginx");
                return;
            }
            curlRate.push_back(size / ref.wallSeconds / kMB);
            curlCpu.push_back(ref.cpuSeconds * 1e3 / (size / kMB));
            nginxCpu.push_back((nginxAfter - nginxBefore) / 1e6 / (size / kMB));

            std::filesystem::remove(target);
            const bench::Finished direct = bench::runMeasured(
                {curl, "-s", "-o", target,
                 "http://127.0.0.1:" + std::to_string(server.port()) + "/get/0/" + kFileName});
            if (direct.status == 0) fromNode.push_back(size / direct.wallSeconds / kMB);
        }
        std::filesystem::remove(target);
        state.SetIterationTime(size / (median(nodeRate) * kMB));
        state.counters["node_MBps"] = median(nodeRate);
        state.counters["curl_nginx_MBps"] = median(curlRate);
        state.counters["of_curl_pct"] = 100 * median(nodeRate) / median(curlRate);
        state.counters["curl_node_MBps"] = median(fromNode);
        state.counters["node_cpu_ms_per_MB"] = median(nodeCpu);
        state.counters["curl_cpu_ms_per_MB"] = median(curlCpu);
        state.counters["server_cpu_ms_per_MB"] = median(serverCpu);
        state.counters["nginx_cpu_ms_per_MB"] = median(nginxCpu);
    }
}
BENCHMARK(BM_DownloadBesideCurl)
    ->ArgName("bytes")
    ->Arg(int64_t{1} << 30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Readers on threads of their own; a sampler notes the total now and then, so that the rate
// over the time all of them ran can be read off.
class Readers {
public:
    ~Readers() { join(); }
    void start(int count, uint16_t port, const std::string& request) {
        firsts_.assign(static_cast<size_t>(count), Clock::time_point{});
        ends_.assign(static_cast<size_t>(count), Clock::time_point{});
        totals_.assign(static_cast<size_t>(count), 0);
        samples_.clear();
        received_ = 0;
        running_ = count;
        sampler_ = std::thread([this] {
            while (running_.load() > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                samples_.push_back({Clock::now(), received_.load()});
            }
        });
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i, port, request] { read(i, port, request); });
        }
    }
    bool done() const { return running_.load() == 0; }
    void join() {
        for (auto& t : threads_) t.join();
        threads_.clear();
        if (sampler_.joinable()) sampler_.join();
    }
    // Bytes a second while every reader ran (from the first sample after the last one began
    // to the last sample before the first one ended); 0 when they never all ran at once.
    double concurrentRate() const {
        const Clock::time_point from = *std::max_element(firsts_.begin(), firsts_.end());
        const Clock::time_point to = *std::min_element(ends_.begin(), ends_.end());
        const Sample* a = nullptr;
        const Sample* b = nullptr;
        for (const Sample& s : samples_) {
            if (!a && s.when >= from) a = &s;
            if (s.when <= to) b = &s;
        }
        if (!a || !b || b->when <= a->when) return 0;
        return static_cast<double>(b->total - a->total) /
               std::chrono::duration<double>(b->when - a->when).count();
    }
    int64_t smallest() const { return *std::min_element(totals_.begin(), totals_.end()); }

private:
    void read(int i, uint16_t port, const std::string& request) {
        const auto index = static_cast<size_t>(i);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int64_t total = 0;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::vector<char> buffer(1 << 20);
            ssize_t n;
            while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
                if (total == 0) firsts_[index] = Clock::now();
                total += n;
                received_.fetch_add(n, std::memory_order_relaxed);
            }
        }
        ::close(fd);
        ends_[index] = Clock::now();
        totals_[index] = total;
        running_.fetch_sub(1);
    }

    struct Sample {
        Clock::time_point when;
        int64_t total;
    };
    std::vector<std::thread> threads_;
    std::thread sampler_;
    std::vector<Clock::time_point> firsts_;
    std::vector<Clock::time_point> ends_;
    std::vector<int64_t> totals_;
    std::atomic<int> running_{0};
    std::atomic<int64_t> received_{0};
    std::vector<Sample> samples_;
};

// A peer on an overlay link that pings the node at random moments and notes each round trip.
class Pinger {
public:
    bool open(uint16_t port) { return link_.open(port); }
    void start() {
        thread_ = std::thread([this] {
            std::mt19937_64 random(7);
            while (!stop_.load()) {
                bench::WireConnection::Message ping;
                for (auto& byte : ping.id) byte = static_cast<uint8_t>(random());
                ping.id[0] |= 1;
                ping.function = 0x00;
                ping.ttl = 1;
                const auto sent = Clock::now();
                if (!link_.send(ping)) break;
                bench::WireConnection::Message got;
                bool answered = false;
                while (!answered && link_.receive(got, 1000)) {
                    answered = got.function == 0x01 && std::equal(got.id, got.id + 16, ping.id);
                }
                if (!answered) {
                    ++lost_;
                    continue;
                }
                trips_.push_back(millisecondsSince(sent));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~Pinger() { stop(); }
    const std::vector<double>& trips() const { return trips_; }
    int lost() const { return lost_; }

private:
    bench::WireConnection link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::vector<double> trips_;
    int lost_ = 0;
};

struct UploadRun {
    bool whole = false;
    double rate = 0;  // bytes a second while all ran
    double coreShare = 0;
    std::vector<double> trips;
    int lost = 0;
};

// `peers` uploads at once from a node on this thread, with a pinging overlay peer beside them.
UploadRun uploadsFromNode(const std::string& directory, int64_t size, int peers) {
    UploadRun run;
    bench::ScratchDirectory profile;
    const uint16_t port = bench::freePort();
    SystemClock clock;
    PollLoop loop;
    auto node = startNode(profile,
                          "port=" + std::to_string(port) + "\ndatabasepath=" + directory +
                              "\nextlist=bin\nthrottle=0\n",
                          loop, clock);
    Readers readers;
    Pinger pinger;
    std::thread opener;
    std::atomic<bool> linked{false};
    enum class Stage { Scanning, Linking, Uploading } stage = Stage::Scanning;
    double cpuBefore = 0;
    Clock::time_point wallBefore;
    loop.startTimer(Node::kTickMs, [&] {
        switch (stage) {
            case Stage::Scanning:
                if (node->shares().fileCount() != 1) return;
                opener = std::thread([&] { linked = pinger.open(port); });
                stage = Stage::Linking;
                return;
            case Stage::Linking:
                if (!linked.load() || node->network().linkCount() != 1) return;
                opener.join();
                pinger.start();
                cpuBefore = threadCpuSeconds();
                wallBefore = Clock::now();
                readers.start(peers, port,
                              std::string("GET /get/0/") + kFileName +
                                  " HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n");
                stage = Stage::Uploading;
                return;
            case Stage::Uploading:
                if (!readers.done()) return;
                run.coreShare = (threadCpuSeconds() - cpuBefore) /
                                std::chrono::duration<double>(Clock::now() - wallBefore).count();
                loop.quit(0);
                return;
        }
    });
    loop.run();
    pinger.stop();
    readers.join();
    if (opener.joinable()) opener.join();
    node->close();
    run.whole = readers.smallest() > size;
    run.rate = readers.concurrentRate();
    run.trips = pinger.trips();
    run.lost = pinger.lost();
    return run;
}

void BM_UploadsAtOnce(benchmark::State& state) {
    const int64_t size = state.range(0);
    for (auto _ : state) {
        Shared shared(size);
        bench::ReferenceServer nginx(shared.directory.path());
        if (!shared.written || !nginx.found() || !nginx.ready()) {
            state.SkipWithError("needs a scratch file and nginx (scripts/bench.sh)");
            return;
        }
        const UploadRun single = uploadsFromNode(shared.directory.path(), size, 1);
        const UploadRun eight = uploadsFromNode(shared.directory.path(), size, 8);
        Readers reference;
        reference.start(8, nginx.port(),
                        std::string("GET /") + kFileName + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        reference.join();
        if (!single.whole || !eight.whole || reference.smallest() <= size) {
            state.SkipWithError("an upload ended before the whole file had come");
            return;
        }
        std::vector<double> trips = single.trips;
        trips.insert(trips.end(), eight.trips.begin(), eight.trips.end());
        const double nginxRate = reference.concurrentRate();
        state.SetIterationTime(8.0 * static_cast<double>(size) / eight.rate);
        state.counters["single_MBps"] = single.rate / kMB;
        state.counters["eight_MBps"] = eight.rate / kMB;
        state.counters["of_8x_single_pct"] = 100 * eight.rate / (8 * single.rate);
        state.counters["nginx_eight_MBps"] = nginxRate / kMB;
        state.counters["of_nginx_pct"] = 100 * eight.rate / nginxRate;
        state.counters["node_core_pct"] = 100 * eight.coreShare;
        state.counters["ping_median_ms"] = median(eight.trips);
        state.counters["ping_max_ms"] =
            trips.empty() ? -1 : *std::max_element(trips.begin(), trips.end());
        state.counters["pings"] = static_cast<double>(trips.size());
        state.counters["pings_lost"] = single.lost + eight.lost;
    }
}
BENCHMARK(BM_UploadsAtOnce)
    ->ArgName("bytes")
    ->Arg(int64_t{512} << 20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skarvion
