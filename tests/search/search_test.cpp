/*
 * Tests a search from the request it sends to the rows, sorting and playlist made from the
 * replies. One fixture runs a real router over a loopback connection, where the test plays the far
 * end and replies travel through the router to Search::takeReply. The other fixture hands replies
 * straight to takeReply, which makes row limits, malformed payloads and sort order easy to set up.
 * In both, a reply counts only if it carries the id of the current search, so a search must have
 * been started before hits can become rows.
 */
#include "search/search.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/random.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/payloads.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "overlay/wire_fixtures.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/raw_listener.h"
#include "support/temp_dir.h"

namespace skarvion {
namespace {

using test::ipv4;

// One hit of a reply. Tests write them as index, size, name.
struct Found {
    int32_t index;
    uint32_t size;
    std::string name;
};

// Gives bytes 0 to 15, which appear in a location as kCountingHex, so a swapped or lost byte would
// be visible.
ClientId countingClientId() {
    ClientId id;
    for (int i = 0; i < 16; ++i) id.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return id;
}

const std::string kCountingHex = "000102030405060708090A0B0C0D0E0F";

// Builds a reply as another node would send it. The id ties it to a search: pass the current id to
// have it accepted, another to have it dropped. Address, port and speed belong to the whole reply,
// so all its hits share them.
Message replyTo(const MessageId& id, const std::vector<Found>& hits, int32_t speed = 28,
                uint32_t address = ipv4(1, 2, 3, 4), int32_t port = 6346) {
    SearchReplyRecord record;
    record.address = address;
    record.port = port;
    record.speed = speed;
    record.clientId = countingClientId();
    // addHit takes the name before the size, unlike the order of the fields in Found.
    for (const Found& hit : hits) addHit(record.hits, hit.index, hit.name, {}, hit.size);
    Message reply = makeMessage(kSearchReply, encodeSearchReply(record));
    reply.id = id;
    reply.ttl = 1;
    return reply;
}

// Reads one column from top to bottom, so comparing it checks the row order and the row count
// together.
std::vector<std::string> column(const RowTable& table, int c) {
    std::vector<std::string> texts;
    for (int row = 0; row < table.rowCount(); ++row) texts.push_back(table.cell(row, c));
    return texts;
}

std::vector<std::string> row(const RowTable& table, int r) {
    std::vector<std::string> texts;
    for (int c = 0; c < Search::kColumnCount; ++c) texts.push_back(table.cell(r, c));
    return texts;
}

// The searching node's router with one link over a real loopback connection; the far end is
// a PeerLink the test drives, standing for the rest of the network. SearchReplies that the
// router hands over go to the intake, as the node's dispatch does.
class SearchOverLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler looks up search when a message arrives, not when it is created. That allows
        // the router to be built first, which is necessary because Search needs a reference to it;
        // no message may be pumped before SetUp has finished.
        network = std::make_unique<PeerNetwork>(
            [this](const Message& m, PeerNetwork&, BufferedSocket&) {
                if (m.function == kSearchReply) search->takeReply(m);
            },
            stats, clock, random);
        test::LoopbackPair pair = test::connectLoopbackPair(listener);
        ASSERT_TRUE(pair.server && pair.client);
        network->addLink(std::make_unique<PeerLink>(std::move(pair.server), stats, clock));
        peer = std::make_unique<PeerLink>(std::move(pair.client), peerStats, clock);
        search = std::make_unique<Search>(results, *network);
        search->addColumns({60000, 20000, 20000, 0});
    }

    // One round for both ends: the node's router first, then the far end's socket and link. All
    // complete messages are moved to atPeer, so they stay available by position. A message may
    // need several rounds to cross, hence stepUntil.
    void step() {
        network->pump();
        peer->socket()->pump();
        peer->service();
        Message m;
        while (peer->takeMessage(m) == 0) atPeer.push_back(m);
    }

    bool stepUntil(const std::function<bool()>& done) {
        return test::stepUntil([this] { step(); }, done);
    }

    // The next SearchRequest to reach the far end.
    std::optional<Message> nextRequest() {
        // Only messages that arrive after this point count. Call it straight after startSearch: a
        // step in between could already deliver the request, and this would then wait for another
        // one.
        size_t seen = atPeer.size();
        if (!stepUntil([&] { return atPeer.size() > seen; })) return std::nullopt;
        return atPeer[seen];
    }

    ManualClock clock;
    NetStats stats;
    NetStats peerStats;
    Random random;
    ListenSocket listener{test::freeLoopbackPort()};
    RowTable results;
    std::unique_ptr<PeerNetwork> network;
    std::unique_ptr<PeerLink> peer;
    // Members are destroyed in reverse order, so the search goes before the router and the table
    // it was built on.
    std::unique_ptr<Search> search;
    std::vector<Message> atPeer;
};

TEST_F(SearchOverLoopback, RepliesToTheCurrentSearchBecomeRowsAndEarlierOnesAreDropped) {
    EXPECT_TRUE(search->currentSearchId().isZero());
    ASSERT_EQ(search->startSearch("song", 56), Search::StartResult::Sent);
    auto first = nextRequest();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->function, kSearchRequest);
    EXPECT_EQ(first->ttl, 8);
    EXPECT_EQ(first->hops, 0);
    // The id on the wire is the one replies are later matched against.
    EXPECT_EQ(first->id, search->currentSearchId());
    EXPECT_FALSE(first->id.isZero());
    SearchRequestRecord asked = decodeSearchRequest(*first->payload);
    EXPECT_EQ(asked.text, "song");
    EXPECT_EQ(asked.minSpeed, 56);

    // A port above 32767 and a size of 2 GiB or more are shown as the numbers they are.
    ASSERT_EQ(peer->enqueue(replyTo(first->id, {{7, 3000000000u, "song.mp3"}, {8, 5, "b.ogg"}}, 28,
                                    ipv4(1, 2, 3, 4), 40000)),
              0);
    ASSERT_TRUE(stepUntil([&] { return results.rowCount() == 2; }));
    // song.mp3 comes first in the reply but is row 1 here: the order of arrival is not the order
    // of the table.
    EXPECT_EQ(row(results, 1), (std::vector<std::string>{"song.mp3", "3000000000", "28",
                                                         "1.2.3.4:40000:7:" + kCountingHex}));
    EXPECT_EQ(row(results, 0),
              (std::vector<std::string>{"b.ogg", "5", "28", "1.2.3.4:40000:8:" + kCountingHex}));
    EXPECT_NE(results.userPointer(0), results.userPointer(1));

    // One character: the results go, nothing is sent, and the current search stays.
    EXPECT_EQ(search->startSearch("x", 0), Search::StartResult::NotSent);
    EXPECT_EQ(results.rowCount(), 0);
    EXPECT_EQ(search->currentSearchId(), first->id);
    // No text at all is reported differently from a text that is too short.
    EXPECT_EQ(search->startSearch("", 0), Search::StartResult::Empty);

    // The request carries the first 255 characters of a longer text.
    ASSERT_EQ(search->startSearch(std::string(300, 'k'), 0), Search::StartResult::Sent);
    auto second = nextRequest();
    ASSERT_TRUE(second);
    EXPECT_EQ(decodeSearchRequest(*second->payload).text, std::string(255, 'k'));
    ASSERT_EQ(second->id, search->currentSearchId());
    // With equal ids, a late reply to the first search could not be told from one to the second.
    ASSERT_NE(second->id, first->id);

    // Both reach the intake in the order sent; only the second one's hit is shown.
    ASSERT_EQ(peer->enqueue(replyTo(first->id, {{1, 10, "late.mp3"}})), 0);
    ASSERT_EQ(peer->enqueue(replyTo(second->id, {{2, 20, "kkk.mp3"}})), 0);
    ASSERT_TRUE(stepUntil([&] { return results.rowCount() > 0; }));
    // The loop above stops at the first row. Twenty more rounds give a wrongly accepted hit the
    // time to appear.
    for (int i = 0; i < 20; ++i) step();
    EXPECT_EQ(column(results, 0), (std::vector<std::string>{"kkk.mp3"}));
    // No routing error means the late reply was still routed here and was dropped by the intake,
    // not by the router.
    EXPECT_EQ(network->routeErrors(), 0);
}

// The intake fed directly: a router without links still gives each search its id.
class SearchIntake : public ::testing::Test {
protected:
    void SetUp() override {
        search.addColumns({60000, 20000, 20000, 0});
        // Gives the search a current id, without which every reply fed below would be ignored. The
        // search counts as sent although the router has no link.
        ASSERT_EQ(search.startSearch("song", 0), Search::StartResult::Sent);
    }

    // Answers the current search without going through the router and returns the number of rows
    // added.
    int feed(const std::vector<Found>& hits, int32_t speed = 28) {
        return search.takeReply(replyTo(search.currentSearchId(), hits, speed));
    }

    ManualClock clock;
    NetStats stats;
    Random random;
    PeerNetwork network{[](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random};
    RowTable results;
    // Must stay below the table and the router: members are built in order of declaration, and
    // this one takes references to both.
    Search search{results, network};
};

TEST(SearchIntakeBeforeAnySearch, RepliesAreIgnored) {
    ManualClock clock;
    NetStats stats;
    Random random;
    PeerNetwork network{[](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random};
    RowTable results;
    Search search{results, network};
    search.addColumns({60000, 20000, 20000, 0});
    EXPECT_EQ(results.columnTitle(3), "Location");
    // The router hands an all-zero reply id to this node: it matches an empty route slot.
    Message unasked = replyTo(MessageId{}, {{1, 1, "unasked.mp3"}});
    ASSERT_EQ(network.findRoute(unasked.id), PeerNetwork::Route::local());
    // Before any search the current id is zero too, so it equals the id of this reply. Comparing
    // the ids is not enough; a zero id has to mean that no search is running.
    EXPECT_EQ(search.takeReply(unasked), 0);
    EXPECT_EQ(search.startSearch("x", 0), Search::StartResult::NotSent);
    EXPECT_EQ(search.takeReply(unasked), 0) << "a text too short to send is no search";
    EXPECT_EQ(results.rowCount(), 0);
}

TEST_F(SearchIntake, TheTableStopsAt4096Rows) {
    std::vector<Found> full;
    for (int i = 0; i < 255; ++i) full.push_back({i, 1, "f" + std::to_string(i)});
    // Sixteen replies of 255 hits make 4080 rows, and ten more make 4090, which leaves 6 free
    // below the limit of 4096. The same hits come again and again, and each still gets a row of
    // its own.
    for (int k = 0; k < 16; ++k) ASSERT_EQ(feed(full), 255);
    std::vector<Found> ten(full.begin(), full.begin() + 10);
    ASSERT_EQ(feed(ten), 10);
    ASSERT_EQ(results.rowCount(), 4090);

    EXPECT_EQ(feed(ten), 6) << "only the rows still free";
    EXPECT_EQ(results.rowCount(), 4096);
    EXPECT_EQ(feed(ten), 0);
    EXPECT_EQ(results.rowCount(), 4096);

    // A set drops duplicates, so it holds 4096 pointers only if no two rows share one.
    std::set<RowTable::UserPointer> pointers;
    for (int r = 0; r < results.rowCount(); ++r) pointers.insert(results.userPointer(r));
    EXPECT_EQ(pointers.size(), 4096u) << "every row's user pointer is its own";
}

TEST_F(SearchIntake, RepliesWithoutHitsOrIdentifierAndOtherIdsAddWhatTheyCarry) {
    MessageId other = search.currentSearchId();
    // Flips one bit of the last byte, so an id that differs as little as possible must still be
    // refused.
    other.bytes[15] ^= 1;
    EXPECT_EQ(search.takeReply(replyTo(other, {{1, 1, "other.mp3"}})), 0);

    // The hits end exactly at the end of the payload: no client identifier, so 32 zeros.
    Message bare = replyTo(search.currentSearchId(), {{3, 4, "bare.mp3"}});
    // The client identifier is the last 16 bytes of the payload; cutting them off leaves the hits
    // whole.
    bare.payload->bytes.resize(bare.payload->bytes.size() - 16);
    ASSERT_EQ(search.takeReply(bare), 1);
    EXPECT_EQ(results.cell(0, Search::kLocationColumn), "1.2.3.4:6346:3:" + std::string(32, '0'));

    // A count byte of 3 over one hit: a malformed reply adds nothing.
    Message broken = replyTo(search.currentSearchId(), {{5, 6, "broken.mp3"}});
    // The first byte of the payload is the number of hits. Even the one hit that could be read
    // must not be shown.
    broken.payload->bytes[0] = 3;
    EXPECT_EQ(search.takeReply(broken), 0);
    Message empty = makeMessage(kSearchReply);
    empty.id = search.currentSearchId();
    EXPECT_EQ(search.takeReply(empty), 0);
    EXPECT_EQ(results.rowCount(), 1);
}

// Three results, each from its own reply so that the speeds differ. As text, the locations
// order by index 100, 10, 9; as text with case, Beta and CHARLIE would come before alpha.
const Found kAlpha{100, 9, "alpha.ogg"};
// The sizes 9, 10 and 100 would sort as text to 10, 100, 9, so a comparison of strings cannot pass
// for one of numbers.
const Found kBeta{9, 100, "Beta.ogg"};
const Found kCharlie{10, 10, "CHARLIE.ogg"};
// As text, 1000 would come before 28 and 56; as numbers it comes last.
const int32_t kAlphaSpeed = 1000, kBetaSpeed = 56, kCharlieSpeed = 28;

TEST_F(SearchIntake, SortingByColumnAndDirection) {
    struct Case {
        const char* name;
        int restoreColumn;
        int restoreDirection;
        std::vector<int> clicks;
        std::vector<std::string> names;
        int column;
        int direction;
    };
    const std::string a = kAlpha.name, b = kBeta.name, c = kCharlie.name;
    // A click on the current sort column reverses it, and a click on another starts ascending:
    // from File ascending, two clicks on Size give column 1 with direction 1, then -1. The
    // locations differ first in the index, and "100:" sorts before "10:" because '0' comes before
    // ':', which gives alpha, CHARLIE, Beta.
    const Case cases[] = {
        {"names ignoring case", 0, 1, {}, {a, b, c}, 0, 1},
        {"names descending", 0, -1, {}, {c, b, a}, 0, -1},
        {"sizes 9, 10, 100 as numbers", 1, 1, {}, {a, c, b}, 1, 1},
        {"sizes descending", 1, -1, {}, {b, c, a}, 1, -1},
        {"speeds as numbers", 2, 1, {}, {c, b, a}, 2, 1},
        {"restored location as text", 3, 1, {}, {a, c, b}, 3, 1},
        {"unknown stored values", 9, 5, {}, {a, b, c}, 0, 1},
        {"click Size", 0, 1, {1}, {a, c, b}, 1, 1},
        {"click Size twice", 0, 1, {1, 1}, {b, c, a}, 1, -1},
        {"click Size twice, then File", 0, 1, {1, 1, 0}, {a, b, c}, 0, 1},
        {"click the sort column", 0, 1, {0}, {c, b, a}, 0, -1},
        {"click Speed after a restored Location", 3, 1, {2}, {c, b, a}, 2, 1},
        {"click Location after descending Size", 1, -1, {3}, {a, c, b}, 3, 1},
    };
    // Each case twice, with the replies arriving in opposite orders, so that a row placed at
    // the end instead of where it belongs shows.
    const std::vector<std::pair<Found, int32_t>> arrivals = {
        {kBeta, kBetaSpeed}, {kCharlie, kCharlieSpeed}, {kAlpha, kAlphaSpeed}};
    for (const Case& k : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (reversed ? ", reversed" : ""));
            // Empties the table left by the previous case and gives a new id, which feed picks up.
            search.startSearch("ogg", 0);
            // Set while the table is empty, so each arriving row must be put in its sorted place.
            // The clicks further down reorder rows that are already there.
            search.setSortState(k.restoreColumn, k.restoreDirection);
            for (size_t i = 0; i < arrivals.size(); ++i) {
                // Reversed, the index runs 2, 1, 0 instead of 0, 1, 2.
                const auto& [found, speed] = arrivals[reversed ? arrivals.size() - 1 - i : i];
                ASSERT_EQ(feed({found}, speed), 1);
            }
            for (int click : k.clicks) search.clickColumn(click);
            EXPECT_EQ(column(results, 0), k.names);
            EXPECT_EQ(search.sortColumn(), k.column);
            EXPECT_EQ(search.sortDirection(), k.direction);
        }
    }
}

TEST_F(SearchIntake, SelectedResultsAreTakenInTableOrder) {
    search.setSortState(Search::kSizeColumn, 1);
    feed({kBeta, kCharlie, kAlpha});  // shown alpha (9), CHARLIE (10), Beta (100)
    // Rows 0 and 2 are alpha and Beta. Beta came first in the reply, so a result in order of
    // arrival would list it first.
    results.setSelected(0, true);
    results.setSelected(2, true);

    std::vector<Search::SelectedResult> picked = search.selectedResults();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].name, "alpha.ogg");
    EXPECT_EQ(picked[0].size, "9");
    EXPECT_EQ(picked[0].location, "1.2.3.4:6346:100:" + kCountingHex);
    EXPECT_EQ(picked[1].name, "Beta.ogg");

    test::TempDir directory;
    PlaylistFile playlist = search.streamSelectedResults(directory.path());
    ASSERT_TRUE(playlist.written);
    EXPECT_EQ(playlist.path, directory.file("skarvion.m3u"));
    EXPECT_EQ(playlist.lines, 2);
    EXPECT_EQ(directory.read("skarvion.m3u"),
              "http://1.2.3.4:6346/get/100/alpha.ogg\n"
              "http://1.2.3.4:6346/get/9/Beta.ogg\n");

    results.setSelected(0, false);
    results.setSelected(2, false);
    // The earlier playlist is overwritten with nothing, so old entries do not remain. Callers have
    // to look at lines as well as written, since written is true here too.
    playlist = search.streamSelectedResults(directory.path());
    EXPECT_TRUE(playlist.written);
    EXPECT_EQ(playlist.lines, 0) << "nothing selected: an empty playlist, not to be opened";
    EXPECT_EQ(directory.read("skarvion.m3u"), "");
}

}  // namespace
}  // namespace skarvion
