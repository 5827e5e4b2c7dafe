// SearchRequest payloads as any peer may send them. The text is taken only when its NUL
// lies inside the payload and within 256 bytes of its start; anything else leaves it empty.
// A text that was taken must survive being encoded again (the node forwards the payload
// unchanged, but its own requests go through the encoder).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "overlay/payloads.h"

using namespace skarvion;
using fuzz::le16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Payload payload(size);
    std::copy_n(data, size, payload.bytes.begin());

    const SearchRequestRecord record = decodeSearchRequest(payload);
    FUZZ_CHECK(record.text.size() <= SearchRequestRecord::kMaxText);
    FUZZ_CHECK(record.text.find('\0') == std::string::npos);
    if (size < 2) {
        FUZZ_CHECK(record.minSpeed == 0 && record.text.empty());
        return 0;
    }
    FUZZ_CHECK(record.minSpeed == le16(data));

    // Where the text's NUL must be for the text to count: among the first 256 bytes after the
    // speed, and inside the payload.
    const size_t window = std::min<size_t>(size - 2, SearchRequestRecord::kMaxText + 1);
    const uint8_t* nul = std::find(data + 2, data + 2 + window, 0);
    const std::string expected =
        nul == data + 2 + window ? std::string() : std::string(data + 2, nul);
    FUZZ_CHECK(record.text == expected);

    const PayloadPtr again = encodeSearchRequest(record);
    if (record.text.size() < SearchRequestRecord::kMinText) {
        FUZZ_CHECK(again == nullptr);
        return 0;
    }
    FUZZ_CHECK(again && static_cast<size_t>(again->length()) == record.text.size() + 3);
    FUZZ_CHECK(std::equal(again->bytes.begin(), again->bytes.end(), data));
    return 0;
}
