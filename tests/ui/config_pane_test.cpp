/*
 * Drives a node's settings pane through an in-memory dialog: a test types and clicks, then looks
 * at the labels, the listener, the share index, the runtime settings and the ini file. Most fields
 * act as they are typed, but the port waits for Update and the shared folders wait for Rescan. The
 * ini file is checked only after the node has stopped. A node from prepare is not running yet, so
 * its ini file can be written before start, while add returns one whose pane is already open.
 */
#include "ui/panes/config_pane.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "node/node.h"
#include "share/share_index.h"
#include "support/loopback.h"
#include "support/node_harness.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

// The newlines around the text make this a match of a whole line: "conspeed=28" is not found in
// "conspeed=280". A line at the very start of the file would not match, as no newline comes before
// it.
bool fileHas(const TestNode& n, const std::string& line) {
    return n.profile.read("Skarvion.ini").find("\n" + line + "\n") != std::string::npos;
}

TEST(ConfigPane, AFirstStartShowsTheDefaultsAndStoresTheFieldsItFilled) {
    NodeHarness harness;
    TestNode& n = harness.prepare();
    // Written as a hand edit would be, so that the line written back shows the node wrote it.
    n.profile.write("Skarvion.ini", "[Skarvion]\nport = " + std::to_string(n.port) + "\n");
    harness.start(n);
    ui::MemoryDialog& pane = n.dialog(ConfigPane::kResource);
    EXPECT_EQ(pane.text(ConfigPane::kPort), std::to_string(n.port));
    EXPECT_EQ(pane.text(ConfigPane::kSpeed), "28");
    EXPECT_EQ(pane.text(ConfigPane::kResultsLimit), "64");
    EXPECT_EQ(pane.text(ConfigPane::kDownloadDir), paths::downloadDirectory());
    EXPECT_EQ(pane.text(ConfigPane::kPortLabel), "Current port: " + std::to_string(n.port));
    // Until the first tick the label holds -1 and spells "Scanned" with a capital. The tick below
    // replaces the whole text, and both spellings are compared exactly.
    EXPECT_EQ(pane.text(ConfigPane::kFilesLabel), "Files Scanned: -1");
    EXPECT_FALSE(pane.checked(ConfigPane::kForceIp));
    EXPECT_FALSE(pane.enabled(ConfigPane::kThrottle));
    ASSERT_NE(n.node->listener(), nullptr);
    EXPECT_TRUE(n.node->listener()->isListening());

    harness.tickAll();
    EXPECT_EQ(pane.text(ConfigPane::kFilesLabel), "Files scanned: 0");

    n.stop();
    EXPECT_TRUE(fileHas(n, "port=" + std::to_string(n.port)));
    EXPECT_TRUE(fileHas(n, "conspeed=28"));
    EXPECT_TRUE(fileHas(n, "maxlsres=64"));
    // The match includes the end of the line, so this passes only if the key is stored with an
    // empty value.
    EXPECT_TRUE(fileHas(n, "databasepath="));
    EXPECT_TRUE(fileHas(n,
                        "extlist=mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;"
                        "asf;zip;rar"));
    // The pane showed a download directory, but a default nobody changed leaves no key behind.
    // Only the bare name is searched for, so the key would be found with any value; "forceip"
    // below covers "forceip_addr" as well.
    EXPECT_EQ(n.profile.read("Skarvion.ini").find("downloadpath"), std::string::npos);
    EXPECT_EQ(n.profile.read("Skarvion.ini").find("forceip"), std::string::npos);
}

TEST(ConfigPane, ThePortMovesOnlyOnUpdate) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& pane = n.dialog(ConfigPane::kResource);
    uint16_t other = test::freeLoopbackPort();
    pane.type(ConfigPane::kPort, std::to_string(other));
    // Typing alone moves neither the socket nor the label; both still give the port the node
    // started with.
    EXPECT_EQ(n.node->listener()->listenPort(), n.port);
    EXPECT_EQ(pane.text(ConfigPane::kPortLabel), "Current port: " + std::to_string(n.port));
    pane.click(ConfigPane::kUpdate);
    EXPECT_EQ(n.node->listener()->listenPort(), other);
    EXPECT_EQ(pane.text(ConfigPane::kPortLabel), "Current port: " + std::to_string(other));

    pane.type(ConfigPane::kPort, "");  // stores nothing
    // With the field empty, Update leaves the node listening on the port it already had.
    pane.click(ConfigPane::kUpdate);
    EXPECT_EQ(n.node->listener()->listenPort(), other);
    // Zero turns listening off. The node then has no listener at all, so listener() must be
    // checked for null before its port is asked for.
    pane.type(ConfigPane::kPort, "0");
    pane.click(ConfigPane::kUpdate);
    EXPECT_EQ(n.node->listener(), nullptr);
    EXPECT_EQ(pane.text(ConfigPane::kPortLabel), "Listening disabled");

    // A port no socket can have is refused in the label, not cut down to some other port.
    pane.type(ConfigPane::kPort, "99999");
    pane.click(ConfigPane::kUpdate);
    EXPECT_EQ(n.node->listener(), nullptr);
    EXPECT_EQ(pane.text(ConfigPane::kPortLabel), "Invalid port: 99999");
    pane.type(ConfigPane::kPort, std::to_string(other));
    pane.click(ConfigPane::kUpdate);
    ASSERT_NE(n.node->listener(), nullptr);
    EXPECT_EQ(pane.text(ConfigPane::kPortLabel), "Current port: " + std::to_string(other));
}

TEST(ConfigPane, DirectoriesAreChosenAndAppended) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& pane = n.dialog(ConfigPane::kResource);
    // The chooser takes one answer per click, in this order, and nullopt is a cancelled choice.
    // The first two serve the Add button, the last two the download field.
    n.toolkit.directoryAnswers = {std::string("/srv/music"), std::string("/srv/more"), std::nullopt,
                                  std::string("/downloads/here")};
    pane.type(ConfigPane::kSharedDirs, "/a");
    // A separator is added only where one is needed: "/a" gets a semicolon before the new folder,
    // while "/a;" below does not get a second one.
    pane.click(ConfigPane::kAddDirectory);
    EXPECT_EQ(pane.text(ConfigPane::kSharedDirs), "/a;/srv/music");
    pane.type(ConfigPane::kSharedDirs, "/a;");
    pane.click(ConfigPane::kAddDirectory);
    EXPECT_EQ(pane.text(ConfigPane::kSharedDirs), "/a;/srv/more");
    pane.click(ConfigPane::kDownloadDir);  // cancelled
    std::string before = pane.text(ConfigPane::kDownloadDir);
    EXPECT_EQ(pane.text(ConfigPane::kDownloadDir), before);
    pane.click(ConfigPane::kDownloadDir);
    EXPECT_EQ(pane.text(ConfigPane::kDownloadDir), "/downloads/here");
    ASSERT_EQ(n.toolkit.chooserCalls.size(), 4u);
    EXPECT_EQ(n.toolkit.chooserCalls[0].title, "Select a directory:");
    EXPECT_EQ(n.toolkit.chooserCalls[0].preselect, "");
    // The chooser opens at the folder the field held at the click, so the last call carries the
    // path that stood there before the answer replaced it.
    EXPECT_EQ(n.toolkit.chooserCalls[3].preselect, before);
    n.stop();
    EXPECT_TRUE(fileHas(n, "databasepath=/a;/srv/more"));
    EXPECT_TRUE(fileHas(n, "downloadpath=/downloads/here"));
}

TEST(ConfigPane, RescanAndExtensionsReachTheIndex) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& pane = n.dialog(ConfigPane::kResource);
    n.profile.write("music/a.mp3", "x");
    n.profile.write("music/b.ogg", "x");
    pane.type(ConfigPane::kSharedDirs, n.profile.file("music"));
    harness.tickAll();
    EXPECT_EQ(n.node->shares().fileCount(), 0) << "typing a directory does not rescan";
    // With "ogg" as the only extension, the rescan counts b.ogg and passes over a.mp3, so the
    // label must reach 1 and not 2.
    pane.type(ConfigPane::kExtensions, "ogg");
    pane.click(ConfigPane::kRescan);
    // The click only asks for the scan. Its result shows up during later ticks, so the label is
    // polled instead of being read at once.
    ASSERT_TRUE(harness.tickUntil(
        [&] { return pane.text(ConfigPane::kFilesLabel) == "Files scanned: 1"; }, 100));
    std::string path;
    ASSERT_EQ(n.node->shares().fileAt(0, &path, nullptr), 0);
    EXPECT_EQ(path, n.profile.file("music/b.ogg"));
}

TEST(ConfigPane, TheForcedAddressAndTheNumbersAreKeptInMemoryAndStored) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& pane = n.dialog(ConfigPane::kResource);
    pane.click(ConfigPane::kForceIp);
    pane.type(ConfigPane::kForcedAddress, "10.2.2.2");
    pane.type(ConfigPane::kSpeed, "56");
    pane.type(ConfigPane::kResultsLimit, "12x");  // not a number: ignored
    RuntimeSettings& runtime = n.node->runtime();
    EXPECT_TRUE(runtime.forceIp);
    EXPECT_EQ(runtime.forcedAddress, net::parseDottedAddress("10.2.2.2"));
    EXPECT_EQ(runtime.connectionSpeed, 56);
    // The text "12x" is refused as a whole and the default of 64 stays; the 12 at its start is not
    // taken.
    EXPECT_EQ(runtime.resultsLimit, 64);
    pane.type(ConfigPane::kForcedAddress, "10.2.2");
    EXPECT_EQ(runtime.forcedAddress, RuntimeSettings::kNoAddress);
    pane.type(ConfigPane::kForcedAddress, "192.168.0.200");
    n.stop();
    EXPECT_TRUE(fileHas(n, "forceip=1"));
    EXPECT_TRUE(fileHas(n, "conspeed=56"));
    // The address is stored as a 32-bit number whose low byte is its first part.
    EXPECT_TRUE(fileHas(n, "forceip_addr=" + std::to_string(static_cast<int32_t>(
                                                 net::parseDottedAddress("192.168.0.200")))));

    // The next start shows what was stored.
    TestNode& again = harness.prepare();
    // The file has to be in place before start, which opens the pane and fills its fields from the
    // settings.
    again.profile.write("Skarvion.ini", n.profile.read("Skarvion.ini") +
                                            "port=" + std::to_string(again.port) + "\n");
    harness.start(again);
    ui::MemoryDialog& shown = again.dialog(ConfigPane::kResource);
    EXPECT_TRUE(shown.checked(ConfigPane::kForceIp));
    EXPECT_EQ(shown.text(ConfigPane::kForcedAddress), "192.168.0.200");
    EXPECT_EQ(shown.text(ConfigPane::kSpeed), "56");
}

}  // namespace
}  // namespace skarvion
