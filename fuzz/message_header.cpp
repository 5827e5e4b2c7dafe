// The 23-byte header in front of every message a peer sends: decoding must read each field
// from its own offset, and encoding the result must give back exactly the bytes received,
// or a forwarded message would reach the next peer altered.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "overlay/message.h"

using skarvion::MessageHeader;
using skarvion::fuzz::le32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < MessageHeader::kSize) return 0;
    MessageHeader::Bytes bytes;
    std::copy_n(data, MessageHeader::kSize, bytes.begin());

    const MessageHeader header = MessageHeader::decode(bytes);
    FUZZ_CHECK(std::equal(header.id.bytes.begin(), header.id.bytes.end(), data));
    FUZZ_CHECK(header.function == data[16]);
    FUZZ_CHECK(header.ttl == data[17]);
    FUZZ_CHECK(header.hops == data[18]);
    FUZZ_CHECK(static_cast<uint32_t>(header.payloadLength) == le32(data + 19));
    FUZZ_CHECK(header.encode() == bytes);
    return 0;
}
