// Start-up, memory and shutdown of an idle headless node, for one or more builds side by side
// (say the node of a build with the window toolkit and one of a build without): the time
// from starting the process until its port accepts a connection, its resident memory once
// idle, and the time from SIGTERM until it has ended (its files written).
//
//   skarvion_start_bench [--runs 20] EXE [EXE...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"

using namespace skarvion::bench;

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
    std::printf("%-48s %12s %10s %14s\n", "executable", "listening ms", "RSS KiB", "SIGTERM->exit");
    for (const std::string& exe : executables) {
        std::vector<double> starts;
        std::vector<double> rss;
        std::vector<double> exits;
        for (int r = 0; r < runs; ++r) {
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
            starts.push_back(listening);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            rss.push_back(static_cast<double>(residentKiB(node.pid())));
            exits.push_back(node.terminate());
        }
        std::printf("%-48s %12.2f %10.0f %11.2f ms\n", exe.c_str(), median(starts), median(rss),
                    median(exits));
    }
    return 0;
}
