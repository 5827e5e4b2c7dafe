#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using test::deliver;
using test::drain;

class BufferedSocketLines : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = std::make_unique<ListenSocket>(test::freeLoopbackPort());
        ASSERT_TRUE(listener_->isListening());
        ASSERT_TRUE(test::connectPair(*listener_, pair_));
    }
    BufferedSocket& client() { return *pair_.client; }

    std::unique_ptr<ListenSocket> listener_;
    test::LoopbackPair pair_;
};

TEST_F(BufferedSocketLines, CountLinesTakesPairsOfDifferentLineEndsAsOne) {
    struct Case {
        const char* bytes;
        int lines;
    };
    const Case cases[] = {
        {"a\r\n\r\n", 1},  // only the first CR counts, though readLine takes two lines
        {"a\n\n", 2},     {"a\n\r", 1}, {"a\r\r", 2}, {"\n", 1}, {"abc", 0}, {"a\nb\r\nc", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        ASSERT_TRUE(deliver(pair_, c.bytes));
        EXPECT_EQ(client().countLines(), c.lines);
        EXPECT_EQ(client().available(), static_cast<int>(std::strlen(c.bytes)));
        drain(client());
    }
}

TEST_F(BufferedSocketLines, ReadLineTakesOneLineAndItsLineEnd) {
    struct Read {
        int result;
        std::string text;
    };
    struct Case {
        std::string bytes;
        int maxLength;
        std::vector<Read> reads;
        std::string left;
    };
    const Case cases[] = {
        {"a\r\n\r\n", 512, {{0, "a"}, {0, ""}}, ""},
        {"a\n\nb", 512, {{0, "a"}, {0, ""}}, "b"},
        {"a\n\rb", 512, {{0, "a"}}, "b"},
        {"a\r\rb", 512, {{0, "a"}, {0, ""}}, "b"},
        // Too long for the buffer: the first maxLength bytes, unterminated, and the rest waits.
        {"abcdef\n", 4, {{1, "abcd"}}, "ef\n"},
        // Exactly room for the text and its NUL.
        {"abc\n", 4, {{0, "abc"}}, ""},
        // No line end at all: the bytes are taken anyway.
        {"abc", 512, {{1, "abc"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " max " + std::to_string(c.maxLength));
        ASSERT_TRUE(deliver(pair_, c.bytes));
        for (const Read& r : c.reads) {
            char buffer[600];
            std::memset(buffer, '#', sizeof buffer);
            ASSERT_EQ(client().readLine(buffer, c.maxLength), r.result);
            if (r.result == 0) {
                EXPECT_STREQ(buffer, r.text.c_str());
            } else {
                EXPECT_EQ(std::string(buffer, r.text.size()), r.text);
                EXPECT_EQ(buffer[r.text.size()], '#') << "an unfinished line is not terminated";
            }
        }
        EXPECT_EQ(drain(client()), c.left);
    }
}

// A CR at the end of one arrival and its LF in the next make the line and then an empty line.
TEST_F(BufferedSocketLines, LineEndSplitAcrossArrivalsGivesAnEmptyLine) {
    char buffer[512];
    ASSERT_TRUE(deliver(pair_, "abc\r"));
    ASSERT_EQ(client().readLine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(client().available(), 0);

    ASSERT_TRUE(deliver(pair_, "\n"));
    ASSERT_EQ(client().readLine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(client().available(), 0);
}

TEST_F(BufferedSocketLines, ByteAtAnswersOnlyForWaitingBytes) {
    // 0xFF must come back as 255, never as the -1 that means "no byte there".
    ASSERT_TRUE(deliver(pair_, "\xffxy"));
    EXPECT_EQ(client().byteAt(0, true), 255);
    EXPECT_EQ(client().byteAt(2, true), -1);
    EXPECT_EQ(client().byteAt(-1, true), -1);
    EXPECT_EQ(client().available(), 2);
    EXPECT_EQ(client().byteAt(1, false), 'y');
    EXPECT_EQ(client().byteAt(0, true), 'x');
    EXPECT_EQ(client().available(), 1);
    EXPECT_EQ(client().byteAt(0, false), 'y');
}

}  // namespace
}  // namespace skarvion
