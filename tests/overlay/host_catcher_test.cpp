/*
 * Tests the list of known hosts: how it is loaded from and saved to the host file, which addresses
 * it takes in and what gives way when it is full. The fixture shares two tables with the
 * HostCatcher, so tests can fill the tables directly and see the effect, or call the HostCatcher
 * and read the rows. New hosts offered at run time go on top, above those from the file, and that
 * order decides which one is pushed out first. Address filtering is tested apart, with explicit
 * local addresses in place of the machine's own.
 */
#include "overlay/host_catcher.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/row_table.h"
#include "net/socket_api.h"
#include "support/temp_dir.h"

namespace skarvion {
namespace {

std::vector<std::string> rows(const RowTable& table) {
    std::vector<std::string> out;
    for (int r = 0; r < table.rowCount(); ++r) out.push_back(table.cell(r, 0));
    return out;
}

class HostCatcherTest : public ::testing::Test {
protected:
    // The order of these members matters: hosts is built from the directory and both tables, so it
    // comes last and is destroyed first.
    test::TempDir dir;
    RowTable catcher;
    RowTable connections;
    HostCatcher hosts{catcher, connections, dir.file("skarvion.net")};
};

TEST_F(HostCatcherTest, LoadingTakesFileLinesAndTopsUpWithTheDefaultEndpoint) {
    const std::string endpoint = HostCatcher::kDefaultEndpoint;
    std::string upper = endpoint;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::vector<std::string> expected;
    };
    // The default endpoint is added at the end when fewer than four hosts were read and it is not
    // among them, compared without regard to case. A line of one character is skipped while "a:1"
    // is kept. A line is read in pieces of at most 511 characters, so 600 become 511 and 89, two
    // separate rows.
    const Case cases[] = {
        {"no file", std::nullopt, {endpoint}},
        {"three hosts", "a:1\nb:2\nc:3\n", {"a:1", "b:2", "c:3", endpoint}},
        {"four hosts", "a:1\nb:2\nc:3\nd:4\n", {"a:1", "b:2", "c:3", "d:4"}},
        {"endpoint in other case", "a:1\n" + upper + "\nb:2\n", {"a:1", upper, "b:2"}},
        {"short lines skipped", "\nx\na:1\n\n", {"a:1", endpoint}},
        {"carriage returns kept", "a:1\r\nb:2\r\n", {"a:1\r", "b:2\r", endpoint}},
        {"last line without line feed", "a:1\nb:2", {"a:1", "b:2", endpoint}},
        {"long line split",
         std::string(600, 'h') + "\n",
         {std::string(511, 'h'), std::string(89, 'h'), endpoint}},
    };
    for (const auto& c : cases) {
        // Table and file are both cleared, so no case sees the rows or the file of the one before.
        catcher.deleteAllRows();
        std::remove(dir.file("skarvion.net").c_str());
        if (c.file) dir.write("skarvion.net", *c.file);
        hosts.loadHostFile();
        EXPECT_EQ(rows(catcher), c.expected) << c.name;
        EXPECT_EQ(hosts.hostCount(), static_cast<int>(c.expected.size())) << c.name;
    }
}

TEST_F(HostCatcherTest, SavingWritesOutgoingConnectionsThenTheCatcher) {
    connections.insertRow(0, "5.6.7.8");  // incoming: bare address, not saved
    // Inserted at row 0, above the incoming one. The port in the text is what marks a connection
    // as worth saving.
    connections.insertRow(0, "1.2.3.4:6346");
    catcher.insertRow(0, "9.9.9.9:6346");
    catcher.insertRow(1, "8.8.8.8:6346");
    hosts.saveHostFile();
    const std::string saved = "1.2.3.4:6346\n9.9.9.9:6346\n8.8.8.8:6346\n";
    EXPECT_EQ(dir.read("skarvion.net"), saved);

    // A host file that is a symbolic link stays one; the file it leads to is written.
    dir.write("kept/hosts", "old\n");
    // The target is relative and so resolves from the link's own folder, where kept/hosts was just
    // written. Replacing the link with a new file would fail the check below.
    std::filesystem::create_symlink("kept/hosts", dir.file("linked.net"));
    HostCatcher linked(catcher, connections, dir.file("linked.net"));
    linked.saveHostFile();
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("linked.net")));
    EXPECT_EQ(dir.read("kept/hosts"), saved);
}

TEST_F(HostCatcherTest, SavingToAnUnwritablePlaceIsSilent) {
    // The folder does not exist, so the file cannot be created; the save has to return without
    // throwing.
    HostCatcher nowhere(catcher, connections, dir.file("missing/dir/skarvion.net"));
    catcher.insertRow(0, "9.9.9.9:6346");
    nowhere.saveHostFile();
    EXPECT_EQ(dir.read("missing/dir/skarvion.net"), "");
}

TEST(AddressFilter, RefusesPrivateAndLoopbackUnlessThisNodeIsThere) {
    uint32_t ten = net::parseDottedAddress("10.1.1.1");
    uint32_t tenForced = net::parseDottedAddress("10.2.2.2");
    struct Case {
        const char* text;
        LocalAddresses local;
        int expected;
    };
    const Case cases[] = {
        {"10.0.0.5:6346", {}, 0},
        {"10.0.0.5:6346", {{ten}, false, 0}, 1},
        {"10.0.0.5:6346", {{}, true, tenForced}, 1},
        {"10.0.0.5:6346", {{}, false, tenForced}, 0},
        {"192.168.1.1:6346", {{net::parseDottedAddress("10.0.0.1")}, false, 0}, 0},
        {"192.168.1.1", {{net::parseDottedAddress("192.168.9.9")}, false, 0}, 1},
        {"127.0.0.1:1", {}, 0},
        {"127.0.0.1:1", {{net::parseDottedAddress("127.0.0.1")}, false, 0}, 1},
        {"172.16.0.1:6346", {}, 1},
        {"100.1.2.3:6346", {}, 1},
        {"example.invalid:6346", {}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isReachableAddress(c.text, c.local), c.expected) << c.text;
    }
}

TEST_F(HostCatcherTest, OfferedHostsGoOnTopOnceAndNotWhenConnected) {
    LocalAddresses anywhere;
    uint32_t address = net::parseDottedAddress("1.2.3.4");
    connections.insertRow(0, "1.2.3.4:6346");
    // Already connected under this very address and port, so it is not listed.
    hosts.offerHost(address, 6346, anywhere);
    EXPECT_EQ(hosts.hostCount(), 0);

    catcher.insertRow(0, "9.9.9.9:1");
    // The same address on another port is a different host. 40000 is above 32767, so a port
    // squeezed into a signed 16-bit value would show up here as -25536.
    hosts.offerHost(address, 40000, anywhere);
    hosts.offerHost(address, 40000, anywhere);
    EXPECT_EQ(rows(catcher), (std::vector<std::string>{"1.2.3.4:40000", "9.9.9.9:1"}));

    // With no local addresses given, a private address is refused and the count stays at two.
    hosts.offerHost(net::parseDottedAddress("10.0.0.7"), 6346, anywhere);
    EXPECT_EQ(hosts.hostCount(), 2);
}

uint32_t learnedAddress(int i) {
    // 1.x.y.z: public, so the filter lets every one through.
    return net::parseDottedAddress("1." + std::to_string(i / 65536 % 256) + "." +
                                   std::to_string(i / 256 % 256) + "." + std::to_string(i % 256));
}

std::string learnedText(int i) {
    return net::formatDottedAddress(learnedAddress(i)) + ":6346";
}

// Learned hosts push out the oldest learned ones at the capacity; the host file's entries
// stay, and a catcher full of them takes nothing new.
TEST_F(HostCatcherTest, AtItsCapacityTheOldestLearnedHostGoesFirst) {
    LocalAddresses anywhere;
    dir.write("skarvion.net", "user.one:1\n1.0.0.5:6346\nuser.three:3\n");
    hosts.loadHostFile();
    ASSERT_EQ(hosts.hostCount(), 4);  // with the default endpoint
    const int capacity = HostCatcher::kCapacity;
    const int offered = capacity + 500;
    for (int i = 0; i < offered; ++i) hosts.offerHost(learnedAddress(i), 6346, anywhere);
    ASSERT_EQ(hosts.hostCount(), capacity);
    // 1.0.0.5:6346 came from the file: offering it again (i == 5) added nothing.
    const int kept = capacity - 4;
    EXPECT_EQ(catcher.cell(0, 0), learnedText(offered - 1));
    // offered - kept is capacity + 500 - (capacity - 4) = 504, so hosts 504 and up are still
    // listed and the older learned ones are gone.
    EXPECT_EQ(catcher.cell(kept - 1, 0), learnedText(offered - kept));
    EXPECT_EQ(rows(catcher).back(), HostCatcher::kDefaultEndpoint);
    // The fixed rows keep their file order at the bottom, from capacity - 4 to capacity - 1, which
    // puts the second line of the file here.
    EXPECT_EQ(catcher.cell(capacity - 3, 0), "1.0.0.5:6346");

    // A pushed-out host is new again; one still there is not.
    hosts.offerHost(learnedAddress(offered - 1), 6346, anywhere);
    // Row 1 still holds the second newest host, so the repeated offer inserted nothing.
    EXPECT_EQ(catcher.cell(1, 0), learnedText(offered - 2));
    hosts.offerHost(learnedAddress(0), 6346, anywhere);
    EXPECT_EQ(catcher.cell(0, 0), learnedText(0));
    // Host 0 came in at the top and one learned host went out, so the count is unchanged.
    EXPECT_EQ(hosts.hostCount(), capacity);

    // Rows taken out by the commands leave room, and are new again afterwards.
    hosts.removeRow(0);
    EXPECT_EQ(hosts.hostCount(), capacity - 1);
    hosts.offerHost(learnedAddress(0), 6346, anywhere);
    EXPECT_EQ(catcher.cell(0, 0), learnedText(0));
    EXPECT_EQ(hosts.hostCount(), capacity);
    // Clearing also takes out the file's entries and the default endpoint, and none of them
    // returns with the next offer.
    hosts.clear();
    EXPECT_EQ(hosts.hostCount(), 0);
    hosts.offerHost(learnedAddress(7), 6346, anywhere);
    EXPECT_EQ(rows(catcher), (std::vector<std::string>{learnedText(7)}));
}

TEST_F(HostCatcherTest, AHostFileOfMoreThanTheCapacityFillsItAndNothingIsLearned) {
    std::string file;
    for (int i = 0; i < HostCatcher::kCapacity + 10; ++i)
        file += "user" + std::to_string(i) + ":1\n";
    dir.write("skarvion.net", file);
    hosts.loadHostFile();
    ASSERT_EQ(hosts.hostCount(), HostCatcher::kCapacity);
    // Loading stops at the capacity, so the last ten lines are dropped and no default endpoint is
    // added.
    EXPECT_EQ(rows(catcher).back(), "user" + std::to_string(HostCatcher::kCapacity - 1) + ":1");
    // Only learned hosts can be pushed out and there are none here, so the offer is dropped and
    // the first line of the file stays on top.
    hosts.offerHost(learnedAddress(1), 6346, LocalAddresses{});
    EXPECT_EQ(hosts.hostCount(), HostCatcher::kCapacity);
    EXPECT_EQ(catcher.cell(0, 0), "user0:1");
}

}  // namespace
}  // namespace skarvion
