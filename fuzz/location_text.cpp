// Location texts as search results carry them from any peer ("address:port:index:identifier"),
// read by the download queue and the give fallback. The reading is compared with the C
// library's strtoll on the same characters (the host is the text before the first ':', the
// port the number after it, the index the number after the second ':', 0 to 2^31-1 or the
// entry is refused, the identifier the 32 upper-case hex digits after the third ':'), and a
// text written by formatLocation must read back as what it was made from.
//
// Input: the first 26 bytes also give an address, port, index and identifier to format; the
// whole input is the text read.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/socket_api.h"
#include "transfer/decimal_text.h"
#include "transfer/location_text.h"

using namespace skarvion;

namespace {

int64_t libraryNumber(std::string_view text) {
    const std::string copy(text);  // strtoll stops at a NUL, and so must the reader
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    return value == LLONG_MIN ? -LLONG_MAX : value;
}

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(leadingNumber(text) == libraryNumber(text));

    LocationText location;
    const int result = parseLocation(text, location);
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        FUZZ_CHECK(result == 1);
    } else {
        const int64_t index = libraryNumber(text.substr(second + 1));
        FUZZ_CHECK(result == (index >= 0 && index <= INT32_MAX ? 0 : 1));
    }
    if (result == 0) {
        FUZZ_CHECK(location.host == text.substr(0, first));
        FUZZ_CHECK(location.port == libraryNumber(text.substr(first + 1)));
        FUZZ_CHECK(location.fileIndex == libraryNumber(text.substr(second + 1)));
        const size_t third = text.find(':', second + 1);
        bool hex = third != std::string_view::npos && size - third - 1 >= 32;
        for (size_t i = 0; hex && i < 32; ++i) hex = isUpperHex(text[third + 1 + i]);
        FUZZ_CHECK(location.hasClientId == hex);
        if (hex) FUZZ_CHECK(idToHex(location.clientId) == text.substr(third + 1, 32));
        FUZZ_CHECK(giveKeyOf(text) == text.substr(second + 1));
    } else {
        FUZZ_CHECK(location.host.empty() && location.fileIndex == 0 && !location.hasClientId);
    }

    if (size >= 26) {
        uint32_t address;
        std::memcpy(&address, data, 4);
        const uint16_t port = fuzz::le16(data + 4);
        const auto index = static_cast<int32_t>(fuzz::le32(data + 6) & 0x7FFFFFFF);
        ClientId id;
        std::memcpy(id.bytes.data(), data + 10, 16);
        const std::string made = formatLocation(address, port, index, id);
        LocationText back;
        FUZZ_CHECK(parseLocation(made, back) == 0);
        FUZZ_CHECK(back.host == net::formatDottedAddress(address));
        FUZZ_CHECK(net::parseDottedAddress(back.host) == address || address == net::kNoAddress);
        FUZZ_CHECK(back.port == port && back.fileIndex == index);
        FUZZ_CHECK(back.hasClientId && back.clientId == id);
    }
    return 0;
}
