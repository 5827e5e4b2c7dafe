// The real executable, started as a user would start it, spoken to over loopback.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "net/socket_api.h"
#include "overlay/payloads.h"
#include "support/loopback.h"
#include "support/node_harness.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wire_peer.h"

namespace skarvion {
namespace {

using test::Process;
using test::TempDir;

// The port is picked as a member initialiser, before the constructor body writes it into the
// settings file. A test therefore knows where its node will listen before the node runs.
struct Profile {
    TempDir dir;
    uint16_t port = test::freeLoopbackPort();
    Profile(const std::string& hosts, int keepUp) {
        dir.write("Skarvion.ini", "[Skarvion]\nport=" + std::to_string(port) +
                                      "\nkeepupnet=" + std::to_string(keepUp) + "\n");
        dir.write("skarvion.net", hosts);
    }
    // Returns only once the node's error output mentions SIGTERM, so a test does not signal a
    // process that is still starting. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<Process> start() const {
        auto p = std::make_unique<Process>(
            std::vector<std::string>{SKARVION_EXE, "--headless", "--profile", dir.path()});
        EXPECT_TRUE(p->waitForStderr("SIGTERM")) << p->stderrText();
        return p;
    }
};

TEST(HeadlessProcess, HelpVersionAndBadOptions) {
    auto help = test::runToEnd({SKARVION_EXE, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--profile DIR"), std::string::npos);
    auto version = test::runToEnd({SKARVION_EXE, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "skarvion 0.45\n");
    auto bad = test::runToEnd({SKARVION_EXE, "--frobnicate"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("unknown option '--frobnicate'"), std::string::npos);
    // An option missing its value ends with the same code 2 as an unknown option.
    auto missing = test::runToEnd({SKARVION_EXE, "--profile"});
    EXPECT_EQ(missing.exitCode, 2);
}

TEST(HeadlessProcess, SigtermShutsDownInOrderAndWritesTheSettings) {
    Profile profile("", 0);
    auto node = profile.start();
    EXPECT_NE(node->stderrText().find(profile.dir.path()), std::string::npos);
    // A node without a window never loads a window toolkit.
    std::ifstream mapsFile("/proc/" + std::to_string(node->pid()) + "/maps");
    std::string maps((std::istreambuf_iterator<char>(mapsFile)), std::istreambuf_iterator<char>());
    // Shows that the map was really read: an empty string would pass the libQt check below without
    // proving anything.
    EXPECT_NE(maps.find("libc"), std::string::npos);
    EXPECT_EQ(maps.find("libQt"), std::string::npos);
    node->signal(SIGTERM);
    ASSERT_EQ(node->wait(), 0);

    std::string ini = profile.dir.read("Skarvion.ini");
    size_t at = ini.find("\nclientid128=");
    ASSERT_NE(at, std::string::npos) << ini;
    // The key with its leading newline and equals sign is 13 characters, so this takes the 32
    // digits and the newline after them. The first character that is no digit must then be at
    // index 32.
    std::string stored = ini.substr(at + 13, 33);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), 32u) << ini;
    EXPECT_EQ(stored.back(), '\n');
    EXPECT_NE(ini.find("\nSelectedWnd=0\n"), std::string::npos);
    EXPECT_NE(ini.find("\nnlvw_w1=50000\n"), std::string::npos);
    EXPECT_NE(ini.find("\nport=" + std::to_string(profile.port) + "\n"), std::string::npos);
    // The host file began empty, so this entry was written by the node itself.
    EXPECT_NE(profile.dir.read("skarvion.net").find(".invalid"), std::string::npos);

    // The same identity on the next run; SIGINT stops it the same way.
    auto again = profile.start();
    again->signal(SIGINT);
    ASSERT_EQ(again->wait(), 0);
    std::string next = profile.dir.read("Skarvion.ini");
    // The stored text ends in its newline, so a longer value that merely starts with the same
    // digits would not match.
    EXPECT_NE(next.find("\nclientid128=" + stored), std::string::npos) << next;
}

TEST(HeadlessProcess, AnUnwritableSettingsFileIsReportedAndTheExitCodeSaysSo) {
    Profile profile("", 0);
    // A directory where the file should be: nothing can be read or written there.
    std::string ini = profile.dir.file("Skarvion.ini");
    // The constructor has already written a file of this name, and mkdir fails while the name is
    // taken.
    std::remove(ini.c_str());
    ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);
    auto node = profile.start();
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(), 1);
    // The result is not checked here: this only gives the text time to arrive, and the next check
    // fails with the whole output if it did not.
    node->waitForStderr("Is a directory", 2000);
    EXPECT_NE(
        node->stderrText().find("could not save the settings file " + ini + ": Is a directory"),
        std::string::npos)
        << node->stderrText();
    EXPECT_EQ(node->stderrText().find("host file"), std::string::npos) << node->stderrText();
    EXPECT_NE(profile.dir.read("skarvion.net").find(".invalid"), std::string::npos)
        << "the rest of shutdown still ran";
}

TEST(HeadlessProcess, TwoNodesWhoseHostFilesNameEachOtherJoinUp) {
    Profile a("", 1);
    Profile b("", 1);
    // Each host file needs the other node's port, so both profiles are built with empty lists and
    // filled in here, before either node starts.
    a.dir.write("skarvion.net", "127.0.0.1:" + std::to_string(b.port) + "\n");
    b.dir.write("skarvion.net", "127.0.0.1:" + std::to_string(a.port) + "\n");
    auto nodeA = a.start();
    auto nodeB = b.start();

    // Join A as a third peer: a Ping sent to A reaches B only over the link between them.
    test::NodeHarness none;
    bool heardB = false;
    // The link between the nodes may not be up at the first attempt, so each attempt connects to A
    // anew and asks again.
    for (int attempt = 0; attempt < 50 && !heardB; ++attempt) {
        test::WirePeer peer(a.port);
        ASSERT_TRUE(peer.handshake(none));
        Message ping = makeMessage(kPing);
        // Attempt 0 fills the id with 1 and attempt 49 with 50, so no id is zero or repeats an
        // earlier one.
        ping.id.bytes.fill(static_cast<uint8_t>(attempt + 1));
        ping.ttl = 3;
        peer.send(ping);
        // A may answer for itself first, so up to three replies are read before the attempt is
        // given up.
        for (int replies = 0; replies < 3 && !heardB; ++replies) {
            auto reply = peer.receive(none, kPingReply, 1000);
            if (!reply) break;
            heardB = decodePingReply(*reply->payload).port == b.port;
        }
    }
    EXPECT_TRUE(heardB);

    nodeA->signal(SIGTERM);
    nodeB->signal(SIGTERM);
    EXPECT_EQ(nodeA->wait(), 0);
    EXPECT_EQ(nodeB->wait(), 0);
}

}  // namespace
}  // namespace skarvion
