#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace skarvion {

class Clock;
class RowTable;

// The catcher hosts whose last dial failed, and when each may be dialled again. A host that
// cannot be reached is not lost: it goes back to the end of the catcher (and so into the host
// file) and waits, first kFirstWaitMs, twice as long after each further failure, at most
// kLongestWaitMs. A node started while its network is down thus keeps its hosts, and dials
// them at a falling rate instead of 50 a second.
class DialRetries {
public:
    static constexpr uint32_t kFirstWaitMs = 30'000;
    static constexpr uint32_t kLongestWaitMs = 30 * 60'000;

    explicit DialRetries(const Clock& clock) : clock_(clock) {}

    // The dial of the catcher text `host` failed: its wait starts, or doubles.
    void failed(std::string_view host);
    // The host answered the handshake: it starts afresh.
    void succeeded(std::string_view host);
    // Whether the keep-up rule may dial it now.
    bool mayDial(std::string_view host) const;
    // How long it waits after its last failure; 0 for a host that is not waiting.
    uint32_t waitOf(std::string_view host) const;
    // Forgets every host the catcher no longer holds, so that what is kept stays bounded by
    // the catcher's own size; called when more are kept than the catcher has rows.
    void keepOnly(const RowTable& catcher);
    size_t size() const { return hosts_.size(); }

private:
    struct Entry {
        uint32_t wait = 0;
        uint32_t failedAt = 0;
    };
    // Catcher texts are compared ignoring letter case.
    static std::string keyOf(std::string_view host);

    const Clock& clock_;
    std::unordered_map<std::string, Entry> hosts_;
};

}  // namespace skarvion
