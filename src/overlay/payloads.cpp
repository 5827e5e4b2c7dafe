/*
 * Converts message bodies between records and the bytes that travel on a link. Encoders work out
 * the exact payload size first and then fill it at fixed offsets, with texts passing through
 * wireText and putText. Decoders check the length before they read, and take texts through
 * takeText, which demands a NUL within a limit. Search replies vary in length, so both directions
 * walk through the hits with a moving pointer.
 */
#include "overlay/payloads.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "overlay/wire_bytes.h"

namespace skarvion {

namespace {

// What a NUL-terminated wire text can carry: up to the first NUL, at most 255 characters.
// Anything past that would shift every later field for the receiver.
std::string_view wireText(std::string_view text) {
    // Without a NUL, find answers npos, the largest size_t, so min picks 255; substr stops by
    // itself at the end of a shorter text.
    return text.substr(0, std::min(text.find('\0'), Hit::kMaxText));
}

// Needs text.size() + 1 bytes of room and a text already cut by wireText. The result points just
// past the NUL, where the next field begins.
uint8_t* putText(uint8_t* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out + text.size() + 1;
}

// The text starting at `in` when its NUL lies within the first `limit` bytes.
bool takeText(const uint8_t* in, size_t limit, std::string& text) {
    if (limit == 0) return false;
    const void* nul = std::memchr(in, 0, limit);
    if (!nul) return false;
    // The NUL stays out of the text, so a caller that reads on must step over size() + 1 bytes.
    text.assign(in, static_cast<const uint8_t*>(nul));
    return true;
}

// The longest text field a receiver looks through: 255 characters and the NUL.
constexpr size_t kTextWindow = Hit::kMaxText + 1;

}  // namespace

PayloadPtr encodePingReply(const PingReplyRecord& record) {
    auto payload = std::make_shared<Payload>(PingReplyRecord::kSize);
    uint8_t* out = payload->data();
    wire::putLE16(out, record.port);
    wire::putAddress(out + 2, record.address);
    wire::putLE32(out + 6, record.sharedFiles);
    wire::putLE32(out + 10, record.sharedKilobytes);
    return payload;
}

PingReplyRecord decodePingReply(const Payload& payload) {
    PingReplyRecord record;
    // A short payload gives a record of zeros, never a half-filled one; bytes past the fixed size
    // are ignored.
    if (payload.length() < PingReplyRecord::kSize) return record;
    const uint8_t* in = payload.data();
    record.port = wire::getLE16(in);
    record.address = wire::getAddress(in + 2);
    record.sharedFiles = wire::getLE32(in + 6);
    record.sharedKilobytes = wire::getLE32(in + 10);
    return record;
}

PayloadPtr encodeGiveRequest(const GiveRequestRecord& record) {
    auto payload = std::make_shared<Payload>(GiveRequestRecord::kSize);
    uint8_t* out = payload->data();
    std::memcpy(out, record.clientId.bytes.data(), 16);
    wire::putLE32(out + 16, static_cast<uint32_t>(record.fileIndex));
    wire::putAddress(out + 20, record.address);
    wire::putLE16(out + 24, record.port);
    return payload;
}

GiveRequestRecord decodeGiveRequest(const Payload& payload) {
    GiveRequestRecord record;
    if (payload.length() < GiveRequestRecord::kSize) return record;
    const uint8_t* in = payload.data();
    std::memcpy(record.clientId.bytes.data(), in, 16);
    record.fileIndex = static_cast<int32_t>(wire::getLE32(in + 16));
    record.address = wire::getAddress(in + 20);
    record.port = wire::getLE16(in + 24);
    return record;
}

PayloadPtr encodeSearchRequest(const SearchRequestRecord& record) {
    std::string_view text = wireText(record.text);
    if (text.size() < SearchRequestRecord::kMinText) return nullptr;
    // Two bytes for minSpeed and one for the NUL: the text "abc" makes a payload of 6 bytes.
    auto payload = std::make_shared<Payload>(text.size() + 3);
    uint8_t* out = payload->data();
    wire::putLE16(out, static_cast<uint32_t>(record.minSpeed));
    putText(out + 2, text);
    return payload;
}

SearchRequestRecord decodeSearchRequest(const Payload& payload) {
    SearchRequestRecord record;
    if (payload.length() < 2) return record;
    const uint8_t* in = payload.data();
    record.minSpeed = wire::getLE16(in);
    // The length check above keeps this subtraction from going negative. If no NUL lies within the
    // window, the text stays empty but minSpeed is kept.
    size_t rest = std::min(static_cast<size_t>(payload.length() - 2), kTextWindow);
    takeText(in + 2, rest, record.text);
    return record;
}

PayloadPtr encodeSearchReply(SearchReplyRecord& record) {
    auto& entries = record.hits.entries;
    if (entries.empty()) return nullptr;
    // Must come before the sizing and the count byte: 300 hits would be announced as 44.
    if (entries.size() > SearchReplyRecord::kMaxHits) entries.resize(SearchReplyRecord::kMaxHits);

    size_t length = SearchReplyRecord::kHeadSize + 16;
    // Ten bytes are the index, the size and two NULs, so a hit named "a.txt" with no extra takes
    // 15 and a reply with it alone 42. This sum must match what the loop below writes, or that
    // loop would run past the buffer.
    for (const Hit& hit : entries)
        length += 10 + wireText(hit.name).size() + wireText(hit.extra).size();

    auto payload = std::make_shared<Payload>(length);
    uint8_t* out = payload->data();
    out[0] = static_cast<uint8_t>(entries.size());
    wire::putLE16(out + 1, static_cast<uint32_t>(record.port));
    wire::putAddress(out + 3, record.address);
    wire::putLE32(out + 7, static_cast<uint32_t>(record.speed));
    out += SearchReplyRecord::kHeadSize;
    for (const Hit& hit : entries) {
        wire::putLE32(out, static_cast<uint32_t>(hit.fileIndex));
        wire::putLE32(out + 4, hit.fileSize);
        out = putText(out + 8, wireText(hit.name));
        out = putText(out, wireText(hit.extra));
    }
    std::memcpy(out, record.clientId.bytes.data(), 16);
    return payload;
}

void decodeSearchReply(const Payload& payload, SearchReplyRecord& record) {
    record.address = 0;
    record.port = 0;
    record.speed = 0;
    clearHits(record.hits);
    if (payload.length() < SearchReplyRecord::kHeadSize) return;

    const uint8_t* in = payload.data();
    int count = in[0];
    record.port = wire::getLE16(in + 1);
    record.address = wire::getAddress(in + 3);
    record.speed = static_cast<int32_t>(wire::getLE32(in + 7));

    size_t rest = static_cast<size_t>(payload.length() - SearchReplyRecord::kHeadSize);
    const uint8_t* at = in + SearchReplyRecord::kHeadSize;
    // Hits gather in a local list and reach the record only once every entry has been read, so an
    // early return leaves record.hits empty while address, port and speed stay filled.
    HitList hits;
    // The count comes from one byte, so a false one reserves room for 255 hits at most.
    hits.entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (rest < 8) return;
        Hit hit;
        hit.fileIndex = static_cast<int32_t>(wire::getLE32(at));
        hit.fileSize = wire::getLE32(at + 4);
        at += 8;
        rest -= 8;
        // rest bounds the search to the bytes left; takeText found the NUL inside it, so
        // subtracting size() + 1 cannot wrap below zero.
        if (!takeText(at, std::min(rest, kTextWindow), hit.name)) return;
        at += hit.name.size() + 1;
        rest -= hit.name.size() + 1;
        if (!takeText(at, std::min(rest, kTextWindow), hit.extra)) return;
        at += hit.extra.size() + 1;
        rest -= hit.extra.size() + 1;
        hits.entries.push_back(std::move(hit));
    }
    record.hits = std::move(hits);
    // The identifier is taken right after the last hit, not from the payload's end; with fewer
    // than 16 bytes left, the caller's value stays.
    if (rest >= 16) std::memcpy(record.clientId.bytes.data(), at, 16);
}

}  // namespace skarvion
