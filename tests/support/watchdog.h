#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace skarvion::test {

// Ends the test program, saying which test and why, when the test holding it runs longer than
// `limit`. For tests of loops that a fault can make endless: such a fault then fails in
// seconds with a message, instead of holding the whole run until its time limit.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace skarvion::test
