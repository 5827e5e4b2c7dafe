/*
 * Checks the text parsers that transfers use: location strings, the GIV line and the number at the
 * start of a text. Three tests walk a table of cases, giving each case a fresh output object and
 * checking its fields even when the input is rejected. The round-trip test ties formatting,
 * parsing and key extraction together on one client id.
 */
#include "transfer/location_text.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "transfer/decimal_text.h"
#include "transfer/give_line.h"

namespace skarvion {
namespace {

// Thirty-two digits, upper case on purpose: the same digits in lower case are not accepted as an
// id below.
constexpr const char* kHex = "0123456789ABCDEF0123456789ABCDEF";

TEST(LocationText, Parsing) {
    struct Case {
        std::string text;
        int result;
        const char* host;
        int64_t port;
        int32_t index;
        bool hasClientId;
    };
    const std::string hex = kHex;
    // A missing, short or lower-case id still parses, with hasClientId false, and text after the
    // 32 digits is ignored. The index must fit: 2147483647 passes, 2147483648 and -1 are rejected.
    // Reading stops at the first non-digit, so "12abc" gives 12, and an empty port gives 0.
    const Case cases[] = {
        {"1.2.3.4:6346:17:" + hex, 0, "1.2.3.4", 6346, 17, true},
        {"1.2.3.4:6346:17", 0, "1.2.3.4", 6346, 17, false},
        {"1.2.3.4:6346:17:" + hex + "trailing", 0, "1.2.3.4", 6346, 17, true},
        {"1.2.3.4:6346:17:0123456789abcdef0123456789abcdef", 0, "1.2.3.4", 6346, 17, false},
        {"1.2.3.4:6346:17:0123", 0, "1.2.3.4", 6346, 17, false},
        {"host.example:80:12abc:" + hex, 0, "host.example", 80, 12, true},
        {"::5:" + hex, 0, "", 0, 5, true},
        {"1.2.3.4:6346:2147483647:" + hex, 0, "1.2.3.4", 6346, 2147483647, true},
        {"1.2.3.4:6346:-1:" + hex, 1, "", 0, 0, false},
        {"1.2.3.4:6346:2147483648:" + hex, 1, "", 0, 0, false},
        {"1.2.3.4:6346:99999999999999999999999:" + hex, 1, "", 0, 0, false},
        {"1.2.3.4:6346", 1, "", 0, 0, false},
        {"1.2.3.4", 1, "", 0, 0, false},
        {"", 1, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LocationText location;
        ASSERT_EQ(parseLocation(c.text, location), c.result);
        EXPECT_EQ(location.host, c.host);
        EXPECT_EQ(location.port, c.port);
        EXPECT_EQ(location.fileIndex, c.index);
        EXPECT_EQ(location.hasClientId, c.hasClientId);
    }
}

TEST(LocationText, FormatReadsBack) {
    ClientId id;
    ASSERT_EQ(idFromHex(kHex, id), 0);
    // On a little-endian host the bytes lie in memory as C0 A8 02 04, that is 192, 168, 2, 4.
    const uint32_t address = 0x0402A8C0;  // 192.168.2.4 in network byte order
    const std::string text = formatLocation(address, 65535, 3, id);
    EXPECT_EQ(text, std::string("192.168.2.4:65535:3:") + kHex);
    LocationText location;
    ASSERT_EQ(parseLocation(text, location), 0);
    EXPECT_EQ(location.host, "192.168.2.4");
    EXPECT_EQ(location.port, 65535);
    EXPECT_EQ(location.fileIndex, 3);
    EXPECT_EQ(location.clientId, id);
    // The key drops address and port, leaving the index:id form that a GIV line carries before its
    // slash.
    EXPECT_EQ(giveKeyOf(text), std::string("3:") + kHex);
    EXPECT_EQ(giveKeyOf("1.2.3.4:5"), std::nullopt);
}

TEST(GiveLineText, Parsing) {
    struct Case {
        const char* line;
        int result;
        const char* key;
        const char* fileName;
    };
    // The key ends at the first slash after the colon, so "3/x:ABC/a.mp3" splits before "a.mp3"
    // and later slashes stay in the name. Without a colon or a following slash the line is
    // rejected.
    const Case cases[] = {
        {"GIV 3:ABC/a b.mp3", 0, "3:ABC", "a b.mp3"},
        {"GIV 3:ABC/dir/a.mp3", 0, "3:ABC", "dir/a.mp3"},
        {"GIV 3:ABC/", 0, "3:ABC", ""},
        {"GIV 3/x:ABC/a.mp3", 0, "3/x:ABC", "a.mp3"},
        {"GIV :/", 0, ":", ""},
        {"GIV 3ABC/a.mp3", 1, "", ""},
        {"GIV 3:ABC a.mp3", 1, "", ""},
        {"GIV ", 1, "", ""},
        {"giv 3:ABC/a.mp3", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GiveLine give;
        ASSERT_EQ(parseGiveLine(c.line, give), c.result);
        EXPECT_EQ(give.key, c.key);
        EXPECT_EQ(give.fileName, c.fileName);
    }
}

TEST(DecimalText, ReadsLikeAtoiWithoutOverflow) {
    struct Case {
        const char* text;
        int64_t value;
        size_t end;
    };
    // `end` counts skipped blanks and the sign: three blanks and two digits give 5. Values out of
    // range are held at plus or minus 9223372036854775807, but their digits are still consumed.
    const Case cases[] = {
        {"500", 500, 3},
        {"  \t42abc", 42, 5},
        {"+7", 7, 2},
        {"-12-", -12, 3},
        {"abc", 0, 0},
        {"", 0, 0},
        {"9223372036854775807", 9223372036854775807, 19},
        {"9223372036854775808", 9223372036854775807, 19},
        {"-99999999999999999999", -9223372036854775807, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 99, so a call that leaves `end` unwritten fails.
        size_t end = 99;
        EXPECT_EQ(leadingNumber(c.text, &end), c.value);
        EXPECT_EQ(end, c.end);
    }
}

}  // namespace
}  // namespace skarvion
