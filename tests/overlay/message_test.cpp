/*
 * Pins the 23-byte message header to fixed byte positions and reads it back, then checks the rule
 * that tells replies from requests and the payload that a made message carries. No socket is
 * involved; the tests work on values in memory.
 */
#include "overlay/message.h"

#include <gtest/gtest.h>

#include "overlay/wire_fixtures.h"

namespace skarvion {
namespace {

TEST(MessageHeader, LaysOutTwentyThreeBytesWithLengthLowByteFirst) {
    MessageHeader header;
    for (int i = 0; i < 16; ++i)
        header.id.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    header.function = kSearchReply;
    header.ttl = 7;
    header.hops = 200;
    // Four different bytes make the order visible: low byte first gives 04 03 02 01 at offsets 19
    // to 22.
    header.payloadLength = 0x01020304;

    MessageHeader::Bytes bytes = header.encode();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(bytes[16], 0x81);
    EXPECT_EQ(bytes[17], 7);
    EXPECT_EQ(bytes[18], 200);
    EXPECT_EQ(bytes[19], 0x04);
    EXPECT_EQ(bytes[20], 0x03);
    EXPECT_EQ(bytes[21], 0x02);
    EXPECT_EQ(bytes[22], 0x01);

    MessageHeader back = MessageHeader::decode(bytes);
    EXPECT_EQ(back.id, header.id);
    EXPECT_EQ(back.function, kSearchReply);
    EXPECT_EQ(back.ttl, 7);
    EXPECT_EQ(back.hops, 200);
    EXPECT_EQ(back.payloadLength, 0x01020304);
}

TEST(MessageHeader, HighBitOfTheLengthReadsAsNegative) {
    MessageHeader::Bytes bytes{};
    // Offset 22 holds the top byte of the length, so 0x80 there sets the sign bit.
    bytes[22] = 0x80;
    EXPECT_LT(MessageHeader::decode(bytes).payloadLength, 0);
}

TEST(Message, RequestsAndRepliesDifferOnlyInBitZero) {
    EXPECT_FALSE(isReply(kPing));
    EXPECT_TRUE(isReply(kPingReply));
    EXPECT_FALSE(isReply(kGiveRequest));
    EXPECT_FALSE(isReply(kSearchRequest));
    EXPECT_TRUE(isReply(kSearchReply));
    // An odd code counts as a reply even when it is given as a bare number.
    EXPECT_TRUE(isReply(0x43));
}

TEST(Message, MadeMessagesAlwaysCarryAPayloadOfTheAnnouncedLength) {
    Message ping = makeMessage(kPing);
    ASSERT_NE(ping.payload, nullptr);
    EXPECT_EQ(ping.payloadLength, 0);
    Message other = makeMessage(kSearchRequest, std::make_shared<Payload>(9));
    EXPECT_EQ(other.payloadLength, 9);
}

}  // namespace
}  // namespace skarvion
