// Host texts as they come from the host file, the hosts typed into the network pane and the
// catcher's rows: "host[:port]". The port reading is compared with the C library's strtol on
// the same characters (clamped to 32 bits), the host part must be exactly the text before the
// first ':', a host accepted as a dotted address must print back as itself, and the address
// filter must judge the text by its refused prefixes alone.
//
// Input: the first byte chooses this node's own addresses for the filter; the rest is the text.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/socket_api.h"
#include "overlay/host_catcher.h"
#include "peers/host_text.h"

using namespace skarvion;

namespace {

int libraryInteger(std::string_view text) {
    const std::string copy(text);  // strtol stops at the NUL, and so must the reader
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    FUZZ_CHECK(leadingInteger(text) == libraryInteger(text));

    const HostText parsed = parseHostText(text);
    const size_t colon = text.find(':');
    FUZZ_CHECK(parsed.hadColon == (colon != std::string_view::npos));
    FUZZ_CHECK(parsed.host == text.substr(0, colon));
    if (parsed.hadColon) {
        FUZZ_CHECK(parsed.port == libraryInteger(text.substr(colon + 1)));
    } else {
        FUZZ_CHECK(parsed.port == HostText::kDefaultPort);
    }

    const uint32_t address = net::parseDottedAddress(parsed.host);
    if (address != net::kNoAddress) {
        FUZZ_CHECK(net::formatDottedAddress(address) == parsed.host);
    }

    // This node's own addresses: none, or some in the refused ranges, linked or forced.
    static constexpr uint32_t kOwn[] = {0x0100000Au, 0x0101A8C0u, 0x0100007Fu, 0x04030201u};
    LocalAddresses local;
    for (int i = 0; i < 4; ++i) {
        if (choice & (1 << i)) local.linkAddresses.push_back(kOwn[i]);
    }
    local.forced = (choice & 0x10) != 0;
    local.forcedAddress = (choice & 0x20) != 0 ? kOwn[(choice >> 6) & 3] : net::kNoAddress;

    std::string_view prefix;
    for (std::string_view refused : {"10.", "192.168.", "127."}) {
        if (startsWith(text, refused)) {
            prefix = refused;
            break;
        }
    }
    bool reachable = prefix.empty();
    for (uint32_t own : local.linkAddresses) {
        reachable = reachable || startsWith(net::formatDottedAddress(own), prefix);
    }
    if (local.forced && local.forcedAddress != net::kNoAddress) {
        reachable = reachable || startsWith(net::formatDottedAddress(local.forcedAddress), prefix);
    }
    FUZZ_CHECK(isReachableAddress(text, local) == (reachable ? 1 : 0));
    return 0;
}
