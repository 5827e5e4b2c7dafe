#include "core/poll_loop.h"

#include <chrono>
#include <vector>

#include "support/event_loop_contract.h"

namespace skarvion::test {
namespace {

struct MakePollLoop {
    static std::unique_ptr<EventLoop> make() { return std::make_unique<PollLoop>(); }
};

using PollLoops = ::testing::Types<MakePollLoop>;
INSTANTIATE_TYPED_TEST_SUITE_P(Poll, EventLoopContract, PollLoops);

// A lenient timer may come late, to share a finer timer's wake-up, but never early: its k-th
// call comes no sooner than k intervals after it was started, and it goes on beside the finer
// one until stopped.
TEST(PollLoopTest, ALenientTimerIsNeverEarlyAndGoesOnBesideAFinerOne) {
    using Clock = std::chrono::steady_clock;
    PollLoop loop;
    constexpr int kIntervalMs = 30;
    std::vector<Clock::time_point> calls;
    int fine = 0;
    loop.startTimer(5000, [&] { loop.quit(99); });
    loop.startTimer(4, [&] { ++fine; });
    Clock::time_point start = Clock::now();
    EventLoop::Handle lenient = 0;
    lenient = loop.startLenientTimer(kIntervalMs, [&] {
        calls.push_back(Clock::now());
        if (calls.size() == 4) {
            loop.stopTimer(lenient);
            loop.quit(0);
        }
    });
    ASSERT_EQ(loop.run(), 0);
    ASSERT_EQ(calls.size(), 4u);
    for (size_t k = 0; k < calls.size(); ++k) {
        EXPECT_GE(calls[k] - start, std::chrono::milliseconds(kIntervalMs * (k + 1))) << k;
    }
    EXPECT_GT(fine, 0);
}

}  // namespace
}  // namespace skarvion::test
