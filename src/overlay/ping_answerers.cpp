/*
 * Remembers only the latest ping id it was given, and empties its set of addresses whenever that
 * id changes.
 */
#include "overlay/ping_answerers.h"

namespace skarvion {

bool PingAnswerers::firstAnswer(const MessageId& pingId, uint32_t address) {
    if (!(pingId == pingId_)) {
        pingId_ = pingId;
        seen_.clear();
    }
    if (seen_.count(address) != 0 || seen_.size() >= kMostAnswerers) return false;
    seen_.insert(address);
    return true;
}

}  // namespace skarvion
