#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/settings_store.h"
#include "node/reopen_listener.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/temp_dir.h"

namespace skarvion {
namespace {

class ReopenListener : public ::testing::Test {
protected:
    void reopen(int32_t port) {
        settings_.setInt("port", port);
        label_ = "(not set)";
        reopenListener(listener_, settings_, [this](const std::string& text) { label_ = text; });
    }

    test::TempDir dir_;
    SettingsStore settings_{dir_.file("Skarvion.ini"), "Skarvion"};
    std::unique_ptr<ListenSocket> listener_;
    std::string label_;
};

TEST_F(ReopenListener, PortZeroLeavesNoListener) {
    reopen(test::freeLoopbackPort());
    ASSERT_NE(listener_, nullptr);
    reopen(0);
    EXPECT_EQ(listener_, nullptr);
    EXPECT_EQ(label_, "Listening disabled");
}

// The label reports the configured port even when it could not be bound.
TEST_F(ReopenListener, TakenPortStillShowsThePortButAcceptsNothing) {
    ListenSocket holder(test::freeLoopbackPort());
    ASSERT_TRUE(holder.isListening());
    reopen(holder.listenPort());
    EXPECT_EQ(label_, "Current port: " + std::to_string(holder.listenPort()));
    ASSERT_NE(listener_, nullptr);
    EXPECT_FALSE(listener_->isListening());
    EXPECT_EQ(listener_->listenPort(), holder.listenPort());
    EXPECT_EQ(listener_->accept(), nullptr);
}

// Pressing "Update" twice closes and opens the socket each time; what was accepted before
// keeps running, and holds the port while the new socket binds it.
TEST_F(ReopenListener, ReopeningKeepsEarlierConnections) {
    const uint16_t port = test::freeLoopbackPort();
    reopen(port);
    EXPECT_EQ(label_, "Current port: " + std::to_string(port));
    ASSERT_TRUE(listener_ && listener_->isListening());
    test::LoopbackPair earlier;
    ASSERT_TRUE(test::connectPair(*listener_, earlier));

    for (int i = 0; i < 2; ++i) {
        reopen(port);
        EXPECT_EQ(label_, "Current port: " + std::to_string(port));
        ASSERT_TRUE(listener_ && listener_->isListening());
    }
    test::LoopbackPair later;
    EXPECT_TRUE(test::connectPair(*listener_, later));
    ASSERT_TRUE(test::deliver(earlier, "still here\n"));
    EXPECT_EQ(test::drain(*earlier.client), "still here\n");
}

}  // namespace
}  // namespace skarvion
