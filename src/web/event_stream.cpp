/*
 * Feeds a long-lived event response piece by piece. read() hands out pending_ from offset_ and
 * calls prepare() for the next batch only once that is used up; with nothing to send it returns 0.
 */
#include "web/event_stream.h"

#include <algorithm>
#include <cstring>

namespace skarvion::web {

EventStream::EventStream(WebApi& api, const Clock& clock) : api_(api), clock_(clock) {}

bool EventStream::hasNews() const {
    if (offset_ < pending_.size() || !started_) return true;
    uint32_t since = clock_.tickCount() - lastSent_;
    // Tested before the feeds, so quick changes gather into one batch.
    if (since < kMinIntervalMs) return false;
    if (since >= kKeepAliveMs) return true;
    for (int feed = 0; feed < kFeedCount; ++feed) {
        if (api_.feedVersion(feed) != sent_[static_cast<size_t>(feed)]) return true;
    }
    return false;
}

void EventStream::prepare() {
    pending_.clear();
    offset_ = 0;
    if (!hasNews()) return;
    if (!started_) pending_ = "retry: " + std::to_string(kRetryMs) + "\n\n";
    for (int feed = 0; feed < kFeedCount; ++feed) {
        // The version is taken before the event is built, so a change in between would be sent
        // again rather than missed.
        uint64_t version = api_.feedVersion(feed);
        if (started_ && version == sent_[static_cast<size_t>(feed)]) continue;
        pending_ += api_.feedEvent(feed);
        sent_[static_cast<size_t>(feed)] = version;
    }
    if (pending_.empty()) pending_ = ": keep-alive\n\n";
    started_ = true;
    lastSent_ = clock_.tickCount();
}

size_t EventStream::read(char* out, size_t max) {
    if (offset_ >= pending_.size()) prepare();
    size_t n = std::min(max, pending_.size() - offset_);
    if (n > 0) std::memcpy(out, pending_.data() + offset_, n);
    offset_ += n;
    return n;
}

}  // namespace skarvion::web
