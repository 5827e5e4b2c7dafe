#pragma once

// What every EventLoop must do, written once and run against each implementation: a test
// file defines a factory and instantiates the typed suite (see poll_loop_test.cpp and
// qt_loop_test.cpp).

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/event_loop.h"

namespace skarvion::test {

template <class Factory>
class EventLoopContract : public ::testing::Test {
protected:
    std::unique_ptr<EventLoop> loop = Factory::make();
    // Ends a run that would otherwise never end, with this code.
    static constexpr int kBound = 99;
    void bound() {
        loop->startTimer(5000, [this] { loop->quit(kBound); });
    }
};

TYPED_TEST_SUITE_P(EventLoopContract);

TYPED_TEST_P(EventLoopContract, QuitBeforeRunEndsTheNextRunAtOnce) {
    this->loop->quit(4);
    EXPECT_EQ(this->loop->run(), 4);
    this->bound();
    this->loop->post([this] { this->loop->quit(7); });
    EXPECT_EQ(this->loop->run(), 7);
}

TYPED_TEST_P(EventLoopContract, PostedWorkRunsAfterTheCurrentCallbackInOrder) {
    std::vector<std::string> order;
    this->bound();
    this->loop->post([&] {
        this->loop->post([&] {
            order.push_back("second");
            this->loop->quit(0);
        });
        order.push_back("first");
    });
    EXPECT_EQ(this->loop->run(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TYPED_TEST_P(EventLoopContract, TimersCallBackUntilStoppedAndOthersGoOn) {
    int calls = 0;
    int others = 0;
    EventLoop::Handle first = 0;
    this->bound();
    first = this->loop->startTimer(5, [&] {
        if (++calls == 3) this->loop->stopTimer(first);
    });
    this->loop->startTimer(5, [&] {
        if (++others == 6) this->loop->quit(0);
    });
    EXPECT_EQ(this->loop->run(), 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(others, 6);
}

TYPED_TEST_P(EventLoopContract, AWatchedDescriptorCallsBackWhenReadable) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    int reads = 0;
    EventLoop::Handle watch = 0;
    this->bound();
    watch = this->loop->watchReadable(fds[0], [&] {
        char byte;
        while (read(fds[0], &byte, 1) == 1) ++reads;
        this->loop->unwatch(watch);
        this->loop->quit(0);
    });
    this->loop->post([&] { ASSERT_EQ(write(fds[1], "ab", 2), 2); });
    EXPECT_EQ(this->loop->run(), 0);
    EXPECT_EQ(reads, 2);
    close(fds[0]);
    close(fds[1]);
}

TYPED_TEST_P(EventLoopContract, CloseSignalsCallTheCloseHandlerWhileRunning) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    int closes = 0;
    this->loop->setCloseHandler([&] {
        ++closes;
        this->loop->quit(3);
    });
    this->bound();
    this->loop->post([] { raise(SIGTERM); });
    EXPECT_EQ(this->loop->run(), 3);
    EXPECT_EQ(closes, 1);

    // The program holds the signals blocked until the loop runs, as main does: one that came
    // during start-up is delivered once the loop runs.
    sigset_t closing;
    sigemptyset(&closing);
    sigaddset(&closing, SIGINT);
    sigaddset(&closing, SIGTERM);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &closing, &mask);
    raise(SIGINT);
    EXPECT_EQ(this->loop->run(), 3);
    EXPECT_EQ(closes, 2);

    // Outside the loop the signals are handled as before, and blocked as before.
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &mask, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), 1);
    EXPECT_EQ(sigismember(&after, SIGTERM), 1);
    struct sigaction handling {};
    sigaction(SIGTERM, nullptr, &handling);
    EXPECT_EQ(handling.sa_handler, before.sa_handler);
}

REGISTER_TYPED_TEST_SUITE_P(EventLoopContract, QuitBeforeRunEndsTheNextRunAtOnce,
                            PostedWorkRunsAfterTheCurrentCallbackInOrder,
                            TimersCallBackUntilStoppedAndOthersGoOn,
                            AWatchedDescriptorCallsBackWhenReadable,
                            CloseSignalsCallTheCloseHandlerWhileRunning);

}  // namespace skarvion::test
