#include "core/clock.h"

#include <chrono>
#include <ctime>

namespace skarvion {

uint32_t SystemClock::tickCount() const {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

int64_t SystemClock::wallSeconds() const {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace skarvion
