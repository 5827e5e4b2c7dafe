// The waits of hosts whose dial failed, on the manual clock.
#include "peers/dial_retries.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/row_table.h"

namespace skarvion {
namespace {

TEST(DialRetries, EachFailureDoublesTheWaitFromThirtySecondsUpToHalfAnHour) {
    ManualClock clock;
    DialRetries retries(clock);
    // Six doublings of 30 s would give 1,920 s, so the seventh failure is held at 1,800 s, and the
    // eighth shows that the wait stays there.
    const uint32_t expected[] = {30'000,  60'000,  120'000,   240'000,
                                 480'000, 960'000, 1'800'000, 1'800'000};
    for (uint32_t wait : expected) {
        SCOPED_TRACE(wait);
        retries.failed("10.0.0.1:6346");
        EXPECT_EQ(retries.waitOf("10.0.0.1:6346"), wait);
        // The clock stops one millisecond short, then lands exactly on the wait: the host may be
        // dialled at the very tick its wait ends. The next failure follows with no success
        // between, which is what makes the wait double.
        clock.advance(wait - 1);
        EXPECT_FALSE(retries.mayDial("10.0.0.1:6346"));
        clock.advance(1);
        EXPECT_TRUE(retries.mayDial("10.0.0.1:6346"));
    }
    // Another host is not held back, and letter case does not make another host.
    EXPECT_TRUE(retries.mayDial("10.0.0.2:6346"));
    retries.failed("Node.Example:6346");
    EXPECT_FALSE(retries.mayDial("node.example:6346"));
    // An answer starts the host afresh.
    retries.succeeded("10.0.0.1:6346");
    EXPECT_EQ(retries.waitOf("10.0.0.1:6346"), 0u);
    retries.failed("10.0.0.1:6346");
    EXPECT_EQ(retries.waitOf("10.0.0.1:6346"), 30'000u);
}

TEST(DialRetries, WaitsHoldAcrossTheWrapOfTheTickCount) {
    // The count wraps 10,001 ms after this start, so the 30 s wait ends at tick 19,999. That is
    // numerically below the tick of the failure, and comparing the two directly would let the host
    // through at once.
    ManualClock clock(0xFFFFFFFFu - 10'000);
    DialRetries retries(clock);
    retries.failed("10.0.0.1:6346");
    clock.advance(29'999);
    EXPECT_FALSE(retries.mayDial("10.0.0.1:6346"));
    clock.advance(1);
    EXPECT_TRUE(retries.mayDial("10.0.0.1:6346"));
}

TEST(DialRetries, KeepsOnlyTheHostsTheCatcherStillHolds) {
    ManualClock clock;
    DialRetries retries(clock);
    RowTable catcher;
    catcher.addColumn("Host", 100000);
    catcher.insertRow(0, "10.0.0.1:6346");
    retries.failed("10.0.0.1:6346");
    retries.failed("10.0.0.2:6346");
    retries.keepOnly(catcher);
    EXPECT_EQ(retries.size(), 1u);
    EXPECT_FALSE(retries.mayDial("10.0.0.1:6346"));
    // The clock has not moved since this host failed, so it may be dialled only because keepOnly
    // dropped its entry along with the wait.
    EXPECT_TRUE(retries.mayDial("10.0.0.2:6346"));
}

}  // namespace
}  // namespace skarvion
