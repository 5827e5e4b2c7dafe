// SearchReply payloads as any peer may send them: a count byte, a head, that many hits of two
// NUL-ended texts each, and the answering node's identifier. The decoder is compared with a
// plain walk over the same bytes: all hits or none, the identifier only after complete hits,
// nothing read past the payload. A reply that decodes whole must encode back to its bytes,
// since the results pane and the download request rely on the decoded fields being exact.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "overlay/payloads.h"

using namespace skarvion;
using fuzz::le16;
using fuzz::le32;

namespace {

struct ExpectedHit {
    int32_t fileIndex = 0;
    uint32_t fileSize = 0;
    std::string name;
    std::string extra;
};

struct Expected {
    uint32_t address = 0;
    int32_t port = 0;
    int32_t speed = 0;
    std::vector<ExpectedHit> hits;
    bool hasClientId = false;
    size_t end = 0;  // where the bytes after the last hit begin
};

// A text field: its characters when the NUL comes within 256 bytes and inside the payload.
bool text(const uint8_t* data, size_t size, size_t& at, std::string& out) {
    const size_t window = std::min<size_t>(size - at, Hit::kMaxText + 1);
    const uint8_t* nul = std::find(data + at, data + at + window, 0);
    if (nul == data + at + window) return false;
    out.assign(data + at, nul);
    at += out.size() + 1;
    return true;
}

Expected walk(const uint8_t* data, size_t size) {
    Expected expected;
    if (size < SearchReplyRecord::kHeadSize) return expected;
    expected.port = le16(data + 1);
    std::memcpy(&expected.address, data + 3, 4);
    expected.speed = static_cast<int32_t>(le32(data + 7));
    size_t at = SearchReplyRecord::kHeadSize;
    std::vector<ExpectedHit> hits;
    for (int i = 0; i < data[0]; ++i) {
        if (size - at < 8) return expected;
        ExpectedHit hit;
        hit.fileIndex = static_cast<int32_t>(le32(data + at));
        hit.fileSize = le32(data + at + 4);
        at += 8;
        if (!text(data, size, at, hit.name) || !text(data, size, at, hit.extra)) return expected;
        hits.push_back(std::move(hit));
    }
    expected.hits = std::move(hits);
    expected.end = at;
    expected.hasClientId = size - at >= 16;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Payload payload(size);
    std::copy_n(data, size, payload.bytes.begin());

    // A record left over from an earlier reply: everything but the identifier must be
    // replaced, and the identifier kept unless the payload carries one.
    SearchReplyRecord record;
    std::array<uint8_t, 16> previousId;
    previousId.fill(0xA5);
    record.clientId.bytes = previousId;
    record.address = 0x01020304;
    record.port = 77;
    record.speed = -5;
    addHit(record.hits, 9, "stale", "stale", 9);

    decodeSearchReply(payload, record);
    const Expected expected = walk(data, size);

    FUZZ_CHECK(record.address == expected.address);
    FUZZ_CHECK(record.port == expected.port);
    FUZZ_CHECK(record.speed == expected.speed);
    FUZZ_CHECK(record.hits.entries.size() == expected.hits.size());
    for (size_t i = 0; i < expected.hits.size(); ++i) {
        const Hit& hit = record.hits.entries[i];
        FUZZ_CHECK(hit.fileIndex == expected.hits[i].fileIndex);
        FUZZ_CHECK(hit.fileSize == expected.hits[i].fileSize);
        FUZZ_CHECK(hit.name == expected.hits[i].name);
        FUZZ_CHECK(hit.extra == expected.hits[i].extra);
    }
    if (expected.hasClientId) {
        FUZZ_CHECK(std::equal(record.clientId.bytes.begin(), record.clientId.bytes.end(),
                              data + expected.end));
    } else {
        FUZZ_CHECK(record.clientId.bytes == previousId);
    }

    if (record.hits.entries.empty()) return 0;
    const PayloadPtr again = encodeSearchReply(record);
    FUZZ_CHECK(again && static_cast<size_t>(again->length()) == expected.end + 16);
    FUZZ_CHECK(std::equal(again->bytes.begin(), again->bytes.begin() + expected.end, data));
    FUZZ_CHECK(std::equal(record.clientId.bytes.begin(), record.clientId.bytes.end(),
                          again->bytes.begin() + expected.end));
    return 0;
}
