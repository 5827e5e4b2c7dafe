#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "process/bench_process.h"

// What the transfer benchmarks share: a directory with one large file in it, a serving node
// (the real executable) sharing that directory, the reference web server (nginx) serving the
// same directory from a configuration of its own in a scratch directory, and curl runs whose
// processor time is read from the kernel when they end.
namespace skarvion::bench {

// The program of that name on the PATH (or in /usr/sbin), or "" when there is none.
std::string findProgram(const std::string& name);

// `size` bytes that do not compress or repeat soon, written in 1 MiB blocks.
bool writeLargeFile(const std::string& path, int64_t size);

// Processor time of a finished child, its wall time, and its exit status.
struct Finished {
    int status = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};
// Runs a program to its end (output to /dev/null), measuring it.
Finished runMeasured(const std::vector<std::string>& argv);

// The serving node: `skarvion --headless` on its own profile, sharing `directory`, uploads
// throttled or not. ready() waits until it serves the file (a one-byte range request).
class ServingNode {
public:
    ServingNode(const std::string& executable, const std::string& directory,
                const std::string& fileName, int64_t size, bool throttle);
    bool ready(int timeoutMs = 20000);
    uint16_t port() const { return port_; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    // The location text a downloading node queues the file by.
    std::string location() const;
    static constexpr const char* kClientId = "00112233445566778899AABBCCDDEEFF";

private:
    ScratchDirectory profile_;
    uint16_t port_ = freePort();
    std::string fileName_;
    int64_t size_;
    std::unique_ptr<Child> child_;
};

// nginx in the foreground, one process (no master, no workers of its own), serving
// `directory` on a loopback port with sendfile, as it is usually run.
class ReferenceServer {
public:
    explicit ReferenceServer(const std::string& directory);
    bool ready(int timeoutMs = 10000);
    bool found() const { return !program_.empty(); }
    uint16_t port() const { return port_; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

private:
    std::string program_ = findProgram("nginx");
    ScratchDirectory prefix_;
    uint16_t port_ = freePort();
    std::unique_ptr<Child> child_;
};

// One request on a blocking connection, read to the close: the bytes of the answer (header
// included), -1 when no connection was made. `received`, when given, follows the count.
int64_t fetchToClose(uint16_t port, const std::string& request,
                     std::atomic<int64_t>* received = nullptr);

}  // namespace skarvion::bench
