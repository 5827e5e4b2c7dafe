/*
 * Checks the ping counters and the status report printed from them. A test resets the ping at the
 * tick of a clock it moves by hand, records replies at later ticks, then reads the counters or the
 * report's last line. Reply ticks are computed, so nothing waits for real time.
 */
#include "core/net_stats.h"

#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"

namespace skarvion {
namespace {

std::string lastLine(const std::string& report) {
    return report.substr(report.rfind('\n') + 1);
}

class NetStatsTest : public ::testing::Test {
protected:
    void startPing() { stats.resetPing(clock.tickCount()); }
    // The clock itself stays put, so several replies in a row are all measured from the same ping
    // start.
    void replyAfter(uint32_t ms, uint32_t files = 0, uint32_t kilobytes = 0) {
        stats.recordPingReply(clock.tickCount() + ms, files, kilobytes);
    }
    std::string report() const { return formatStatusReport(stats, StatusCounts{}); }

    ManualClock clock{5000};
    NetStats stats;
};

TEST_F(NetStatsTest, WholeReportInOrder) {
    stats.totalUploads = 4;
    stats.totalDownloads = 5;
    stats.searches = 6;
    stats.messages = 7;
    stats.dropped = 8;
    startPing();
    replyAfter(120, 10, 2048);
    replyAfter(80, 5, 1000);
    const std::string expected =
        "right now:\r\n netcon: 1\r\n uploads: 2\r\n downloads: 3\r\ntotal:\r\n uploads: 4\r\n"
        " downloads: 5\r\n searches: 6\r\n messages: 7\r\n dropped: 8\r\n route err: 9\r\n"
        " pinged hosts: 2\r\n pinged files: 15\r\n  (2MB)\r\n 100ms 80ms 120ms";
    EXPECT_EQ(formatStatusReport(stats, StatusCounts{1, 2, 3, 9}), expected);
}

TEST_F(NetStatsTest, FreshPingShowsZeroTimes) {
    EXPECT_EQ(lastLine(report()), " 0ms 0ms 0ms");
    startPing();
    replyAfter(300);
    clock.advance(1000);
    startPing();
    EXPECT_EQ(stats.pingTimeMin, 10000);
    EXPECT_EQ(stats.pingStart, 6000u);
    // No reply has come since the reset, so the report gives 0 instead of the starting minimum of
    // 10000.
    EXPECT_EQ(lastLine(report()), " 0ms 0ms 0ms");
}

TEST_F(NetStatsTest, AverageMinimumMaximum) {
    startPing();
    for (uint32_t ms : {50u, 70u, 90u}) replyAfter(ms);
    EXPECT_EQ(lastLine(report()), " 70ms 50ms 90ms");
}

TEST_F(NetStatsTest, MegabytesPerReplyRoundDown) {
    startPing();
    replyAfter(1, 0, 1024);
    EXPECT_EQ(stats.pingedMegabytes, 1);
    replyAfter(1, 0, 1023);
    replyAfter(1, 0, 1023);
    // Each reply is divided by 1024 before it is added, so 1023 twice adds 0; summed first, 2046
    // would add 1.
    EXPECT_EQ(stats.pingedMegabytes, 1);
    // Kilobytes are unsigned: the largest count is about four terabytes, not a negative size.
    replyAfter(1, 0, 0xFFFFFFFFu);
    EXPECT_EQ(stats.pingedMegabytes, 1 + 4194303);
}

TEST_F(NetStatsTest, SlowRepliesNeverLowerTheMinimumBelowItsStart) {
    startPing();
    replyAfter(10000);
    replyAfter(25000);
    EXPECT_EQ(lastLine(report()), " 17500ms 10000ms 25000ms");
}

TEST_F(NetStatsTest, PingTimeSpansTheTickWrap) {
    // This is 16 ticks before the wrap, so the reply's tick is 24 and unsigned subtraction gives
    // 40.
    clock.setTick(0xFFFFFFF0u);
    startPing();
    replyAfter(40);
    EXPECT_EQ(stats.pingTimeMax, 40);
    EXPECT_EQ(stats.pingTimeMin, 40);
}

}  // namespace
}  // namespace skarvion
