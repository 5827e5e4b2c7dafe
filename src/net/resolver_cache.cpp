#include "net/resolver_cache.h"

#include "core/ascii.h"

#include <array>
#include <system_error>

#include "core/clock.h"
#include "net/socket_api.h"

namespace skarvion {

// Which thread writes what (no lock anywhere):
// - The tick thread claims a slot only when it is empty or resolved, which the worker leaves
//   alone: it writes the name and the address, then `resolved` = false, then `lastUsed`
//   last. The worker skips slots whose `lastUsed` is 0, so a half-claimed slot is never seen.
// - The worker writes only `address` and then `resolved` of pending slots; the release store
//   of `resolved` is what hands the address over.
struct ResolverCache::Slot {
    std::atomic<int64_t> lastUsed{0};  // seconds; 0 = empty
    std::atomic<bool> resolved{false};
    std::array<char, kMaxName + 1> name{};
    std::atomic<uint32_t> address{0};
};

namespace {

// Names in the reserved "invalid" domain never resolve; asking the system about them would
// only send a query out for nothing.
bool isInvalidDomainName(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    constexpr std::string_view kDomain = "invalid";
    if (name.size() < kDomain.size()) return false;
    std::string_view tail = name.substr(name.size() - kDomain.size());
    if (!equalsIgnoringCase(tail, kDomain)) return false;
    return name.size() == kDomain.size() || name[name.size() - kDomain.size() - 1] == '.';
}

}  // namespace

ResolverCache::ResolverCache(const Clock& clock, int slotCount, ResolveFunction resolve)
    : clock_(clock),
      resolve_(resolve ? std::move(resolve) : ResolveFunction(&ResolverCache::resolveWithSystem)),
      slots_(std::make_unique<Slot[]>(static_cast<size_t>(slotCount > 0 ? slotCount : 0))),
      slotCount_(slotCount > 0 ? slotCount : 0) {}

ResolverCache::~ResolverCache() {
    // The idle flag doubles as the stop request: the worker looks at it before every slot.
    workerIdle_.store(true, std::memory_order_release);
    if (worker_.joinable()) worker_.join();
}

int ResolverCache::lookup(std::string_view name, uint32_t& address) {
    // An empty name would claim a slot the worker never resolves; a longer one than the slot
    // holds would be resolved as another name.
    if (name.empty() || name.size() > kMaxName) return -1;
    int64_t now = clock_.wallSeconds();

    for (int i = 0; i < slotCount_; ++i) {
        Slot& slot = slots_[static_cast<size_t>(i)];
        if (slot.lastUsed.load(std::memory_order_relaxed) == 0) continue;
        if (!equalsIgnoringCase(slot.name.data(), name)) continue;
        slot.lastUsed.store(now, std::memory_order_release);
        if (!slot.resolved.load(std::memory_order_acquire)) {
            startWorker();
            return 1;
        }
        uint32_t known = slot.address.load(std::memory_order_relaxed);
        if (known == net::kNoAddress) return -1;
        address = known;
        return 0;
    }

    int chosen = -1;
    for (int i = 0; i < slotCount_; ++i) {
        Slot& slot = slots_[static_cast<size_t>(i)];
        int64_t used = slot.lastUsed.load(std::memory_order_relaxed);
        if (used == 0) {
            chosen = i;
            break;
        }
        if (!slot.resolved.load(std::memory_order_acquire)) continue;
        if (chosen < 0 ||
            used < slots_[static_cast<size_t>(chosen)].lastUsed.load(std::memory_order_relaxed)) {
            chosen = i;
        }
    }
    if (chosen < 0) return -1;

    Slot& slot = slots_[static_cast<size_t>(chosen)];
    slot.name.fill('\0');
    name.copy(slot.name.data(), name.size());
    slot.address.store(net::kNoAddress, std::memory_order_relaxed);
    slot.resolved.store(false, std::memory_order_release);
    slot.lastUsed.store(now, std::memory_order_release);
    startWorker();
    return 1;
}

void ResolverCache::startWorker() {
    if (!workerIdle_.load(std::memory_order_acquire)) return;
    // A worker that set the flag has finished its pass, so this join returns at once.
    if (worker_.joinable()) worker_.join();
    workerIdle_.store(false, std::memory_order_release);
    try {
        worker_ = std::thread([this] { workerPass(); });
    } catch (const std::system_error&) {
        // No thread to be had now: the next lookup of a pending name tries again.
        workerIdle_.store(true, std::memory_order_release);
    }
}

void ResolverCache::workerPass() {
    for (int i = 0; i < slotCount_; ++i) {
        if (workerIdle_.load(std::memory_order_acquire)) break;
        Slot& slot = slots_[static_cast<size_t>(i)];
        if (slot.lastUsed.load(std::memory_order_acquire) == 0) continue;
        if (slot.resolved.load(std::memory_order_acquire)) continue;
        if (slot.name[0] == '\0') continue;
        uint32_t address = resolve_(std::string(slot.name.data()));
        slot.address.store(address, std::memory_order_relaxed);
        slot.resolved.store(true, std::memory_order_release);
    }
    workerIdle_.store(true, std::memory_order_release);
}

uint32_t ResolverCache::resolveWithSystem(const std::string& name) {
    // A NUL inside would make the system resolve only the part before it.
    if (name.empty() || name.size() > kMaxName || name.find('\0') != std::string::npos) {
        return net::kNoAddress;
    }
    if (isInvalidDomainName(name)) return net::kNoAddress;
    return net::resolveHostIPv4(name);
}

bool ResolverCache::workerRunning() const {
    return !workerIdle_.load(std::memory_order_acquire);
}

ResolverCache::SlotView ResolverCache::slot(int index) const {
    if (index < 0 || index >= slotCount_) return SlotView{0, false, std::string(), 0};
    const Slot& slot = slots_[static_cast<size_t>(index)];
    return SlotView{slot.lastUsed.load(std::memory_order_acquire),
                    slot.resolved.load(std::memory_order_acquire), std::string(slot.name.data()),
                    slot.address.load(std::memory_order_relaxed)};
}

}  // namespace skarvion
