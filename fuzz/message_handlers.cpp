// The message handlers, fed a run of messages as any peer may send them over one link: Ping,
// PingReply, SearchRequest, SearchReply, GiveRequest and codes of no message. Each effect is
// compared with a plain reading of the handling rules: every Ping answered once along its
// path with this node's figures; a PingReply counted only for the current Ping and once per
// address, its host caught when the filter lets it through and it is not known yet; a
// SearchRequest shown in the monitor, answered only when this node is fast enough, the text
// is not empty and something matches, with at most the limit of hits; GiveRequests and
// SearchReplies handed on as they came; nothing else. What the peer receives back must be
// exactly the answers due, in order.
//
// Input: the settings (speed, result limit, monitor, forced address), then messages, each a
// kind, an id choice, TTL, hops and a payload.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/ascii.h"
#include "core/clock.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/random.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "overlay/host_catcher.h"
#include "overlay/message.h"
#include "overlay/message_dispatch.h"
#include "overlay/payloads.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "share/search_matching.h"
#include "share/share_index.h"

using namespace skarvion;
using fuzz::le32;

namespace {

// The two ping events are swallowed, so a handler that raises one sets nothing further off in this
// run.
struct CountingEvents final : NodeEvents {
    int statusShown = 0;
    void showStatus() override { ++statusShown; }
    void startPing() override {}
    void postPing() override {}
};

// Builds an id that is easy to tell apart: idNumber(3) is fifteen bytes of 0x13 and then 0x03. No
// n gives all zeros, since the first fifteen bytes are zero only for 0xF0, where the last byte is
// not. That matters because a zero pingId stands for having no current Ping.
MessageId idNumber(uint8_t n) {
    MessageId id;
    id.bytes.fill(static_cast<uint8_t>(0x10 + n));
    id.bytes[15] = n;
    return id;
}

// The messages that come out of the link's send side, read back from the peer's end.
std::vector<Message> readBack(PeerLink& link, int peer) {
    std::vector<uint8_t> bytes;
    // Each round lets the link hand queued messages to its socket, pumps the socket and drains the
    // peer's end, since the answers together may not fit through in one go. The cap on rounds ends
    // a link that never empties; the checks on the collected bytes then judge what did arrive.
    for (int round = 0; round < 100000; ++round) {
        link.service();
        link.socket()->pump();
        uint8_t buffer[4096];
        // MSG_DONTWAIT keeps an idle peer end from blocking the loop; having nothing to read shows
        // up as a result of zero or less.
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        // An empty recv alone does not prove the end: messages may still sit in the link's queue
        // or in the socket's ring. All three must be empty in the same round.
        if (got <= 0 && link.queueCount() == 0 &&
            link.socket()->freeSpace() == BufferedSocket::kRingSize) {
            break;
        }
    }
    std::vector<Message> messages;
    size_t at = 0;
    // The subtraction cannot wrap, because `at` only moves past bytes already checked to be there.
    while (bytes.size() - at >= MessageHeader::kSize) {
        MessageHeader::Bytes header;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), MessageHeader::kSize,
                    header.begin());
        const MessageHeader decoded = MessageHeader::decode(header);
        // The length is signed, so this has to come before the cast below, which would turn a
        // negative length into a huge size.
        FUZZ_CHECK(decoded.payloadLength >= 0);
        at += MessageHeader::kSize;
        FUZZ_CHECK(bytes.size() - at >= static_cast<size_t>(decoded.payloadLength));
        Message m;
        m.id = decoded.id;
        m.function = decoded.function;
        m.ttl = decoded.ttl;
        m.hops = decoded.hops;
        m.payloadLength = decoded.payloadLength;
        // A payload object is made even for length 0, so callers can dereference it without a null
        // check.
        m.payload = std::make_shared<Payload>(static_cast<size_t>(decoded.payloadLength));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), decoded.payloadLength,
                    m.payload->data());
        at += static_cast<size_t>(decoded.payloadLength);
        messages.push_back(std::move(m));
    }
    // Bytes left over here would be a header cut short, which the loop skips without a word.
    FUZZ_CHECK(at == bytes.size());
    return messages;
}

// An answer noted when its request is handled and checked only after the whole run. The search
// text is kept so that the hits can be worked out again at that point.
struct Expected {
    enum class Kind { PingReply, SearchReply };
    Kind kind;
    MessageId id;
    std::string searchText;  // for a SearchReply
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The provider hands out values in the order of these calls, so adding, removing or moving one
    // changes what saved inputs mean.
    FuzzedDataProvider provider(data, size);
    RuntimeSettings runtime;
    runtime.connectionSpeed = provider.ConsumeIntegralInRange<int32_t>(0, 70000);
    // Zero and negative limits are included on purpose of range: the cap on hits is checked
    // further down only for limits above 0.
    runtime.resultsLimit = provider.ConsumeIntegralInRange<int32_t>(-2, 6);
    runtime.searchMonitor = provider.ConsumeBool();
    runtime.searchMonitorCount = provider.ConsumeIntegralInRange<int32_t>(-1, 4);
    runtime.forceIp = provider.ConsumeBool();
    runtime.forcedAddress =
        provider.ConsumeBool() ? RuntimeSettings::kNoAddress : provider.ConsumeIntegral<uint32_t>();
    // Choices 0 to 3 make one of the message ids below the current Ping; 4 leaves pingId as
    // NetStats starts it. Messages draw ids 0 to 5, so ids 4 and 5 never belong to the current
    // Ping.
    const uint8_t pingChoice = provider.ConsumeIntegralInRange<uint8_t>(0, 4);

    NetStats stats;
    ManualClock clock;
    Random random;
    CountingEvents events;
    const ClientId clientId = idNumber(0xEE);
    ShareIndex shares("", "mp3", clock);
    // These four files fix the share figures expected in each PingReply, so a change here must be
    // carried over to the checks at the end.
    shares.addFile("/srv/share/Blue Slow Rain.mp3", 5000, 11);
    shares.addFile("/srv/share/jazz/abc def.ogg", 1024, 11);
    shares.addFile("/srv/share/a.mp3", 0, 11);
    shares.addFile("/srv/share/MP3s/x y.wav", 3000000, 11);
    RowTable catcherRows;
    catcherRows.addColumn("Host", 100000);
    catcherRows.insertRow(0, "1.2.3.4:6346");  // known from the host file
    RowTable connections;
    for (const char* title : {"Host", "Type", "Info"}) connections.addColumn(title, 33333);
    RowTable monitor;
    monitor.addColumn("Search", 100000);
    HostCatcher catcher(catcherRows, connections, fuzz::scratchDirectory() + "/none.net");
    // Left null, as for a node that is not listening; the answers are therefore expected to carry
    // port 0.
    const std::unique_ptr<ListenSocket> noListener;

    std::vector<GiveRequestRecord> gives;
    std::vector<Message> replies;
    MessageDispatch dispatch(
        MessageDispatch::Parts{stats, clock, clientId, runtime, shares, noListener, catcher,
                               monitor, events, [] { return LocalAddresses{}; },
                               [&](const GiveRequestRecord& record) { gives.push_back(record); },
                               [&](const Message& reply) { replies.push_back(reply); }});
    PeerNetwork network(
        [&](const Message& message, PeerNetwork& net, BufferedSocket& socket) {
            dispatch.handleMessage(message, net, socket);
        },
        stats, clock, random);
    // The link takes over the socket, so from here on it is reached through the link, while
    // fed.peer stays as the end the answers are read from.
    fuzz::FedConnection fed;
    network.addLink(std::make_unique<PeerLink>(std::move(fed.socket), stats, clock));
    PeerLink& link = network.link(0);
    BufferedSocket& socket = *link.socket();
    if (pingChoice < 4) stats.pingId = idNumber(pingChoice);

    // The plain reading's state.
    std::vector<Expected> due;
    std::set<uint32_t> answered;
    std::vector<std::string> caught = {"1.2.3.4:6346"};
    int32_t pingedHosts = 0;
    uint32_t pingedFiles = 0;  // wraps, as the figure does
    int32_t searches = 0;
    std::vector<std::string> shown;  // the monitor, newest first
    size_t givesDue = 0;
    size_t repliesDue = 0;

    for (int n = 0; n < 12 && provider.remaining_bytes() > 0; ++n) {
        static constexpr uint8_t kKinds[] = {kPing, kPingReply, kSearchRequest, kSearchReply,
                                             kGiveRequest};
        const uint8_t kind = provider.ConsumeIntegral<uint8_t>();
        Message message;
        // Kinds below 200 spread evenly over the five messages, so 7 gives kSearchRequest (7 % 5 =
        // 2); from 200 up the byte itself is the code, which reaches the default case when it
        // names no message.
        message.function = kind < 200 ? kKinds[kind % 5] : kind;
        message.id = idNumber(provider.ConsumeIntegralInRange<uint8_t>(0, 5));
        message.ttl = provider.ConsumeIntegral<uint8_t>();
        message.hops = provider.ConsumeIntegral<uint8_t>();
        const std::vector<uint8_t> bytes =
            provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, 300));
        // With no bytes, a further choice decides between an empty payload and none at all. Both
        // have length 0, but the handlers must also cope with the null pointer.
        if (!bytes.empty() || provider.ConsumeBool()) {
            message.payload = std::make_shared<Payload>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), message.payload->data());
        }
        message.payloadLength = message.payload ? message.payload->length() : 0;

        // As the router does for a request it has not seen: its path back is this link.
        link.recordRoute(message.id);
        // The handler is called directly rather than through the network. Its effects on the
        // tables and figures are compared with the model, while its answers stay on the link until
        // the run is over.
        dispatch.handleMessage(message, network, socket);

        switch (message.function) {
            case kPing:
                due.push_back({Expected::Kind::PingReply, message.id, {}});
                break;
            case kPingReply: {
                if (stats.pingId.isZero() || !(message.id == stats.pingId)) break;
                const PingReplyRecord record =
                    message.payload ? decodePingReply(*message.payload) : PingReplyRecord{};
                // The address is used up before port and filter are looked at. If a host first
                // replies with port 0 it is counted but not caught, and a second reply with a good
                // port is then ignored altogether.
                if (!answered.insert(record.address).second) break;
                ++pingedHosts;
                pingedFiles += record.sharedFiles;
                if (record.port == 0 || record.address == 0) break;
                const std::string text =
                    net::formatDottedAddress(record.address) + ":" + std::to_string(record.port);
                // The empty LocalAddresses must match what the dispatcher's own callback returns,
                // or model and handler would filter differently.
                if (!isReachableAddress(text, LocalAddresses{})) break;
                bool known = false;
                for (const std::string& row : caught)
                    known = known || equalsIgnoringCase(row, text);
                // New hosts go in front, because the catcher's rows are compared one by one in
                // this order.
                if (!known) caught.insert(caught.begin(), text);
                break;
            }
            case kSearchRequest: {
                const SearchRequestRecord record =
                    message.payload ? decodeSearchRequest(*message.payload) : SearchRequestRecord{};
                // The monitor comes before the speed test, so a search this node is too slow to
                // answer is still shown. With a count of 2, a third text pushes out the oldest; a
                // count of 0 or less shows nothing.
                if (runtime.searchMonitor && runtime.searchMonitorCount > 0 &&
                    !record.text.empty()) {
                    shown.insert(shown.begin(), record.text);
                    if (shown.size() > static_cast<size_t>(runtime.searchMonitorCount)) {
                        shown.resize(static_cast<size_t>(runtime.searchMonitorCount));
                    }
                }
                if (record.minSpeed > runtime.connectionSpeed || record.text.empty()) break;
                // Counted before matching, so a search without hits still raises the figure.
                ++searches;
                // The matching is the program's own function, so this tests that the handler
                // passes on the right text and limit, not the matching rules themselves.
                if (!findMatches(shares, record.text, runtime.resultsLimit).empty()) {
                    due.push_back({Expected::Kind::SearchReply, message.id, record.text});
                }
                break;
            }
            case kGiveRequest:
                if (message.payload) {
                    // The size is checked before back() is used, which is undefined on an empty
                    // vector. A request without a payload hands nothing on, and the check after
                    // the switch holds it to that.
                    FUZZ_CHECK(gives.size() == givesDue + 1);
                    const GiveRequestRecord want = decodeGiveRequest(*message.payload);
                    FUZZ_CHECK(gives.back().clientId == want.clientId);
                    FUZZ_CHECK(gives.back().fileIndex == want.fileIndex);
                    FUZZ_CHECK(gives.back().address == want.address);
                    FUZZ_CHECK(gives.back().port == want.port);
                    ++givesDue;
                }
                break;
            case kSearchReply:
                FUZZ_CHECK(replies.size() == repliesDue + 1);
                FUZZ_CHECK(replies.back().id == message.id);
                // This compares the shared pointers, so the very same payload object must be
                // handed on, or null when there was none.
                FUZZ_CHECK(replies.back().payload == message.payload);
                ++repliesDue;
                break;
            default:
                break;
        }
        // Run after every kind of message, so a Ping or an unknown code that wrongly hands
        // something on is caught at once.
        FUZZ_CHECK(gives.size() == givesDue);
        FUZZ_CHECK(replies.size() == repliesDue);
    }

    FUZZ_CHECK(stats.pingedHosts == pingedHosts);
    // Compared as unsigned, since the sum of the announced file counts may pass 2^31 and wrap.
    FUZZ_CHECK(static_cast<uint32_t>(stats.pingedFiles) == pingedFiles);
    FUZZ_CHECK(stats.searches == searches);
    FUZZ_CHECK(catcher.hostCount() == static_cast<int>(caught.size()));
    for (size_t row = 0; row < caught.size(); ++row) {
        FUZZ_CHECK(catcherRows.cell(static_cast<int>(row), 0) == caught[row]);
    }
    FUZZ_CHECK(monitor.rowCount() == static_cast<int>(shown.size()));
    for (size_t row = 0; row < shown.size(); ++row) {
        FUZZ_CHECK(monitor.cell(static_cast<int>(row), 0) == shown[row]);
    }

    // The answers, back along the link, in the order they were due.
    const uint32_t ownAddress = runtime.hasForcedAddress() ? runtime.forcedAddress : 0;
    const std::vector<Message> sent = readBack(link, fed.peer);
    // Must hold before the loop, which uses the same index for both lists.
    FUZZ_CHECK(sent.size() == due.size());
    for (size_t i = 0; i < due.size(); ++i) {
        const Message& got = sent[i];
        FUZZ_CHECK(got.id == due[i].id);
        // An answer starts out afresh, whatever TTL and hops its request carried.
        FUZZ_CHECK(got.ttl == PeerNetwork::kMaxTtl && got.hops == 0);
        if (due[i].kind == Expected::Kind::PingReply) {
            FUZZ_CHECK(got.function == kPingReply);
            FUZZ_CHECK(got.payloadLength == PingReplyRecord::kSize);
            const PingReplyRecord record = decodePingReply(*got.payload);
            FUZZ_CHECK(record.port == 0);
            FUZZ_CHECK(record.address == ownAddress);
            FUZZ_CHECK(record.sharedFiles == 4);
            // Each file is rounded down by itself: 4 + 1 + 0 + 2929 = 2934. Dividing the summed
            // sizes once would give 2935.
            FUZZ_CHECK(record.sharedKilobytes == 5000 / 1024 + 1024 / 1024 + 3000000 / 1024);
            continue;
        }
        FUZZ_CHECK(got.function == kSearchReply);
        SearchReplyRecord record;
        decodeSearchReply(*got.payload, record);
        FUZZ_CHECK(record.clientId == clientId);
        FUZZ_CHECK(record.address == ownAddress);
        FUZZ_CHECK(record.port == 0);
        FUZZ_CHECK(record.speed == runtime.connectionSpeed);
        // Neither the shares nor the limit change after the run, so this repeats the result the
        // handler should have had.
        const std::vector<int32_t> want =
            findMatches(shares, due[i].searchText, runtime.resultsLimit);
        FUZZ_CHECK(record.hits.count() == static_cast<int>(want.size()));
        if (runtime.resultsLimit > 0) {
            FUZZ_CHECK(record.hits.count() <= runtime.resultsLimit);
        }
        for (int h = 0; h < record.hits.count(); ++h) {
            const Hit& hit = record.hits.entries[static_cast<size_t>(h)];
            // A match is an index into the share's file list, and that same number is what a hit
            // carries as its fileIndex.
            const SharedFile& file =
                shares.files()[static_cast<size_t>(want[static_cast<size_t>(h)])];
            FUZZ_CHECK(hit.fileIndex == want[static_cast<size_t>(h)]);
            FUZZ_CHECK(hit.fileSize == file.size);
            // Only the file name goes out, without the directories of its path.
            FUZZ_CHECK(hit.name == fileNameOf(file.path));
        }
    }
    // No run of well-framed messages, whatever their contents, may cost the peer its link.
    FUZZ_CHECK(!link.isBroken());
    return 0;
}
