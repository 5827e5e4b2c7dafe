// Idle cost, side by side: headless nodes with N idle established links and epoll references
// with N idle sockets run at the same time, and the CPU each uses over the same seconds is
// compared. The nodes' resident memory before and after the links gives the memory per idle
// link.
//
//   skarvion_idle_bench --node build/skarvion --reference build/bench/skarvion_epoll_reference
//                       [--links 0,1000] [--seconds 10] [--windows 7] [--copies 7]
//                       [--before OTHER-BUILD/skarvion]
//
// With --before, copies of another build of the node run beside them in the same windows, so
// that a change is shown against the build before it under the same load. IDLE_BENCH_COPIES=1
// prints every copy's windows (nodes, then the build before, then the references) to stderr.
// On a shared virtual machine an idle program's cost per wake-up is mostly the kernel's and
// the machine's, and it differs from process to process: two copies of the same reference
// started together can stay 40 % apart for their whole lives, on whichever processor. So
// several copies of each program run at once, each held to one processor for a window and
// moved to the next processor for the next, so that the copies of both share the processors
// alike; each copy's figure is its median over the windows, and each program's the median over
// its copies. Seven of each by default: with four, one copy's lasting offset moved the ratio by
// a tenth from run to run. Beside the CPU, how often each woke up a second: an idle process costs
// mostly its wake-ups, so the two are compared like with like only when they wake equally often.
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"

using namespace skarvion::bench;

namespace {

struct Figures {
    int links = 0;
    int copies = 0;
    double nodePercent = 0;
    double referencePercent = 0;
    double ratio = 0;
    double nodeWakeUps = 0;
    double referenceWakeUps = 0;
    double kibPerLink = 0;
    double beforePercent = 0;  // the build before, when one is given
    double beforeRatio = 0;
};

// One node with its links, or one reference with the far ends of its sockets.
struct Copy {
    std::unique_ptr<ScratchDirectory> profile;
    std::unique_ptr<Child> process;
    std::unique_ptr<Listener> farEnds;
    std::vector<int> accepted;
    IdleLinks links;
    uint16_t port = 0;  // a node's listening port
    long rssBeforeKiB = 0;
    std::vector<double> shares;
    std::vector<double> wakes;
    ~Copy() {
        for (int fd : accepted) ::close(fd);
    }
};

std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
        }
    }
    return cpus;
}

// Every thread of the process on one processor.
void holdTo(pid_t pid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof set, &set);
    }
}

bool startNode(const std::string& node, Copy& copy) {
    copy.profile = std::make_unique<ScratchDirectory>();
    copy.port = freePort();
    writeProfile(*copy.profile, copy.port, 0, {});
    copy.process = std::make_unique<Child>(
        std::vector<std::string>{node, "--headless", "--profile", copy.profile->path()});
    if (!copy.process->started() || waitUntilListening(copy.port, Clock::now()) < 0) {
        std::fprintf(stderr, "a node did not start listening\n");
        return false;
    }
    return true;
}

bool startReference(const std::string& reference, int links, Copy& copy) {
    copy.farEnds = std::make_unique<Listener>();
    copy.process = std::make_unique<Child>(std::vector<std::string>{
        reference, std::to_string(copy.farEnds->port), std::to_string(links)});
    while (static_cast<int>(copy.accepted.size()) < links) {
        int fd = ::accept(copy.farEnds->fd, nullptr, nullptr);
        if (fd < 0) return false;
        copy.accepted.push_back(fd);
    }
    return copy.process->started();
}

bool measure(const std::string& node, const std::string& before, const std::string& reference,
             int links, int seconds, int windows, int copies, Figures& out) {
    out.links = links;
    // This process holds the far end of every link and socket: as many copies as its
    // descriptors allow.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const long programs = before.empty() ? 2 : 3;
    const long fit = (static_cast<long>(limit.rlim_cur) - 256) / std::max(1L, links * programs);
    out.copies = static_cast<int>(std::clamp(fit, 1L, static_cast<long>(copies)));
    const size_t count = static_cast<size_t>(out.copies);
    // The build before, if given, runs as the node's last copies and is summed up apart.
    std::vector<Copy> nodes(before.empty() ? count : 2 * count);
    std::vector<Copy> references(count);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!startNode(i < count ? node : before, nodes[i])) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (Copy& copy : nodes) copy.rssBeforeKiB = residentKiB(copy.process->pid());
    for (Copy& copy : references) {
        if (!startReference(reference, links, copy)) return false;
    }
    // A node accepts one connection per tick: its links are opened side by side.
    std::vector<std::thread> openers;
    std::vector<int> opened(nodes.size(), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        openers.emplace_back(
            [&, i] { opened[i] = nodes[i].links.open(nodes[i].port, links, 120000); });
    }
    for (auto& opener : openers) opener.join();
    for (int count : opened) {
        if (count != links) {
            std::fprintf(stderr, "only %d of %d links came up\n", count, links);
            return false;
        }
    }
    // Let the accept and classification steps and any start-up work run out.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> perLink;
    for (size_t i = 0; i < count; ++i) {
        long after = residentKiB(nodes[i].process->pid());
        if (links > 0) {
            perLink.push_back(static_cast<double>(after - nodes[i].rssBeforeKiB) / links);
        }
    }
    out.kibPerLink = median(perLink);

    // Node and reference copies alternate in the list, so that neighbours on the
    // processors are of both kinds.
    std::vector<Copy*> all;
    for (size_t i = 0; i < count; ++i) {
        all.push_back(&nodes[i]);
        if (!before.empty()) all.push_back(&nodes[count + i]);
        all.push_back(&references[i]);
    }
    const std::vector<int> cpus = allowedProcessors();
    for (int w = 0; w < windows; ++w) {
        if (!cpus.empty()) {
            for (size_t j = 0; j < all.size(); ++j) {
                holdTo(all[j]->process->pid(), cpus[(j + static_cast<size_t>(w)) % cpus.size()]);
            }
            // The move itself is a wake-up of its own: it stays out of the window.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::vector<int64_t> cpu0;
        std::vector<int64_t> woke0;
        for (Copy* copy : all) {
            cpu0.push_back(cpuNanoseconds(copy->process->pid()));
            woke0.push_back(wakeUps(copy->process->pid()));
        }
        Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        double wallNs = millisecondsSince(start) * 1e6;
        for (size_t j = 0; j < all.size(); ++j) {
            pid_t pid = all[j]->process->pid();
            all[j]->shares.push_back(100.0 * static_cast<double>(cpuNanoseconds(pid) - cpu0[j]) /
                                     wallNs);
            all[j]->wakes.push_back(static_cast<double>(wakeUps(pid) - woke0[j]) * 1e9 / wallNs);
        }
    }
    auto summary = [](const Copy* first, size_t n, double& percent, double& wakeUps) {
        std::vector<double> shares;
        std::vector<double> wakes;
        for (const Copy* copy = first; copy != first + n; ++copy) {
            shares.push_back(median(copy->shares));
            wakes.push_back(median(copy->wakes));
            if (std::getenv("IDLE_BENCH_COPIES")) {
                std::fprintf(stderr, "copy:");
                for (double share : copy->shares) std::fprintf(stderr, " %.3f", share);
                std::fprintf(stderr, "  median %.3f\n", shares.back());
            }
        }
        percent = median(shares);
        wakeUps = median(wakes);
    };
    summary(nodes.data(), count, out.nodePercent, out.nodeWakeUps);
    summary(references.data(), count, out.referencePercent, out.referenceWakeUps);
    out.ratio = out.nodePercent / std::max(out.referencePercent, 1e-9);
    if (!before.empty()) {
        double wakes = 0;
        summary(nodes.data() + count, count, out.beforePercent, wakes);
        out.beforeRatio = out.beforePercent / std::max(out.referencePercent, 1e-9);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string node;
    std::string reference;
    std::string before;
    std::string linkList = "0,1000";
    int seconds = 10;
    int windows = 7;
    int copies = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--node") == 0) node = argv[i + 1];
        if (std::strcmp(argv[i], "--reference") == 0) reference = argv[i + 1];
        if (std::strcmp(argv[i], "--before") == 0) before = argv[i + 1];
        if (std::strcmp(argv[i], "--links") == 0) linkList = argv[i + 1];
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--windows") == 0) windows = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--copies") == 0) copies = std::max(1, std::atoi(argv[i + 1]));
    }
    if (node.empty() || reference.empty()) {
        std::fprintf(stderr,
                     "usage: %s --node EXE --reference EXE [--links 0,1000] [--seconds S] "
                     "[--windows W] [--copies C] [--before EXE]\n",
                     argv[0]);
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::printf("up to %d copies of each, %d windows of %d s\n", copies, windows, seconds);
    std::printf("%-6s %7s %12s %12s %7s %14s %16s\n", "links", "copies", "node %cpu", "epoll %cpu",
                "ratio", "KiB per link", "wake-ups/s n/e");
    std::stringstream list(linkList);
    std::string item;
    while (std::getline(list, item, ',')) {
        Figures f;
        if (!measure(node, before, reference, std::atoi(item.c_str()), seconds, windows, copies,
                     f)) {
            return 1;
        }
        std::printf("%-6d %7d %12.3f %12.3f %6.2fx %14.2f %8.1f/%-7.1f", f.links, f.copies,
                    f.nodePercent, f.referencePercent, f.ratio, f.kibPerLink, f.nodeWakeUps,
                    f.referenceWakeUps);
        if (!before.empty()) std::printf("  before: %.3f %5.2fx", f.beforePercent, f.beforeRatio);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
