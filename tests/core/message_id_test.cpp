/*
 * Checks the text form of message identifiers and the making of new ones. Fixed values pin down
 * the digit order and what the parser refuses; random ones then go to text and back, which would
 * not reveal an order that is wrong in both directions. A parse result of 0 means success and 1 a
 * refusal.
 */
#include "core/message_id.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/random.h"

namespace skarvion {
namespace {

TEST(MessageIdText, StoredByteOrderHighDigitFirst) {
    MessageId id;
    id.bytes[0] = 0x0A;
    id.bytes[1] = 0xFF;
    EXPECT_EQ(idToHex(id), "0AFF" + std::string(28, '0'));
    // Words are read low byte first: 0x0A and then 0xFF give 0xFF0A, though the text shows 0AFF.
    EXPECT_EQ(id.word(0), 0xFF0Au);
    // Word 3 covers bytes 12 to 15, hence the digits from position 24.
    id.setWord(3, 0x04030201u);
    EXPECT_EQ(idToHex(id).substr(24), "01020304");
}

TEST(MessageIdText, ParsingAcceptsOnlyThirtyTwoUpperCaseDigits) {
    const std::string valid = "0123456789ABCDEF0123456789ABCDEF";
    std::string lowered = valid;
    lowered[12] = 'c';
    struct Case {
        const char* name;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"32 digits", valid, 0},
        {"40 characters", valid + "junk!{}-", 0},
        {"32 zeros", std::string(32, '0'), 0},
        {"a lower-case digit", lowered, 1},
        {"31 characters", valid.substr(0, 31), 1},
        {"empty", "", 1},
        {"braces", "{" + valid.substr(0, 31), 1},
        {"a dash", valid.substr(0, 8) + "-" + valid.substr(9), 1},
        {"a blank", " " + valid, 1},
        {"a NUL inside", valid.substr(0, 10) + std::string(1, '\0') + valid.substr(11), 1},
        {"a letter past F", valid.substr(0, 31) + "G", 1},
    };
    for (const Case& c : cases) {
        MessageId id;
        EXPECT_EQ(idFromHex(c.text, id), c.expected) << c.name;
        if (c.expected == 0) {
            // Text after the 32nd character is ignored, so only the first 32 can come back.
            EXPECT_EQ(idToHex(id), c.text.substr(0, 32)) << c.name;
        }
    }
}

TEST(MessageIdText, RoundTripsAnyIdentifier) {
    Random random;
    for (int i = 0; i < 50; ++i) {
        MessageId id;
        newMessageId(id, random);
        MessageId back;
        ASSERT_EQ(idFromHex(idToHex(id), back), 0);
        EXPECT_EQ(back, id);
    }
    MessageId all;
    all.bytes.fill(0xFF);
    MessageId back;
    ASSERT_EQ(idFromHex(idToHex(all), back), 0);
    EXPECT_EQ(back, all);
}

TEST(MessageIdGeneration, NeverZeroAndUnique) {
    Random random;
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        MessageId id;
        newMessageId(id, random);
        EXPECT_FALSE(id.isZero());
        seen.insert(idToHex(id));
    }
    // A set drops duplicates, so one repeated id would leave 999.
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace skarvion
