// PingReply payloads as any peer may send them: whatever their length, the decoder reads
// the four fields only from a payload long enough for all of them, and then from their
// offsets alone, so that encoding the record again gives back the first 14 bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "overlay/payloads.h"

using namespace skarvion;
using fuzz::le16;
using fuzz::le32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Payload payload(size);
    std::copy_n(data, size, payload.bytes.begin());

    const PingReplyRecord record = decodePingReply(payload);
    if (size < PingReplyRecord::kSize) {
        FUZZ_CHECK(record.port == 0 && record.address == 0);
        FUZZ_CHECK(record.sharedFiles == 0 && record.sharedKilobytes == 0);
        return 0;
    }
    uint32_t address;
    std::memcpy(&address, data + 2, 4);
    FUZZ_CHECK(record.port == le16(data));
    FUZZ_CHECK(record.address == address);
    FUZZ_CHECK(record.sharedFiles == le32(data + 6));
    FUZZ_CHECK(record.sharedKilobytes == le32(data + 10));

    const PayloadPtr again = encodePingReply(record);
    FUZZ_CHECK(again && again->length() == PingReplyRecord::kSize);
    FUZZ_CHECK(std::equal(again->bytes.begin(), again->bytes.end(), data));
    return 0;
}
