// The give fallback: which holders are dialled, the GiveRequest sent for those that cannot be
// reached, and the give connection that a GIV line matches to its waiting row.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "overlay/payloads.h"
#include "support/loopback_pair.h"
#include "transfer/downloads_fixture.h"

namespace skarvion {
namespace {

using test::DownloadsFixture;
using test::Holder;

// Runs a Downloads object in fake surroundings and reads what it did from table cells, user
// pointers, kept messages and counters. The outgoing tests queue a location text of address, port,
// file index and identifier, then tick; the port and link addresses set on the fake network
// beforehand decide whether the holder is dialled or asked to connect back. The incoming tests
// build a GiveConnection, which reads the GIV line off a loopback pair, and pass its server end
// and that line to acceptGiveConnection. A row's user pointer tells its state: the waiting mark, a
// transfer's address, or 0 once finished.
constexpr RowTable::UserPointer kWaiting = Downloads::kWaitingForGive;
constexpr uint16_t kOwnPort = 6346;
// The bytes 0A 00 00 0A read the same from both ends, so the value is equal in host and network
// order.
constexpr uint32_t kOwnAddress = 0x0A00000A;  // 10.0.0.10 in network byte order

ClientId holderId() {
    ClientId id;
    idFromHex(Holder::kClientHex, id);
    return id;
}

// While this node listens, a holder at an address the filter refuses (127. here, with no
// local address like it) is not dialled: the download asks it for a give connection at once.
TEST(DownloadGive, UnreachableHolderGetsAGiveRequestInTheSameTick) {
    DownloadsFixture f;
    f.network.port = kOwnPort;
    f.network.own = kOwnAddress;
    f.downloads.queueDownload("a b.mp3", "1234", f.holder.location(17));
    // The log has to exist before the tick: both statuses are set within that one tick, and the
    // cell alone would show just the last.
    test::CellLog statuses(f.downloadsTable, 2);
    f.tick();

    EXPECT_EQ(statuses.texts, (std::vector<std::string>{"Connecting", "Requesting"}));
    ASSERT_EQ(f.downloadsTable.rowCount(), 1);
    // The transfer is gone but its row stays, marked as waiting, so that a later GIV line can find
    // it.
    EXPECT_EQ(f.downloadsTable.userPointer(0), kWaiting);
    EXPECT_EQ(f.downloads.activeCount(), 0);
    EXPECT_TRUE(f.holder.connections.empty());

    ASSERT_EQ(f.network.sent.size(), 1u);
    const Message& message = f.network.sent[0];
    EXPECT_EQ(message.function, kGiveRequest);
    EXPECT_EQ(f.network.ttls[0], 8);
    ASSERT_TRUE(message.payload);
    const GiveRequestRecord record = decodeGiveRequest(*message.payload);
    // The identifier is the holder's, taken from the location text, while the address and port
    // below are this node's own: who is asked, and where to connect to.
    EXPECT_EQ(record.clientId, holderId());
    EXPECT_EQ(record.fileIndex, 17);
    EXPECT_EQ(record.address, kOwnAddress);
    EXPECT_EQ(record.port, kOwnPort);
}

TEST(DownloadGive, ReachableHoldersAreDialled) {
    {
        // The fixture's port is 0 by default, so no give connection could come in and the loopback
        // address is dialled after all.
        SCOPED_TRACE("this node does not listen");
        DownloadsFixture f;
        f.downloads.queueDownload("a.mp3", "1", f.holder.location(1));
        ASSERT_TRUE(f.tickUntil([&] { return f.holder.connectionAsking("/get/1/a.mp3") >= 0; }));
    }
    {
        SCOPED_TRACE("listening, and a link of this node is on 127.");
        DownloadsFixture f;
        f.network.port = kOwnPort;
        f.network.local.linkAddresses = {0x0100007F};
        f.downloads.queueDownload("a.mp3", "1", f.holder.location(1));
        ASSERT_TRUE(f.tickUntil([&] { return f.holder.connectionAsking("/get/1/a.mp3") >= 0; }));
        EXPECT_TRUE(f.network.sent.empty());
    }
}

// A download that cannot be requested and cannot ask for a give connection ends "Error",
// and keeps that row with auto clear on.
TEST(DownloadGive, NoGiveRequestPossibleIsError) {
    const std::string port = std::to_string(test::freeLoopbackPort());  // nobody listens there
    struct Case {
        const char* name;
        uint16_t listening;
        std::string location;
    };
    // The first case has a good identifier but no port to be called back on. The other three
    // listen, but their location yields no identifier: it is missing, in lower case, or 16 digits
    // long instead of 32.
    const Case cases[] = {
        {"this node does not listen", 0,
         "127.0.0.1:" + port + ":1:" + std::string(Holder::kClientHex)},
        {"no identifier", kOwnPort, "127.0.0.1:" + port + ":1"},
        {"lower-case identifier", kOwnPort,
         "127.0.0.1:" + port + ":1:0123456789abcdef0123456789abcdef"},
        {"short identifier", kOwnPort, "127.0.0.1:" + port + ":1:0123456789ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadsFixture f;
        // With auto clear on, the row count of 1 below shows that a failed row is not cleared
        // away.
        f.downloads.setAutoClear(true);
        f.network.port = c.listening;
        f.downloads.queueDownload("a.mp3", "1", c.location);
        // activeCount is 0 before anything has started, so the wait below would be satisfied at
        // once without this tick.
        f.tick();
        ASSERT_TRUE(f.tickUntil([&] { return f.downloads.activeCount() == 0; }));
        ASSERT_EQ(f.downloadsTable.rowCount(), 1);
        EXPECT_EQ(f.downloadsTable.cell(0, 2), "Error");
        EXPECT_EQ(f.downloadsTable.userPointer(0), 0u);
        EXPECT_TRUE(f.network.sent.empty());
    }
}

// A refused request is asked for again over a give connection; a file that cannot be
// written is not: its row keeps "Can't Write".
TEST(DownloadGive, RefusedFallsBackCantWriteDoesNot) {
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "refused" : "can't write");
        DownloadsFixture f;
        f.network.port = kOwnPort;
        // The link on 127. gets the holder dialled although this node listens, so both cases reach
        // a real answer and still have the give fallback open to them.
        f.network.local.linkAddresses = {0x0100007F};
        // A regular file stands where the download directory should be, so no file can be created
        // beneath it.
        if (!writable) f.directory.write("x", "a file, not a directory");
        if (!writable) f.downloads.setDownloadDirectory(f.directory.file("x"));
        f.downloads.queueDownload("a.mp3", "1", f.holder.location(4));
        ASSERT_TRUE(f.tickUntil([&] { return f.holder.connectionAsking("/get/4/a.mp3") >= 0; }));
        // The reference points into a vector that a pump may grow, so it is used before the next
        // tick.
        auto& connection = f.holder.connections[f.holder.connectionAsking("/get/4/a.mp3")];
        connection->writeText(writable ? "HTTP 404 Not Found\r\n\r\n"
                                       : "HTTP 200 OK\r\nContent-length:3\r\n\r\nabc");
        ASSERT_TRUE(f.tickUntil([&] { return f.downloads.activeCount() == 0; }));
        EXPECT_EQ(f.downloadsTable.cell(0, 2), writable ? "Requesting" : "Can't Write");
        // The 404 leads to one GiveRequest and a waiting row; the failed write sends none and
        // leaves a finished row, since another connection would not make the file writable.
        EXPECT_EQ(f.network.sent.size(), writable ? 1u : 0u);
        EXPECT_EQ(f.downloadsTable.userPointer(0), writable ? kWaiting : 0u);
    }
}

// What arrives on a give connection: the GIV line, then the empty line.
struct GiveConnection {
    // Pumps both ends until the server end holds two complete lines, then takes the first. The
    // empty line is still unread when the server end is handed on. EXPECT is used because
    // googletest's ASSERT macros return from the function, which a constructor does not permit.
    explicit GiveConnection(const std::string& lines) {
        pair = test::connectLoopbackPair(listener);
        pair.client->writeText(lines);
        EXPECT_TRUE(test::stepUntil(
            [&] {
                pair.client->pump();
                pair.server->pump();
            },
            [&] { return pair.server->countLines() >= 2; }));
        char buffer[513];
        EXPECT_EQ(pair.server->readLine(buffer, 512), 0);
        firstLine = buffer;
    }
    // Declared before the pair, so it is ready when the constructor body connects to it.
    ListenSocket listener{test::freeLoopbackPort()};
    test::LoopbackPair pair;
    std::string firstLine;
};

TEST(DownloadGive, GiveLinesMatchTheirWaitingRow) {
    const std::string hex = Holder::kClientHex;
    const std::string otherHex = "FEDCBA9876543210FEDCBA9876543210";
    struct Case {
        std::string line;
        int result;
    };
    // Result 0 means taken, 1 means dropped. Each case after the first departs from the row's
    // index 5, identifier or name, or from the line's form, in one place; "05" fails although it
    // is the same number as 5.
    const Case cases[] = {
        {"GIV 5:" + hex + "/a b.mp3", 0},
        {"GIV 5:" + otherHex + "/a b.mp3", 1},
        {"GIV 5:0123456789abcdef0123456789abcdef/a b.mp3", 1},
        {"GIV 5:" + hex + "/b.mp3", 1},
        {"GIV 5:" + hex + "/A B.MP3", 1},
        {"GIV 6:" + hex + "/a b.mp3", 1},
        {"GIV 05:" + hex + "/a b.mp3", 1},
        {"GIV 5" + hex + "/a b.mp3", 1},
        {"GIV 5:" + hex + " a b.mp3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DownloadsFixture f;
        // The row is put in by hand as a sent GiveRequest would leave it, so no holder and no tick
        // are needed.
        const int row = f.downloadsTable.insertRow(0, "a b.mp3", kWaiting);
        f.downloadsTable.setCell(row, 2, "Requesting");
        f.downloadsTable.setCell(row, 3, "1.2.3.4:6346:5:" + hex);
        GiveConnection give(c.line + "\n\n");
        // Ownership of the server end passes to the manager here, which is why a dropped
        // connection shows up below as a close on the client end.
        EXPECT_EQ(f.downloads.acceptGiveConnection(std::move(give.pair.server), give.firstLine),
                  c.result);
        EXPECT_EQ(f.downloads.activeCount(), c.result == 0 ? 1 : 0);
        EXPECT_EQ(f.stats.totalDownloads, c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            EXPECT_EQ(f.downloadsTable.cell(0, 2), "Connecting(2)");
            // The row now points at the transfer that took over the connection, in place of the
            // waiting mark.
            EXPECT_EQ(f.downloadsTable.userPointer(0),
                      DownloadTransfer::Table::pointerOf(&f.downloads.transfer(0)));
        } else {
            EXPECT_EQ(f.downloadsTable.cell(0, 2), "Requesting");
            EXPECT_EQ(f.downloadsTable.userPointer(0), kWaiting);
            // Dropped: closed, with nothing sent.
            EXPECT_TRUE(
                test::stepUntil([&] { give.pair.client->pump(); },
                                [&] { return give.pair.client->state() == SocketState::Closed; }));
            EXPECT_EQ(give.pair.client->available(), 0);
        }
    }
}

TEST(DownloadGive, OnlyAWaitingRowMatchesAndTheUpperOneFirst) {
    const std::string hex = Holder::kClientHex;
    DownloadsFixture f;
    // Inserting at row 0 pushes earlier rows down, so the list appears in reverse. All three rows
    // have the same name, index and identifier, which leaves the mark and the position to decide.
    for (RowTable::UserPointer pointer : {kWaiting, kWaiting, RowTable::UserPointer{0}}) {
        const int row = f.downloadsTable.insertRow(0, "a.mp3", pointer);
        f.downloadsTable.setCell(row, 3, "1.2.3.4:6346:5:" + hex);
    }
    // Rows from the top: finished, waiting, waiting.
    GiveConnection first("GIV 5:" + hex + "/a.mp3\n\n");
    ASSERT_EQ(f.downloads.acceptGiveConnection(std::move(first.pair.server), first.firstLine), 0);
    EXPECT_EQ(f.downloadsTable.userPointer(0), 0u);
    EXPECT_EQ(f.downloadsTable.cell(1, 2), "Connecting(2)");
    EXPECT_EQ(f.downloadsTable.userPointer(2), kWaiting);
}

// The whole road of a give connection: the holder connects here, names the file, gets the
// request on that connection and serves it.
TEST(DownloadGive, GiveConnectionCarriesTheDownload) {
    const std::string hex = Holder::kClientHex;
    DownloadsFixture f;
    f.network.port = kOwnPort;
    // Four bytes are already on disk, so the request has to resume at offset 4.
    f.directory.write("song.bin", "0123");
    // A private address with no link of this node near it is refused by the filter, so the first
    // tick leaves the row waiting.
    f.downloads.queueDownload("song.bin", "10", "192.168.77.1:6346:5:" + hex);
    f.tick();
    ASSERT_EQ(f.downloadsTable.userPointer(0), kWaiting);

    GiveConnection give("GIV 5:" + hex + "/song.bin\n\n");
    BufferedSocket& holderEnd = *give.pair.client;
    ASSERT_EQ(f.downloads.acceptGiveConnection(std::move(give.pair.server), give.firstLine), 0);
    std::string request;
    // The fixture's tick pumps its own holder, not this connection, so the condition has to pump
    // the holder's end itself.
    ASSERT_TRUE(f.tickUntil([&] {
        holderEnd.pump();
        std::string bytes(static_cast<size_t>(holderEnd.available()), '\0');
        holderEnd.readBytes(bytes.data(), static_cast<int>(bytes.size()));
        request += bytes;
        return request.find("\r\n\r\n") != std::string::npos;
    }));
    EXPECT_EQ(request,
              "GET /get/5/song.bin HTTP/1.0\r\nUser-Agent: Skarvion\r\nRange: bytes=4-\r\n\r\n");
    // Bytes 4 to 9 are six bytes; with the four on disk they make the full size of 10.
    holderEnd.writeText("HTTP 200 OK\r\nContent-range: bytes=4-9/10\r\n\r\n456789");
    holderEnd.closeWhenSent();
    // The pump in the condition is also what sends the answer and then carries out the close asked
    // for above.
    ASSERT_TRUE(f.tickUntil([&] {
        holderEnd.pump();
        return f.downloads.activeCount() == 0;
    }));
    EXPECT_EQ(f.downloadsTable.cell(0, 2), "Complete");
    EXPECT_EQ(f.downloadsTable.cell(0, 1), "10");
    EXPECT_EQ(f.directory.read("song.bin"), "0123456789");
    // One is counted when the queued download starts and one more when the give connection is
    // taken.
    EXPECT_EQ(f.stats.totalDownloads, 2);
}

}  // namespace
}  // namespace skarvion
