#include "core/clock.h"

#include <ctime>

#include "core/hot_path.h"

namespace skarvion {

SKARVION_HOT uint32_t SystemClock::tickCount() const {
    // The monotonic clock asked directly, as the steady clock would ask it.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
    return static_cast<uint32_t>(ms);
}

SKARVION_HOT int64_t SystemClock::wallSeconds() const {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace skarvion
