// The real executable's two files when the shutdown does not go to plan: the terminal goes
// away, the process is killed in the middle of saving, the disk is full, every descriptor is
// in use.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace skarvion {
namespace {

using test::Process;
using test::TempDir;

constexpr const char* kClientId = "0123456789ABCDEF0123456789ABCDEF";

// A profile whose files are big enough for their saves to take a while, and whose saved
// versions differ from what it starts with (one-character lines of the host file are dropped
// when it is read; the settings file gains every key the node stores).
struct Profile {
    TempDir dir;
    uint16_t port = test::freeLoopbackPort();
    std::string ini;
    std::string hosts;

    Profile() {
        ini = "[Skarvion]\nport=" + std::to_string(port) +
              "\nkeepupnet=0\nclientid128=" + kClientId + "\n[Elsewhere]\n";
        for (int i = 0; i < 100; ++i) ini += "other" + std::to_string(i) + "=kept as it is\n";
        hosts = "x\n";
        for (int i = 0; i < 5000; ++i) {
            hosts += "host" + std::to_string(i) + ".example.invalid:" + std::to_string(i) + "\n";
        }
        reset();
    }
    void reset() const {
        dir.write("Skarvion.ini", ini);
        dir.write("skarvion.net", hosts);
    }
    // The node, started through the shell when `limits` (ulimit options) are given.
    std::unique_ptr<Process> start(const std::string& limits = "") const {
        std::vector<std::string> argv;
        if (!limits.empty()) {
            argv = {"/bin/sh", "-c", "ulimit " + limits + " && exec \"$0\" \"$@\""};
        }
        for (const char* arg : {SKARVION_EXE, "--headless", "--profile"}) argv.emplace_back(arg);
        argv.push_back(dir.path());
        auto p = std::make_unique<Process>(argv);
        EXPECT_TRUE(p->waitForStderr("SIGTERM")) << p->stderrText();
        return p;
    }
    // Names in the profile other than the two files.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            // The web interface's token is made at the first start and belongs there.
            if (name != "Skarvion.ini" && name != "skarvion.net" && name != "skarvion.token") {
                names.push_back(name);
            }
        }
        return names;
    }
};

TEST(ShutdownFiles, ClosingTheTerminalClosesTheNodeInOrder) {
    Profile profile;
    auto node = profile.start();
    node->signal(SIGHUP);
    ASSERT_EQ(node->wait(), 0) << node->stderrText();
    const std::string ini = profile.dir.read("Skarvion.ini");
    EXPECT_NE(ini.find("\nSelectedWnd=0\n"), std::string::npos) << ini;
    EXPECT_EQ(profile.dir.read("skarvion.net").rfind("host0.example.invalid:0\n", 0), 0u);
}

// Killed at random moments of its shutdown, the node leaves each file as it was or as the
// shutdown wrote it, never a part of either.
TEST(ShutdownFiles, KilledWhileSavingBothFilesStayWhole) {
    Profile profile;
    auto clean = profile.start();
    const auto asked = std::chrono::steady_clock::now();
    clean->signal(SIGTERM);
    ASSERT_EQ(clean->wait(), 0) << clean->stderrText();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - asked)
                          .count();
    const std::string savedIni = profile.dir.read("Skarvion.ini");
    const std::string savedHosts = profile.dir.read("skarvion.net");
    ASSERT_NE(savedIni, profile.ini);
    ASSERT_NE(savedHosts, profile.hosts);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // From at once to a little past the time a whole shutdown took (wait() itself looks
    // every 5 ms, so that is an upper bound).
    std::uniform_int_distribution<long> delay(0, took + 2000);
    int old = 0;
    int saved = 0;
    for (int run = 0; run < 50; ++run) {
        profile.reset();
        auto node = profile.start();
        node->signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        node->signal(SIGKILL);
        ASSERT_TRUE(node->wait().has_value());
        const std::string ini = profile.dir.read("Skarvion.ini");
        const std::string hosts = profile.dir.read("skarvion.net");
        EXPECT_TRUE(ini == profile.ini || ini == savedIni)
            << "run " << run << ", seed " << seed << ":\n"
            << ini;
        EXPECT_TRUE(hosts == profile.hosts || hosts == savedHosts)
            << "run " << run << ", seed " << seed << ", " << hosts.size() << " bytes";
        old += ini == profile.ini;
        saved += ini == savedIni;
    }
    // Not a condition, but worth seeing that the kills fell on both sides of the save.
    std::printf("settings file as before: %d, as saved: %d (shutdown took %ld us)\n", old, saved,
                static_cast<long>(took));
}

// A disk that takes no more: the save fails, the node says so and ends with 1, and the files
// keep what they had. A file-size limit makes every write past 1 KiB fail as a full disk does.
TEST(ShutdownFiles, AFullDiskIsReportedAndLeavesBothFilesAsTheyWere) {
    Profile profile;
    auto node = profile.start("-f 2");
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(), 1) << node->stderrText();
    node->waitForStderr("could not save the settings file", 2000);
    const std::string& said = node->stderrText();
    EXPECT_NE(said.find("skarvion: could not save the host file " +
                        profile.dir.file("skarvion.net") + ": File too large"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("skarvion: could not save the settings file " +
                        profile.dir.file("Skarvion.ini") + ": File too large"),
              std::string::npos)
        << said;
    EXPECT_EQ(profile.dir.read("Skarvion.ini"), profile.ini);
    EXPECT_EQ(profile.dir.read("skarvion.net"), profile.hosts);
    EXPECT_EQ(profile.strayFiles(), std::vector<std::string>{}) << "no temporary file left";
}

// Connections take every descriptor the node may have. Those it cannot hold are accepted on
// its spare descriptor and closed, so they learn at once instead of waiting in the queue; and
// at shutdown the spare one still writes both files.
TEST(ShutdownFiles, AFullDescriptorTableStillClearsTheQueueAndSavesTheFiles) {
    Profile profile;
    // The node starts with about ten descriptors open; a handful of connections fill the rest.
    constexpr int kLimit = 16;
    auto node = profile.start("-n " + std::to_string(kLimit));
    std::vector<int> clients;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(profile.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 2 * kLimit; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        clients.push_back(fd);
    }
    // Ended by the node: readable with nothing to read, or reset.
    std::vector<bool> ended(clients.size(), false);
    int endedCount = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (endedCount < 5 && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (int fd : clients) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (ended[i] || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char byte;
            if (::recv(clients[i], &byte, 1, 0) <= 0) {
                ended[i] = true;
                ++endedCount;
            }
        }
    }
    EXPECT_GE(endedCount, 5) << "connections beyond the table stay stuck in the queue";

    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(), 0) << node->stderrText();
    EXPECT_EQ(profile.dir.read("skarvion.net").rfind("host0.example.invalid:0\n", 0), 0u);
    EXPECT_NE(profile.dir.read("Skarvion.ini").find("\nSelectedWnd=0\n"), std::string::npos);
    for (int fd : clients) ::close(fd);
}

TEST(ShutdownFiles, APortOutsideTheRangeIsSaidOnStandardError) {
    Profile profile;
    profile.dir.write("Skarvion.ini", "[Skarvion]\nport=99999\nkeepupnet=0\n");
    auto node = profile.start();
    EXPECT_TRUE(node->waitForStderr(
        "skarvion: port 99999 is outside 1..65535 (0 turns listening off): not listening\n"))
        << node->stderrText();
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(), 0);
}

}  // namespace
}  // namespace skarvion
