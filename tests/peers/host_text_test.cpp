/*
 * Checks how host text is split into a name and a port, and how the port's digits are read,
 * including missing, malformed and oversized numbers.
 */
#include "peers/host_text.h"

#include <gtest/gtest.h>

namespace skarvion {
namespace {

struct HostTextCase {
    const char* text;
    const char* host;
    int port;
    bool hadColon;
};

TEST(HostText, SplitsAtTheFirstColonAndReadsThePortLikeAtoi) {
    // Port 6346 stands in only when there is no colon; after a colon, text without a leading
    // number gives 0. In "a:1:2" the number ends at the second colon, leaving 1.
    const HostTextCase cases[] = {
        {"example.invalid", "example.invalid", 6346, false},
        {"1.2.3.4:40000", "1.2.3.4", 40000, true},
        {"1.2.3.4:abc", "1.2.3.4", 0, true},
        {"1.2.3.4:0", "1.2.3.4", 0, true},
        {"1.2.3.4: 77x", "1.2.3.4", 77, true},
        {"h:-5", "h", -5, true},
        {":6346", "", 6346, true},
        {"a:1:2", "a", 1, true},
        {"", "", 6346, false},
    };
    for (const auto& c : cases) {
        HostText parsed = parseHostText(c.text);
        EXPECT_EQ(parsed.host, c.host) << c.text;
        EXPECT_EQ(parsed.port, c.port) << c.text;
        EXPECT_EQ(parsed.hadColon, c.hadColon) << c.text;
    }
}

TEST(HostText, HugeNumbersDoNotOverflow) {
    // Values beyond the int range stop at its nearest end.
    EXPECT_EQ(leadingInteger("99999999999999999999"), 2147483647);
    EXPECT_EQ(leadingInteger("-99999999999999999999"), -2147483647 - 1);
}

}  // namespace
}  // namespace skarvion
