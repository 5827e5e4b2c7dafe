#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/clock.h"
#include "web/web_api.h"

namespace skarvion::web {

// One client's Server-Sent Events stream. It first sends every feed whole, then each feed
// again whenever its version has moved since it was last sent. Changes that come while the
// client is still reading are folded into the next event, and events follow one another at
// most every kMinIntervalMs, so a slow client or a busy table costs nothing but the newest
// copy. A comment line keeps a quiet stream open through proxies and idle timers.
class EventStream {
public:
    static constexpr uint32_t kMinIntervalMs = 200;
    static constexpr uint32_t kKeepAliveMs = 15000;
    // How long the browser waits before it connects again after the stream broke.
    static constexpr int kRetryMs = 2000;

    EventStream(WebApi& api, const Clock& clock);

    // Whether read() would give something now.
    bool hasNews() const;
    // Copies up to `max` bytes of what is due to `out`; 0 when nothing is.
    size_t read(char* out, size_t max);

private:
    void prepare();

    WebApi& api_;
    const Clock& clock_;
    std::array<uint64_t, kFeedCount> sent_{};
    bool started_ = false;
    uint32_t lastSent_ = 0;
    std::string pending_;
    size_t offset_ = 0;
};

}  // namespace skarvion::web
