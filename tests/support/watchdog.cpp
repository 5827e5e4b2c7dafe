/*
 * Starts a second thread that waits on a condition variable for the destructor's flag. If the
 * limit passes first, that thread prints the name of the test that was running at construction and
 * ends the whole process.
 */
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace skarvion::test {

Watchdog::Watchdog(std::chrono::seconds limit) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("a test");
    thread_ = std::thread([this, limit, name] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_.wait_for(lock, limit, [this] { return done_; })) return;
        std::fprintf(stderr, "%s still runs after %lld s: a loop that must end does not\n",
                     name.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers, which could wait for the stuck loop.
        std::_Exit(EXIT_FAILURE);
    });
}

Watchdog::~Watchdog() {
    {
        // Setting the flag under the mutex means the thread cannot miss the notification between
        // checking it and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    finished_.notify_one();
    thread_.join();
}

}  // namespace skarvion::test
