#include "ui/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <QTest>
#include <QTimer>

#include "recording_handler.h"
#include "ui/qt/qt_dialog.h"

namespace skarvion::qt {
namespace {

using test::processEventsUntil;
using test::RecordingHandler;
using ui::Notification;

ui::DialogTemplate windowTemplate() {
    return ui::DialogTemplate{
        903,
        100,
        40,
        {ui::ControlSpec{ui::ControlKind::Button, 5, "Ping", ui::Place{4, 4, 40, 14}}}};
}

TEST(QtToolkitTest, PostedWorkRunsAfterTheCurrentHandler) {
    QtToolkit toolkit;
    RecordingHandler handler;
    std::vector<std::string> order;
    handler.onCommand = [&](ui::Dialog&, const ui::Command&) {
        toolkit.post([&] { order.push_back("posted"); });
        order.push_back("handler");
    };
    std::unique_ptr<ui::Dialog> window = toolkit.createDialog(windowTemplate(), handler, nullptr);
    auto* button = static_cast<QtDialog*>(window.get())->control(5);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(order, std::vector<std::string>{"handler"});
    EXPECT_TRUE(processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"handler", "posted"}));
}

TEST(QtToolkitTest, TimerCallsBackUntilStopped) {
    QtToolkit toolkit;
    int calls = 0;
    toolkit.startTimer(20, [&] {
        if (++calls == 3) toolkit.stopTimer();
    });
    EXPECT_TRUE(processEventsUntil([&] { return calls >= 3; }));
    // Restarting replaces the callback.
    int others = 0;
    toolkit.startTimer(20, [&] { ++others; });
    EXPECT_TRUE(processEventsUntil([&] { return others >= 1; }));
    toolkit.stopTimer();
    EXPECT_EQ(calls, 3);
}

TEST(QtToolkitTest, QuitEndsTheLoopWithItsCode) {
    QtToolkit toolkit;
    // Asked before the loop runs, it ends the next run at once.
    toolkit.quit(4);
    EXPECT_EQ(toolkit.run(), 4);
    toolkit.post([&] { toolkit.quit(7); });
    EXPECT_EQ(toolkit.run(), 7);
}

TEST(QtToolkitTest, RequestCloseAsksEveryWindowAsClosingByHandDoes) {
    QtToolkit toolkit;
    RecordingHandler first;
    RecordingHandler second;
    std::unique_ptr<ui::Dialog> one = toolkit.createDialog(windowTemplate(), first, nullptr);
    std::unique_ptr<ui::Dialog> two = toolkit.createDialog(windowTemplate(), second, nullptr);
    RecordingHandler paneHandler;
    std::unique_ptr<ui::Dialog> pane =
        toolkit.createDialog(windowTemplate(), paneHandler, one.get());
    EXPECT_EQ(toolkit.topLevelDialogs().size(), 2u);

    // The first window's handler shuts down by destroying both windows.
    first.onCommand = [&](ui::Dialog&, const ui::Command& c) {
        if (c.what != Notification::CloseRequested) return;
        pane.reset();
        two.reset();
        one.reset();
    };
    toolkit.requestClose();
    EXPECT_EQ(first.count(0, Notification::CloseRequested), 1);
    EXPECT_EQ(second.count(0, Notification::CloseRequested), 0);
    EXPECT_TRUE(paneHandler.commands.empty());
    EXPECT_TRUE(toolkit.topLevelDialogs().empty());

    std::unique_ptr<ui::Dialog> three = toolkit.createDialog(windowTemplate(), second, nullptr);
    toolkit.requestClose();
    EXPECT_EQ(second.count(0, Notification::CloseRequested), 1);
}

TEST(QtToolkitTest, TerminationSignalBecomesACloseRequestWhileRunning) {
    QtToolkit toolkit;
    RecordingHandler handler;
    handler.onCommand = [&](ui::Dialog&, const ui::Command& c) {
        if (c.what == Notification::CloseRequested) toolkit.quit(3);
    };
    std::unique_ptr<ui::Dialog> window = toolkit.createDialog(windowTemplate(), handler, nullptr);
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);

    toolkit.post([] { raise(SIGTERM); });
    EXPECT_EQ(toolkit.run(), 3);
    EXPECT_EQ(handler.count(0, Notification::CloseRequested), 1);

    // The program holds the signals blocked until the loop runs, as the node's main does: one
    // that came during start-up is delivered once the loop runs.
    sigset_t closing;
    sigemptyset(&closing);
    sigaddset(&closing, SIGINT);
    sigaddset(&closing, SIGTERM);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &closing, &mask);
    raise(SIGINT);
    // A bound, should the signal never arrive.
    QTimer::singleShot(5000, [&] { toolkit.quit(99); });
    EXPECT_EQ(toolkit.run(), 3);
    EXPECT_EQ(handler.count(0, Notification::CloseRequested), 2);

    // Outside the loop the signals are handled as before, and blocked as before.
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &mask, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), 1);
    EXPECT_EQ(sigismember(&after, SIGTERM), 1);
    struct sigaction handling {};
    sigaction(SIGTERM, nullptr, &handling);
    EXPECT_EQ(handling.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace skarvion::qt
