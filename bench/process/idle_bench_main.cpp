// Idle cost, side by side: a headless node with N idle established links and the epoll
// reference with N idle sockets run at the same time, and the CPU each uses over the same
// seconds is compared. The node's resident memory before and after the links gives the
// memory per idle link.
//
//   skarvion_idle_bench --node build/skarvion --reference build/bench/skarvion_epoll_reference
//                       [--links 0,1000] [--seconds 10] [--windows 3]
//
// Each figure is the median over several windows of the same processes: on a shared machine
// either program's share of a window swings with what else runs. Beside the CPU, how often
// each woke up a second: what an idle process costs is mostly its wake-ups, so the two are
// compared like with like only when they wake equally often.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"

using namespace skarvion::bench;

namespace {

struct Figures {
    int links = 0;
    double nodePercent = 0;
    double referencePercent = 0;
    double ratio = 0;
    double nodeWakeUps = 0;
    double referenceWakeUps = 0;
    long rssBeforeKiB = 0;
    long rssAfterKiB = 0;
};

bool measure(const std::string& node, const std::string& reference, int links, int seconds,
             int windows, Figures& out) {
    out.links = links;
    ScratchDirectory profile;
    uint16_t port = freePort();
    writeProfile(profile, port, 0, {});
    Child nodeProcess({node, "--headless", "--profile", profile.path()});
    if (!nodeProcess.started() || waitUntilListening(port, Clock::now()) < 0) {
        std::fprintf(stderr, "the node did not start listening\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.rssBeforeKiB = residentKiB(nodeProcess.pid());

    Listener farEnds;
    Child referenceProcess({reference, std::to_string(farEnds.port), std::to_string(links)});
    std::vector<int> accepted;
    while (static_cast<int>(accepted.size()) < links) {
        int fd = ::accept(farEnds.fd, nullptr, nullptr);
        if (fd < 0) return false;
        accepted.push_back(fd);
    }

    IdleLinks idle;
    if (idle.open(port, links, 120000) != links) {
        std::fprintf(stderr, "only %d of %d links came up\n", idle.count(), links);
        return false;
    }
    // Let the accept and classification steps and any start-up work run out.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    out.rssAfterKiB = residentKiB(nodeProcess.pid());

    std::vector<double> nodeShares;
    std::vector<double> referenceShares;
    std::vector<double> ratios;
    std::vector<double> nodeWakes;
    std::vector<double> referenceWakes;
    for (int w = 0; w < windows; ++w) {
        int64_t node0 = cpuNanoseconds(nodeProcess.pid());
        int64_t ref0 = cpuNanoseconds(referenceProcess.pid());
        int64_t nodeWoke0 = wakeUps(nodeProcess.pid());
        int64_t refWoke0 = wakeUps(referenceProcess.pid());
        Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        int64_t node1 = cpuNanoseconds(nodeProcess.pid());
        int64_t ref1 = cpuNanoseconds(referenceProcess.pid());
        int64_t nodeWoke1 = wakeUps(nodeProcess.pid());
        int64_t refWoke1 = wakeUps(referenceProcess.pid());
        double wallNs = millisecondsSince(start) * 1e6;
        nodeShares.push_back(100.0 * static_cast<double>(node1 - node0) / wallNs);
        referenceShares.push_back(100.0 * static_cast<double>(ref1 - ref0) / wallNs);
        ratios.push_back(nodeShares.back() / std::max(referenceShares.back(), 1e-9));
        nodeWakes.push_back(static_cast<double>(nodeWoke1 - nodeWoke0) * 1e9 / wallNs);
        referenceWakes.push_back(static_cast<double>(refWoke1 - refWoke0) * 1e9 / wallNs);
    }
    out.nodePercent = median(nodeShares);
    out.referencePercent = median(referenceShares);
    out.ratio = median(ratios);
    out.nodeWakeUps = median(nodeWakes);
    out.referenceWakeUps = median(referenceWakes);
    for (int fd : accepted) ::close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string node;
    std::string reference;
    std::string linkList = "0,1000";
    int seconds = 10;
    int windows = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--node") == 0) node = argv[i + 1];
        if (std::strcmp(argv[i], "--reference") == 0) reference = argv[i + 1];
        if (std::strcmp(argv[i], "--links") == 0) linkList = argv[i + 1];
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--windows") == 0) windows = std::max(1, std::atoi(argv[i + 1]));
    }
    if (node.empty() || reference.empty()) {
        std::fprintf(stderr,
                     "usage: %s --node EXE --reference EXE [--links 0,1000] [--seconds S]\n",
                     argv[0]);
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::printf("%-6s %12s %12s %7s %14s %16s\n", "links", "node %cpu", "epoll %cpu", "ratio",
                "KiB per link", "wake-ups/s n/e");
    std::stringstream list(linkList);
    std::string item;
    while (std::getline(list, item, ',')) {
        Figures f;
        if (!measure(node, reference, std::atoi(item.c_str()), seconds, windows, f)) return 1;
        double perLink =
            f.links > 0 ? static_cast<double>(f.rssAfterKiB - f.rssBeforeKiB) / f.links : 0.0;
        std::printf("%-6d %12.3f %12.3f %6.2fx %14.2f %8.1f/%-7.1f\n", f.links, f.nodePercent,
                    f.referencePercent, f.ratio, perLink, f.nodeWakeUps, f.referenceWakeUps);
        std::fflush(stdout);
    }
    return 0;
}
