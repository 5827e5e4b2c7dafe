#pragma once

#include <cstdint>

namespace skarvion {

// The node's pseudo-random generator: values 0 to 32767. It is never seeded, so every run
// draws the same sequence; the keep-up rule and identifier repair only need spread, not
// secrecy. Each node owns one, so several nodes in one process do not disturb each other.
class Random {
public:
    int next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ / 65536u) % 32768u);
    }

private:
    uint32_t state_ = 1;
};

}  // namespace skarvion
