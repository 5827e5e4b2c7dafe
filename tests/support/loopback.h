#pragma once

#include <cstdint>
#include <functional>

namespace skarvion::test {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
uint16_t freeLoopbackPort();

// Calls `step` until `done` holds, at most `maxSteps` times, yielding the processor between
// steps. Returns whether `done` held.
// Tests never sleep for a fixed time to wait for the network: they step until it is so.
bool stepUntil(const std::function<void()>& step, const std::function<bool()>& done,
               int maxSteps = 20000);

}  // namespace skarvion::test
