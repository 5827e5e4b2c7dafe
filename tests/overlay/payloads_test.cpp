/*
 * Checks how ping replies, give requests, search requests and search replies become wire bytes and
 * are read back. Encoders are compared with bytes written out by hand, and decoders also get
 * payloads that are cut short, overlong or badly terminated. A search reply is decoded into a
 * record the caller passes in, so its tests also look at what stays behind there. A last pass runs
 * the four decoders over prefixes and random bytes.
 */
#include "overlay/payloads.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "overlay/wire_fixtures.h"

namespace skarvion {
namespace {

using test::append;
using test::appendLE32;
using test::appendText;
using test::ipv4;
using test::payloadOf;

std::vector<uint8_t> bytesOf(const PayloadPtr& payload) {
    return payload ? payload->bytes : std::vector<uint8_t>{};
}

TEST(PingReplyPayload, EncodesPortLowByteFirstAndAddressInDottedOrder) {
    PingReplyRecord record{6346, ipv4(10, 1, 2, 3), 0x11223344, 0xA0B0C0D0};
    // 6346 is 0x18CA, so the port goes out as CA 18, and both counts also go low byte first; only
    // the address keeps its written order.
    std::vector<uint8_t> expected = {0xCA, 0x18, 0x0A, 0x01, 0x02, 0x03, 0x44,
                                     0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(bytesOf(encodePingReply(record)), expected);
}

TEST(PingReplyPayload, DecodesOnlyFromFourteenBytesOn) {
    PingReplyRecord record{6346, ipv4(10, 1, 2, 3), 12, 4096};
    std::vector<uint8_t> wire = bytesOf(encodePingReply(record));

    // Thirteen bytes are one short of 2 + 4 + 4 + 4, and the decoder gives no partial record: even
    // the port, whose bytes are present, reads as 0.
    std::vector<uint8_t> shortWire(wire.begin(), wire.end() - 1);
    PingReplyRecord none = decodePingReply(payloadOf(shortWire));
    EXPECT_EQ(none.port, 0);
    EXPECT_EQ(none.address, 0u);
    EXPECT_EQ(none.sharedFiles, 0u);
    EXPECT_EQ(none.sharedKilobytes, 0u);

    std::vector<uint8_t> longWire = wire;
    longWire.resize(20, 0xEE);
    PingReplyRecord got = decodePingReply(payloadOf(longWire));
    EXPECT_EQ(got.port, 6346);
    EXPECT_EQ(got.address, ipv4(10, 1, 2, 3));
    EXPECT_EQ(got.sharedFiles, 12u);
    EXPECT_EQ(got.sharedKilobytes, 4096u);
}

TEST(GiveRequestPayload, EncodesTwentySixBytesAndNeedsAllOfThem) {
    GiveRequestRecord record;
    for (int i = 0; i < 16; ++i)
        record.clientId.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0xF0 + i);
    // A negative index shows that all 32 bits travel: -2 goes out as FE FF FF FF and must come
    // back signed.
    record.fileIndex = -2;
    record.address = ipv4(192, 168, 7, 9);
    record.port = 0x1234;

    std::vector<uint8_t> wire = bytesOf(encodeGiveRequest(record));
    std::vector<uint8_t> expected(record.clientId.bytes.begin(), record.clientId.bytes.end());
    append(expected, {0xFE, 0xFF, 0xFF, 0xFF, 192, 168, 7, 9, 0x34, 0x12});
    EXPECT_EQ(wire, expected);

    GiveRequestRecord back = decodeGiveRequest(payloadOf(wire));
    EXPECT_EQ(back.clientId, record.clientId);
    EXPECT_EQ(back.fileIndex, -2);
    EXPECT_EQ(back.address, record.address);
    EXPECT_EQ(back.port, 0x1234);

    wire.pop_back();
    GiveRequestRecord none = decodeGiveRequest(payloadOf(wire));
    EXPECT_EQ(none.clientId, MessageId{});
    EXPECT_EQ(none.fileIndex, 0);
    EXPECT_EQ(none.address, 0u);
    EXPECT_EQ(none.port, 0);
}

struct SearchRequestCase {
    const char* name;
    std::vector<uint8_t> wire;
    int32_t minSpeed;
    std::string text;
};

std::vector<uint8_t> searchWire(uint8_t lo, uint8_t hi, const std::string& text, bool nul) {
    std::vector<uint8_t> wire = {lo, hi};
    appendText(wire, text, nul);
    return wire;
}

TEST(SearchRequestPayload, DecodesTextOnlyWhenItsNulIsWithinReach) {
    // The speed is read on its own: it survives an unusable text but needs both its bytes, so a
    // single byte gives 0. FF FF must come out as 65535, not -1. With 256 characters the text
    // comes back empty rather than cut.
    std::vector<SearchRequestCase> cases = {
        {"empty payload", {}, 0, ""},
        {"one byte", {0x05}, 0, ""},
        {"speed only", {0x34, 0x12}, 0x1234, ""},
        {"terminated", searchWire(0xFF, 0xFF, "mp3 live", true), 0xFFFF, "mp3 live"},
        {"runs to the end", searchWire(1, 0, "abc", false), 1, ""},
        {"255 characters", searchWire(2, 0, std::string(255, 'x'), true), 2, std::string(255, 'x')},
        {"256 characters", searchWire(2, 0, std::string(256, 'x'), true), 2, ""},
        {"stops at first NUL", searchWire(0, 1, std::string("ab\0cd", 5), true), 256, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchRequestRecord record = decodeSearchRequest(payloadOf(c.wire));
        EXPECT_EQ(record.minSpeed, c.minSpeed);
        EXPECT_EQ(record.text, c.text);
    }
}

TEST(SearchRequestPayload, EncoderRefusesShortTextsAndWritesSpeedTextNul) {
    EXPECT_EQ(encodeSearchRequest({0, ""}), nullptr);
    EXPECT_EQ(encodeSearchRequest({0, "a"}), nullptr);
    EXPECT_EQ(bytesOf(encodeSearchRequest({0x0102, "ab"})),
              (std::vector<uint8_t>{0x02, 0x01, 'a', 'b', 0}));
}

TEST(SearchRequestPayload, EncoderSendsNoMoreThanAReceiverAccepts) {
    PayloadPtr longText = encodeSearchRequest({0, std::string(300, 'q')});
    ASSERT_NE(longText, nullptr);
    // Two speed bytes, 255 characters and the NUL make 258. The other 45 characters are cut off,
    // since with 256 the decoder would return no text at all.
    EXPECT_EQ(longText->length(), 255 + 3);
    EXPECT_EQ(decodeSearchRequest(*longText).text, std::string(255, 'q'));

    // An embedded NUL would end the text for every receiver: so "a\0bc" is a one-character
    // search, and refused.
    EXPECT_EQ(encodeSearchRequest({0, std::string("a\0bc", 4)}), nullptr);
}

// Hit i is named after its index and has size 1000 + i, so a test can tell which hits survived:
// hit 254 has size 1254.
SearchReplyRecord replyWith(int hits) {
    SearchReplyRecord record;
    record.port = 6346;
    record.address = ipv4(10, 1, 2, 3);
    record.speed = 56;
    for (int i = 0; i < 16; ++i)
        record.clientId.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0xC0 + i);
    for (int i = 0; i < hits; ++i)
        addHit(record.hits, i, "file" + std::to_string(i) + ".txt", "", 1000u + i);
    return record;
}

TEST(SearchReplyPayload, EncodesHeadHitsAndClientIdByteForByte) {
    SearchReplyRecord record = replyWith(0);
    // No two bytes of index and size are alike, so a swapped order would show. The hit takes 4 + 4
    // bytes, "ab" with its NUL, and a lone NUL for the empty extra.
    addHit(record.hits, 0x01020304, "ab", "", 0x0A0B0C0D);
    std::vector<uint8_t> expected = {1,    0xCA, 0x18, 10,   1,    2,    3,    56,  0,   0, 0, 0x04,
                                     0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 'a', 'b', 0, 0};
    expected.insert(expected.end(), record.clientId.bytes.begin(), record.clientId.bytes.end());
    EXPECT_EQ(bytesOf(encodeSearchReply(record)), expected);
}

TEST(SearchReplyPayload, EncoderRefusesNoHitsAndCutsTheRecordTo255) {
    SearchReplyRecord empty = replyWith(0);
    EXPECT_EQ(encodeSearchReply(empty), nullptr);

    SearchReplyRecord record = replyWith(300);
    PayloadPtr payload = encodeSearchReply(record);
    ASSERT_NE(payload, nullptr);
    // The encoder shortens the caller's own record to what was sent, so a caller that still needs
    // all 300 hits must keep them elsewhere.
    EXPECT_EQ(record.hits.count(), 255);
    EXPECT_EQ(payload->bytes[0], 255);

    SearchReplyRecord back;
    decodeSearchReply(*payload, back);
    ASSERT_EQ(back.hits.count(), 255);
    EXPECT_EQ(back.hits.entries[254].name, "file254.txt");
    EXPECT_EQ(back.hits.entries[254].fileSize, 1254u);
    EXPECT_EQ(back.clientId, record.clientId);
    EXPECT_EQ(back.port, 6346);
    EXPECT_EQ(back.address, record.address);
    EXPECT_EQ(back.speed, 56);
}

TEST(SearchReplyPayload, RoundTripsLongestTextsAndExtras) {
    SearchReplyRecord record = replyWith(0);
    addHit(record.hits, -1, std::string(255, 'n'), std::string(255, 'e'), 0xFFFFFFFF);
    addHit(record.hits, 7, "x", "meta", 0);
    PayloadPtr payload = encodeSearchReply(record);
    ASSERT_NE(payload, nullptr);
    // Each hit costs 10 bytes beyond its texts: index 4, size 4 and two NULs. So 11 + 520 + 15 +
    // 16 = 562.
    EXPECT_EQ(payload->length(), 11 + (10 + 255 + 255) + (10 + 1 + 4) + 16);

    SearchReplyRecord back;
    decodeSearchReply(*payload, back);
    ASSERT_EQ(back.hits.count(), 2);
    EXPECT_EQ(back.hits.entries[0].fileIndex, -1);
    EXPECT_EQ(back.hits.entries[0].fileSize, 0xFFFFFFFFu);
    EXPECT_EQ(back.hits.entries[0].name, std::string(255, 'n'));
    EXPECT_EQ(back.hits.entries[0].extra, std::string(255, 'e'));
    EXPECT_EQ(back.hits.entries[1].extra, "meta");
    EXPECT_EQ(back.clientId, record.clientId);
}

// A SearchReply head announcing `count` hits from 10.1.2.3:6346 at speed 56.
std::vector<uint8_t> replyHead(uint8_t count) {
    return {count, 0xCA, 0x18, 10, 1, 2, 3, 56, 0, 0, 0};
}

// Adds a hit with index 5 and size 500. Without `nameNul` both terminators are left out, so
// whatever is appended next reads as more of the name.
void appendHit(std::vector<uint8_t>& wire, const std::string& name, bool nameNul = true) {
    appendLE32(wire, 5);
    appendLE32(wire, 500);
    appendText(wire, name, nameNul);
    if (nameNul) wire.push_back(0);
}

// One payload and what must be left after decoding it: the number of hits, and whether the client
// id was replaced or kept as the caller set it.
struct ReplyDecodeCase {
    const char* name;
    std::vector<uint8_t> wire;
    int hits;
    bool clientIdRead;
};

TEST(SearchReplyPayload, MalformedHitsDropEveryHitAndTheClientId) {
    const std::vector<uint8_t> trailer(16, 0x77);
    auto with = [&](std::vector<uint8_t> wire, bool addTrailer) {
        if (addTrailer) wire.insert(wire.end(), trailer.begin(), trailer.end());
        return wire;
    };
    // The first hit is whole, but the second's name runs on through the trailer, which has no zero
    // byte, to the payload's end. The good first hit is lost with it.
    std::vector<uint8_t> threeSecondBad = replyHead(3);
    appendHit(threeSecondBad, "one");
    appendHit(threeSecondBad, "two-without-end", false);

    std::vector<uint8_t> cutInIndex = replyHead(1);
    append(cutInIndex, {1, 2, 3, 4, 5, 6, 7});

    std::vector<uint8_t> name255 = replyHead(1);
    appendHit(name255, std::string(255, 'a'));
    std::vector<uint8_t> name256 = replyHead(1);
    appendHit(name256, std::string(256, 'a'));

    std::vector<uint8_t> exact = replyHead(2);
    appendHit(exact, "one");
    appendHit(exact, "two");
    // A wrong number of bytes after good hits leaves the hits intact. Fifteen are too few for an
    // id; of seventeen, the first sixteen are the id, and the 0x99 behind them is ignored.
    std::vector<uint8_t> fifteenMore = with(exact, false);
    fifteenMore.insert(fifteenMore.end(), 15, 0x77);
    std::vector<uint8_t> seventeenMore = with(exact, true);
    seventeenMore.push_back(0x99);

    // The name is terminated, but the payload ends before the NUL that even an empty extra needs.
    std::vector<uint8_t> extraMissing = replyHead(1);
    appendLE32(extraMissing, 1);
    appendLE32(extraMissing, 2);
    appendText(extraMissing, "name");

    std::vector<ReplyDecodeCase> cases = {
        {"shorter than the head", {3, 0xCA, 0x18, 10, 1, 2, 3, 56, 0, 0}, 0, false},
        {"second of three hits without NUL", with(threeSecondBad, true), 0, false},
        {"hit cut inside its numbers", cutInIndex, 0, false},
        {"count above the hits present", with(exact, false), 0, false},
        {"255-character name", with(name255, true), 1, true},
        {"256-character name", with(name256, true), 0, false},
        {"extra without NUL", extraMissing, 0, false},
        {"hits end at the payload end", exact, 2, false},
        {"15 bytes after the hits", fifteenMore, 2, false},
        {"17 bytes after the hits", seventeenMore, 2, true},
        {"no hits, client id only", with(replyHead(0), true), 0, true},
    };
    // Picks its case by position, so inserting or reordering cases before it would alter the wrong
    // one. It changes that case's own copy; the others built from `exact` still say 2.
    cases[3].wire[0] = 3;  // says 3, carries 2

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchReplyRecord record;
        // The record starts with an id and a hit of its own: the stale hit must go even where
        // decoding fails, while the id stays unless a new one was read.
        record.clientId = test::idOf(0x42, 0x42);
        addHit(record.hits, 1, "stale", "", 1);
        decodeSearchReply(payloadOf(c.wire), record);
        EXPECT_EQ(record.hits.count(), c.hits);
        EXPECT_EQ(record.clientId,
                  c.clientIdRead ? test::idOf(0x77, 0x77) : test::idOf(0x42, 0x42));
        // The head takes 1 + 2 + 4 + 4 = 11 bytes, and its fields are filled in even when the hits
        // behind it are dropped.
        if (c.wire.size() >= 11) {
            EXPECT_EQ(record.port, 6346);
            EXPECT_EQ(record.address, ipv4(10, 1, 2, 3));
            EXPECT_EQ(record.speed, 56);
        } else {
            EXPECT_EQ(record.port, 0);
            EXPECT_EQ(record.address, 0u);
        }
    }
}

// Decoders face whatever a peer sends. Every prefix of real payloads and a run of random bytes
// must decode without reading past the end (the sanitizer build turns any overread into a
// failure).
TEST(PayloadDecoders, AreSafeOnEveryPrefixAndOnNoise) {
    SearchReplyRecord reply = replyWith(3);
    std::vector<std::vector<uint8_t>> sources = {
        bytesOf(encodeSearchReply(reply)),
        bytesOf(encodeSearchRequest({3, "some words"})),
        bytesOf(encodePingReply({1, 2, 3, 4})),
        bytesOf(encodeGiveRequest({})),
    };
    std::mt19937 noise(7);
    for (int n = 0; n < 200; ++n) {
        std::vector<uint8_t> wire(static_cast<size_t>(noise() % 600));
        // At least one byte in four or so is zero, so texts often find a terminator and decoding
        // gets past the first one.
        for (auto& b : wire) b = static_cast<uint8_t>(noise() % 4 == 0 ? 0 : noise());
        sources.push_back(wire);
    }
    for (const auto& source : sources) {
        for (size_t cut = 0; cut <= source.size(); ++cut) {
            // A payload exactly as long as the prefix, so any overread leaves the buffer.
            Payload payload;
            payload.bytes.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(cut));
            payload.bytes.shrink_to_fit();
            decodePingReply(payload);
            decodeGiveRequest(payload);
            SearchRequestRecord request = decodeSearchRequest(payload);
            EXPECT_LE(request.text.size(), 255u);
            SearchReplyRecord record;
            decodeSearchReply(payload, record);
            EXPECT_LE(record.hits.count(), 255);
        }
    }
}

}  // namespace
}  // namespace skarvion
