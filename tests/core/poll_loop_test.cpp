#include "core/poll_loop.h"

#include <unistd.h>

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

// A watch made once calls back once however long the descriptor stays readable; rearmed, it
// calls again at the next wait if the descriptor is readable by then, and otherwise waits for
// the next byte: nothing that arrived while it rested is missed.
TEST(PollLoopTest, AOnceWatchCallsOnceUntilRearmedAndMissesNothingInBetween) {
    PollLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    EventLoop::Handle watch = loop.watchReadableOnce(fds[0], [&] { ++calls; });
    ASSERT_NE(watch, 0);
    ASSERT_EQ(write(fds[1], "a", 1), 1);

    // Each step runs at a tick of 2 ms; the byte is left unread until step 20.
    int step = 0;
    std::vector<int> seen;
    loop.startTimer(5000, [&] { loop.quit(99); });
    loop.startTimer(2, [&] {
        ++step;
        if (step == 10) {
            seen.push_back(calls);  // still one call: the byte is there all along
            loop.rearm(watch);
        }
        if (step == 20) {
            seen.push_back(calls);  // rearmed while readable: called again
            char byte;
            ASSERT_EQ(read(fds[0], &byte, 1), 1);
            loop.rearm(watch);
        }
        if (step == 30) {
            seen.push_back(calls);  // rearmed on an empty pipe: no call
            ASSERT_EQ(write(fds[1], "b", 1), 1);
        }
        if (step == 40) {
            seen.push_back(calls);  // the byte that came while it waited
            loop.unwatch(watch);
            loop.quit(0);
        }
    });
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 3}));
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace skarvion::test
