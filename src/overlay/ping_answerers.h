#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "core/message_id.h"

namespace skarvion {

// The addresses that have answered this node's current Ping. Any peer that sees the Ping can
// send as many PingReplies with its id as it likes; counting one per answering address keeps
// the ping figures and the host catcher to what the network really holds.
class PingAnswerers {
public:
    // Distinct answerers kept for one Ping; a real network never comes near it, so replies
    // beyond it are taken for a flood and not counted.
    static constexpr size_t kMostAnswerers = 65536;

    // True the first time `address` answers the Ping `pingId`; a Ping with another id starts
    // the count over.
    bool firstAnswer(const MessageId& pingId, uint32_t address);

private:
    MessageId pingId_{};
    std::unordered_set<uint32_t> seen_;
};

}  // namespace skarvion
