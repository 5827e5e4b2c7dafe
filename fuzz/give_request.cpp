// GiveRequest payloads as any peer may send them: a payload shorter than 26 bytes decodes
// to the all-zero record (the handler then answers nobody), a longer one from its first 26
// bytes only, so that encoding the record again gives those bytes back.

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

    const GiveRequestRecord record = decodeGiveRequest(payload);
    if (size < GiveRequestRecord::kSize) {
        FUZZ_CHECK(record.clientId.isZero());
        FUZZ_CHECK(record.fileIndex == 0 && record.address == 0 && record.port == 0);
        return 0;
    }
    uint32_t address;
    std::memcpy(&address, data + 20, 4);
    FUZZ_CHECK(std::equal(record.clientId.bytes.begin(), record.clientId.bytes.end(), data));
    FUZZ_CHECK(static_cast<uint32_t>(record.fileIndex) == le32(data + 16));
    FUZZ_CHECK(record.address == address);
    FUZZ_CHECK(record.port == le16(data + 24));

    const PayloadPtr again = encodeGiveRequest(record);
    FUZZ_CHECK(again && again->length() == GiveRequestRecord::kSize);
    FUZZ_CHECK(std::equal(again->bytes.begin(), again->bytes.end(), data));
    return 0;
}
