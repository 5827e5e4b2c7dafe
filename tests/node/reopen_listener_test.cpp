/*
 * Drives reopenListener through a fixture that holds a settings store, an owning listener pointer
 * and the texts the two callbacks receive. Tests set a port through reopen() and read the outcome
 * from the label, the report and listener_. A null listener means nothing was opened, as for port
 * 0 or a port out of range, while a port in range that is already taken leaves an object whose
 * isListening() is false. The same listener_ goes into each call, so a later call in a test meets
 * the socket that an earlier one left.
 */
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
    // Both texts are reset before the call, so what a test reads came from this call alone; a
    // label still at "(not set)" would show that the callback never ran.
    void reopen(int32_t port) {
        settings_.setInt("port", port);
        label_ = "(not set)";
        reported_.clear();
        reopenListener(
            listener_, settings_, [this](const std::string& text) { label_ = text; },
            [this](const std::string& text) { reported_ += text + "\n"; });
    }

    // Declared before settings_, whose initializer asks it for the path of the ini file.
    test::TempDir dir_;
    SettingsStore settings_{dir_.file("Skarvion.ini"), "Skarvion"};
    std::unique_ptr<ListenSocket> listener_;
    std::string label_;
    std::string reported_;
};

// Cut to 16 bits, 99999 listened on 34463, -1 on 65535 and 65536 on a port of the system's
// choosing: a port outside 1..65535 other than 0 opens nothing and says why.
TEST_F(ReopenListener, PortsOutsideTheRangeOpenNothingAndSaySo) {
    const int32_t free = test::freeLoopbackPort();
    struct Case {
        int32_t port;
        bool listens;
        std::string label;
    };
    const Case cases[] = {
        {free, true, "Current port: " + std::to_string(free)},
        {0, false, "Listening disabled"},
        {65535, true, "Current port: 65535"},
        {65536, false, "Invalid port: 65536"},
        {99999, false, "Invalid port: 99999"},
        {-1, false, "Invalid port: -1"},
        {-2147483647 - 1, false, "Invalid port: -2147483648"},
        {2147483647, false, "Invalid port: 2147483647"},
    };
    // The rows share one listener_, so their order matters: 0 follows a listening port and 65536
    // follows 65535, which shows that a refused port also drops the listener from before.
    for (const Case& c : cases) {
        reopen(c.port);
        EXPECT_EQ(label_, c.label) << c.port;
        EXPECT_EQ(listener_ != nullptr, c.listens) << c.port;
        // Only the object and its port are checked, not isListening(), so the 65535 row does not
        // depend on that port being free on the machine.
        if (listener_) {
            EXPECT_EQ(listener_->listenPort(), c.port);
        }
        // Port 0 is not outside: it opens nothing, yet must report nothing either.
        const bool outside = c.port < 0 || c.port > 65535;
        EXPECT_EQ(reported_.empty(), !outside) << c.port << ": " << reported_;
        if (outside) {
            EXPECT_EQ(reported_, "port " + std::to_string(c.port) +
                                     " is outside 1..65535 (0 turns listening off): not "
                                     "listening\n");
        }
    }
}

TEST_F(ReopenListener, PortZeroLeavesNoListener) {
    reopen(test::freeLoopbackPort());
    ASSERT_NE(listener_, nullptr);
    reopen(0);
    EXPECT_EQ(listener_, nullptr);
    EXPECT_EQ(label_, "Listening disabled");
}

// The label reports the configured port even when it could not be bound.
TEST_F(ReopenListener, TakenPortStillShowsThePortButAcceptsNothing) {
    // Keeps the port bound for the whole test, so the bind inside reopen() fails.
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
    // Sent only after two reopenings, so it arrives only if closing the listener left the accepted
    // socket alone.
    ASSERT_TRUE(test::deliver(earlier, "still here\n"));
    EXPECT_EQ(test::drain(*earlier.client), "still here\n");
}

}  // namespace
}  // namespace skarvion
