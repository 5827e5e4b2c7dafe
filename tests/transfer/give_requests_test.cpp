// Connecting out on a peer's GiveRequest: whom this node dials, how many at once, and the whole
// way from the GiveRequest to a served upload over loopback.
#include "transfer/give_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/random.h"
#include "core/runtime_settings.h"
#include "net/socket_api.h"
#include "overlay/host_catcher.h"
#include "overlay/message.h"
#include "overlay/message_dispatch.h"
#include "overlay/payloads.h"
#include "overlay/peer_network.h"
#include "peers/incoming_connections.h"
#include "transfer/give_line.h"
#include "transfer/uploads.h"
#include "upload_fixture.h"

namespace skarvion {
namespace {

using test::patternBytes;

// Gives GiveRequestRecords to GiveRequests and follows what comes back, from the text of the GIV
// line to a finished upload. GiveRequests owns no connection it returns: it asks a callback
// whether a socket is still unclassified, and that decides what counts as pending.
// GiveRequestsTest answers the callback from a set it fills by hand, while GiveToUpload answers it
// from IncomingConnections. There a message passes through the dispatch to GiveRequests, the new
// socket joins the incoming connections, and once classified it is handed to Uploads. Identifiers
// are sixteen consecutive byte values, so idFrom(0xA0) runs from A0 to AF.
ClientId idFrom(uint8_t first) {
    ClientId id;
    for (int i = 0; i < 16; ++i) id.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
    return id;
}

// Request addresses and link addresses both go through this one conversion, so the filter compares
// values in the same byte order.
uint32_t dotted(const char* text) {
    return net::parseDottedAddress(text);
}

class NoEvents final : public NodeEvents {
public:
    void showStatus() override {}
    void startPing() override {}
    void postPing() override {}
};

// The identifier is written as 32 upper-case digits, and the second newline forms the empty line
// that ends the message.
TEST(GiveLine, NamesTheIndexThisNodeAndTheFile) {
    EXPECT_EQ(formatGiveLine(3, idFrom(0xA0), "a b.mp3"),
              "GIV 3:A0A1A2A3A4A5A6A7A8A9AAABACADAEAF/a b.mp3\n\n");
    EXPECT_EQ(formatGiveLine(0, ClientId{}, ""), "GIV 0:00000000000000000000000000000000/\n\n");
}

// The handler over an index of four files and a stand-in for the unclassified connections.
// No socket it hands out is ever pumped here, so nothing is dialled.
class GiveRequestsTest : public ::testing::Test {
protected:
    GiveRequestsTest()
        : shares(std::string(), std::string(), clock),
          give(own, shares, nullptr, [this](const BufferedSocket* s) { return waiting.count(s); }) {
        // Files are numbered in the order they are added, so these have indexes 0 to 3. The last
        // has a Windows path, of which just the part after the final backslash goes into the GIV
        // line.
        shares.addFile("/music/one.mp3", 1);
        shares.addFile("/music/two.mp3", 1);
        shares.addFile("/music/three.mp3", 1);
        shares.addFile("C:\\music\\a b.mp3", 1);
    }

    // Builds a record addressed to this node, so that a test varies just the field it is about.
    GiveRequestRecord request(const char* address, uint16_t port, int32_t index) const {
        GiveRequestRecord r;
        r.clientId = own;
        r.address = dotted(address);
        r.port = port;
        r.fileIndex = index;
        return r;
    }

    // Answers the request and, when a connection comes back, keeps it as unclassified.
    BufferedSocket* answer(const GiveRequestRecord& r, const LocalAddresses& local = {}) {
        std::unique_ptr<BufferedSocket> socket = give.answer(r, local);
        if (!socket) return nullptr;
        // Without this entry the callback would answer no for the socket, and neither the limit
        // nor the check for repeats would take it into account.
        waiting.insert(socket.get());
        // Keeping the sockets alive keeps the raw pointers in the set valid; growing the vector
        // moves the owning pointers, not the sockets.
        held.push_back(std::move(socket));
        return held.back().get();
    }

    ManualClock clock;
    ClientId own = idFrom(1);
    ShareIndex shares;
    std::set<const BufferedSocket*> waiting;
    std::vector<std::unique_ptr<BufferedSocket>> held;
    // Declared last because it is built from the identifier and the index, and its callback reads
    // the set.
    GiveRequests give;
};

TEST_F(GiveRequestsTest, OnlyAValidRequestForThisNodeToAReachableAddressIsAnswered) {
    GiveRequestRecord otherNode = request("1.2.3.4", 6346, 3);
    // One bit of the last byte changes, 0x10 becoming 0x11, while the first fifteen bytes still
    // match.
    otherNode.clientId.bytes[15] ^= 1;
    LocalAddresses privateLink;
    privateLink.linkAddresses.push_back(dotted("10.9.9.9"));
    struct Case {
        const char* what;
        GiveRequestRecord record;
        LocalAddresses local;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"valid", request("1.2.3.4", 6346, 3), {}, true},
        {"another node", otherNode, {}, false},
        {"port 0", request("1.2.3.4", 0, 3), {}, false},
        {"address 0", request("0.0.0.0", 6346, 3), {}, false},
        {"index = count", request("1.2.3.4", 6346, 4), {}, false},
        {"negative index", request("1.2.3.4", 6346, -1), {}, false},
        {"private address", request("10.0.0.1", 6346, 3), {}, false},
        {"own network", request("10.0.0.1", 6346, 3), privateLink, true},
        {"home network", request("192.168.1.5", 6346, 3), privateLink, false},
        {"loopback", request("127.0.0.1", 6346, 3), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(c.record, c.local) != nullptr, c.answered);
    }
}

TEST_F(GiveRequestsTest, TheConnectionGoesToTheRequesterWithTheGivLineQueued) {
    BufferedSocket* socket = answer(request("1.2.3.4", 6346, 3));
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->hostText(), "1.2.3.4");
    EXPECT_EQ(socket->remotePort(), 6346);
    const std::string line = formatGiveLine(3, own, "a b.mp3");
    EXPECT_EQ(line, "GIV 3:" + idToHex(own) + "/a b.mp3\n\n");
    // The line is already in the send buffer before any dialling. It takes 48 bytes: 6 for "GIV
    // 3:", 32 for the identifier, 1 for the slash, 7 for the name and 2 for the newlines.
    EXPECT_EQ(socket->freeSpace(), BufferedSocket::kRingSize - static_cast<int>(line.size()));
}

TEST_F(GiveRequestsTest, AtMostSixteenWaitAndOnePerAddressPortAndFile) {
    EXPECT_NE(answer(request("1.2.3.4", 6346, 0)), nullptr);
    EXPECT_EQ(answer(request("1.2.3.4", 6346, 0)), nullptr);  // the same one again
    EXPECT_NE(answer(request("1.2.3.4", 6346, 1)), nullptr);  // another file
    EXPECT_NE(answer(request("1.2.3.4", 6347, 0)), nullptr);  // another port
    EXPECT_NE(answer(request("1.2.3.5", 6346, 0)), nullptr);  // another address
    // Four requests are waiting by now. The loop adds the rest up to the limit, with a new port
    // each time so that none counts as a repeat.
    for (uint16_t port = 7000; give.pendingCount() < GiveRequests::kMaxPending; ++port) {
        ASSERT_NE(answer(request("1.2.3.4", port, 0)), nullptr);
    }
    // The address is new, so it is the limit that refuses this one.
    EXPECT_EQ(answer(request("5.6.7.8", 6346, 0)), nullptr);
    EXPECT_EQ(give.pendingCount(), GiveRequests::kMaxPending);

    // Once one is classified (or dropped) a request may take its place, the same one too.
    waiting.erase(held[0].get());
    EXPECT_EQ(give.pendingCount(), GiveRequests::kMaxPending - 1);
    // The first request no longer counts as a repeat, and answering it fills the free place, so
    // the next one is refused again.
    EXPECT_NE(answer(request("1.2.3.4", 6346, 0)), nullptr);
    EXPECT_EQ(answer(request("5.6.7.8", 6346, 0)), nullptr);
}

// The whole way over real loopback connections: a GiveRequest message reaches the dispatch,
// the give connection joins the unclassified connections and dials the requester, who reads the
// GIV line and sends its file request, which classification hands to the uploads.
class GiveToUpload : public test::UploadFixture {
protected:
    GiveToUpload()
        : network([](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random),
          incoming(connections, network, stats, clock, events),
          list(uploads, shares, clock, stats, events),
          give(own, shares, nullptr,
               [this](const BufferedSocket* socket) { return incoming.contains(socket); }),
          catcher(catcherRows, connections, dir.file("hosts.net")),
          dispatch(MessageDispatch::Parts{stats, clock, own, runtime, shares, noListener, catcher,
                                          monitor, events, [] { return localAddresses(); },
                                          [this](const GiveRequestRecord& record) {
                                              // A refused request yields a null socket and ends
                                              // here. An accepted one must join the incoming
                                              // connections, since being found there is what makes
                                              // it pending.
                                              if (auto socket =
                                                      give.answer(record, localAddresses())) {
                                                  incoming.addIncoming(std::move(socket));
                                              }
                                          }}) {
        // Passes the socket on together with the request line that classification has already read
        // from it.
        incoming.setUploadHandoff(
            [this](std::unique_ptr<BufferedSocket> socket, const std::string& line) {
                list.startUpload(std::move(socket), line);
            });
    }

    // This node's link runs over loopback, so the filter lets 127.0.0.1 through.
    static LocalAddresses localAddresses() {
        LocalAddresses local;
        local.linkAddresses.push_back(dotted("127.0.0.1"));
        return local;
    }

    // Classifying comes first, so an upload handed over in this tick can take its first step in
    // the same tick. It is also what drives the give connection while it is unclassified.
    void tick() {
        incoming.classifyIncoming();
        list.stepUploads();
    }

    NetStats stats;
    Random random;
    NoEvents events;
    RuntimeSettings runtime;
    RowTable connections;
    RowTable catcherRows;
    RowTable monitor;
    // Stays null: the connection in this test is accepted by the fixture's listener, which plays
    // the requester.
    std::unique_ptr<ListenSocket> noListener;
    ClientId own = idFrom(0x30);
    // From here the order matters, as members are built in the order they are declared: the
    // incoming connections take the network, and the dispatch, which takes the catcher and calls
    // on the give handler, comes last.
    PeerNetwork network;
    IncomingConnections incoming;
    Uploads list;
    GiveRequests give;
    HostCatcher catcher;
    MessageDispatch dispatch;
};

TEST_F(GiveToUpload, AGiveRequestEndsInAServedUpload) {
    const std::string content = patternBytes(30000, 9);
    share("a b.mp3", content);
    GiveRequestRecord record;
    record.clientId = own;
    record.fileIndex = 0;
    record.address = dotted("127.0.0.1");
    // The request names the fixture's listener as the place to connect to, so the test itself
    // plays the requesting peer.
    record.port = listener->listenPort();

    BufferedSocket linkSocket("127.0.0.1", 9, nullptr);  // the link it came on; not used
    dispatch.handleMessage(makeMessage(kGiveRequest, encodeGiveRequest(record)), network,
                           linkSocket);
    // No tick has run yet: the socket was created and added while the message was being handled.
    ASSERT_EQ(incoming.count(), 1);
    EXPECT_EQ(give.pendingCount(), 1);

    // The requester accepts the give connection and reads its GIV line.
    std::unique_ptr<BufferedSocket> requester;
    // This node's side and the requester's are pumped in turn until both the GIV line and the
    // empty line after it have arrived.
    ASSERT_TRUE(test::stepUntil(
        [&] {
            tick();
            if (!requester) requester = listener->accept();
            if (requester) requester->pump();
        },
        [&] { return requester && requester->countLines() >= 2; }));
    char line[512];
    ASSERT_EQ(requester->readLine(line, 512), 0);
    EXPECT_EQ(std::string(line), "GIV 0:" + idToHex(own) + "/a b.mp3");
    ASSERT_EQ(requester->readLine(line, 512), 0);
    EXPECT_EQ(std::string(line), "");

    // The space in the name is sent as %20, while the share and the upload's row hold it as a
    // plain space.
    ASSERT_EQ(requester->writeText(test::peerRequest("/get/0/a%20b.mp3")), 0);
    std::string received;
    PumpResult result = PumpResult::Idle;
    ASSERT_TRUE(test::stepUntil(
        [&] {
            // The requester is drained in every round, because the body is collected piece by
            // piece and the upload cannot finish if its reader stops taking bytes.
            tick();
            result = requester->pump();
            received += test::drain(*requester);
        },
        [&] { return result == PumpResult::Closed && list.count() == 0; }));
    // Classification took the socket out of the incoming connections, so it stopped being pending
    // without GiveRequests being told.
    EXPECT_EQ(give.pendingCount(), 0);
    EXPECT_EQ(stats.totalUploads, 1);
    EXPECT_TRUE(test::sameBytes(
        received,
        "HTTP 200 OK\r\nServer: Skarvion\r\nContent-type:application/binary\r\nContent-length:30000"
        "\r\n\r\n" +
            content));
    // The upload has left the list, but its row remains and shows the final status.
    ASSERT_EQ(uploads.rowCount(), 1);
    EXPECT_EQ(uploads.cellText(0, 0), "a b.mp3");
    EXPECT_EQ(uploads.cellText(0, 1), "127.0.0.1");
    EXPECT_EQ(uploads.cellText(0, 2), "Complete");
}

}  // namespace
}  // namespace skarvion
