#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace skarvion {

class Clock;

// Answers host-name lookups from a table of slots and resolves unknown names on one
// background worker, started on demand, so that the tick thread never blocks on the system
// resolver. Slots and the worker-idle flag are the only things the two threads share; the
// per-slot `resolved` flag is the hand-off (release store by the worker, acquire load here).
class ResolverCache {
public:
    // Resolves one name to an IPv4 address in network byte order, or kNoAddress; runs on the
    // worker thread and may block.
    using ResolveFunction = std::function<uint32_t(const std::string& name)>;

    static constexpr int kSlots = 32;
    static constexpr size_t kMaxName = 255;

    // With no resolve function, the system resolver (getaddrinfo, IPv4) is used; names under
    // the reserved .invalid domain fail at once without asking it.
    explicit ResolverCache(const Clock& clock, int slotCount = kSlots,
                           ResolveFunction resolve = {});
    // Asks a running worker to stop after the name it is resolving and waits for it.
    ~ResolverCache();
    ResolverCache(const ResolverCache&) = delete;
    ResolverCache& operator=(const ResolverCache&) = delete;

    // 0: the address is known and written to `address`; 1: being resolved, ask again later;
    // -1: the name cannot be resolved, or no slot can take it (an empty name and one longer
    // than kMaxName are refused so, without taking a slot).
    int lookup(std::string_view name, uint32_t& address);

    // The system resolver as the worker uses it (exposed for tests and for other callers).
    static uint32_t resolveWithSystem(const std::string& name);

    // Whether a worker is running its pass over the slots.
    bool workerRunning() const;

private:
    struct Slot;
    void startWorker();
    void workerPass();

    const Clock& clock_;
    ResolveFunction resolve_;
    std::unique_ptr<Slot[]> slots_;
    int slotCount_ = 0;
    std::atomic<bool> workerIdle_{true};
    std::thread worker_;

public:
    // The slot layout is exposed read-only for tests of the slot rules.
    struct SlotView {
        int64_t lastUsed;
        bool resolved;
        std::string name;
        uint32_t address;
    };
    SlotView slot(int index) const;
    int slotCount() const { return slotCount_; }
};

}  // namespace skarvion
