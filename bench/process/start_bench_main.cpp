// Start-up, memory and shutdown of an idle headless node, for one or more builds side by side
// (say the node of a build with the window toolkit and one of a build without): the time
// from starting the process until its port accepts a connection, its resident memory once
// idle, and the time from SIGTERM until it has ended (its files written). Beside the last,
// what writing two small files the way the node does (write, fsync, rename) takes here.
//
//   skarvion_start_bench [--runs 20] EXE [EXE...]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"

using namespace skarvion::bench;

namespace {

// What the node's shutdown does with its settings file and its host file: each written to a
// temporary name, flushed to the disk and renamed over the old one.
double timeTwoFileWrites(const ScratchDirectory& directory) {
    Clock::time_point start = Clock::now();
    for (const char* name : {"Skarvion.ini", "skarvion.net"}) {
        std::string target = directory.file(name);
        std::string temporary = target + ".tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        const char text[] = "[Skarvion]\nport=6346\nkeepupnet=0\nclientid128=0123456789ABCDEF\n";
        bool ok = ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1) &&
                  ::fsync(fd) == 0;
        ::close(fd);
        if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) return -1;
    }
    return millisecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    std::vector<std::string> executables;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            executables.push_back(argv[i]);
        }
    }
    if (executables.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] EXE [EXE...]\n", argv[0]);
        return 2;
    }
    std::printf("%-40s %12s %10s %16s %12s\n", "executable", "listening ms", "RSS KiB",
                "SIGTERM->exit ms", "2 files ms");
    // The executables take turns, run by run, so that a change in what else the machine does
    // falls on all of them alike.
    struct Figures {
        std::vector<double> starts, rss, exits, files;
    };
    std::vector<Figures> figures(executables.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t e = 0; e < executables.size(); ++e) {
            const std::string& exe = executables[e];
            ScratchDirectory profile;
            uint16_t port = freePort();
            writeProfile(profile, port, 0, {});
            Clock::time_point start = Clock::now();
            Child node({exe, "--headless", "--profile", profile.path()});
            double listening = waitUntilListening(port, start);
            if (listening < 0) {
                std::fprintf(stderr, "%s did not start listening\n", exe.c_str());
                return 1;
            }
            Figures& f = figures[e];
            f.starts.push_back(listening);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            f.rss.push_back(static_cast<double>(residentKiB(node.pid())));
            f.exits.push_back(node.terminate());
            f.files.push_back(timeTwoFileWrites(profile));
        }
    }
    for (size_t e = 0; e < executables.size(); ++e) {
        const Figures& f = figures[e];
        std::printf("%-40s %12.2f %10.0f %16.2f %12.2f\n", executables[e].c_str(), median(f.starts),
                    median(f.rss), median(f.exits), median(f.files));
    }
    return 0;
}
