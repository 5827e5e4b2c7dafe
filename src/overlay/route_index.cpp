#include "overlay/route_index.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "overlay/peer_link.h"

namespace skarvion {

namespace {

constexpr size_t kMinBuckets = 64;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace

RouteIndex::RouteIndex() {
    std::random_device source;
    for (uint64_t& word : seed_) {
        word = static_cast<uint64_t>(source()) << 32 | source();
    }
}

size_t RouteIndex::home(const MessageId& id) const {
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, id.bytes.data(), 8);
    std::memcpy(&high, id.bytes.data() + 8, 8);
    uint64_t h = mix(low ^ seed_[0]) ^ mix(high ^ seed_[1]) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mix(h)) & (buckets_.size() - 1);
}

void RouteIndex::grow(size_t capacity) {
    std::vector<Entry> old;
    old.swap(buckets_);
    buckets_.assign(capacity, Entry{});
    size_t mask = capacity - 1;
    for (const Entry& e : old) {
        if (!e.table) continue;
        size_t b = home(e.id);
        while (buckets_[b].table) b = (b + 1) & mask;
        buckets_[b] = e;
    }
}

void RouteIndex::add(const MessageId& id, const PeerLink& table, int slot) {
    // At most three quarters full, so that probe paths stay short.
    if ((count_ + 1) * 4 > buckets_.size() * 3) {
        grow(std::max(kMinBuckets, buckets_.size() * 2));
    }
    size_t mask = buckets_.size() - 1;
    size_t b = home(id);
    while (buckets_[b].table) b = (b + 1) & mask;
    buckets_[b] = Entry{id, &table, slot};
    ++count_;
}

void RouteIndex::eraseAt(size_t bucket) {
    // Backward shift: every later entry of the run whose home does not lie between the hole
    // and itself moves into the hole, so that no probe path is cut.
    size_t mask = buckets_.size() - 1;
    size_t hole = bucket;
    size_t next = bucket;
    for (;;) {
        next = (next + 1) & mask;
        if (!buckets_[next].table) break;
        size_t want = home(buckets_[next].id);
        bool stays = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
        if (stays) continue;
        buckets_[hole] = buckets_[next];
        hole = next;
    }
    buckets_[hole] = Entry{};
    --count_;
}

void RouteIndex::remove(const MessageId& id, const PeerLink& table, int slot) {
    if (buckets_.empty()) return;
    size_t mask = buckets_.size() - 1;
    for (size_t b = home(id); buckets_[b].table; b = (b + 1) & mask) {
        const Entry& e = buckets_[b];
        if (e.table == &table && e.slot == slot && e.id == id) {
            eraseAt(b);
            // A table that has gone leaves few entries behind: give back what is no longer
            // needed, keeping room to grow again without an immediate rehash.
            if (buckets_.size() > kMinBuckets && count_ * 8 < buckets_.size()) {
                grow(buckets_.size() / 2);
            }
            return;
        }
    }
}

void RouteIndex::setHoldsZero(const PeerLink& table, bool holds) {
    std::pair<uint64_t, const PeerLink*> key{table.routeOrder(), &table};
    auto at = std::lower_bound(holdingZero_.begin(), holdingZero_.end(), key);
    bool present = at != holdingZero_.end() && *at == key;
    if (holds && !present) holdingZero_.insert(at, key);
    if (!holds && present) holdingZero_.erase(at);
}

const PeerLink* RouteIndex::firstTable(const MessageId& id) const {
    if (id.isZero()) return holdingZero_.empty() ? nullptr : holdingZero_.front().second;
    if (buckets_.empty()) return nullptr;
    size_t mask = buckets_.size() - 1;
    const PeerLink* first = nullptr;
    for (size_t b = home(id); buckets_[b].table; b = (b + 1) & mask) {
        const Entry& e = buckets_[b];
        if (e.id != id) continue;
        if (!first || e.table->routeOrder() < first->routeOrder()) first = e.table;
    }
    return first;
}

int RouteIndex::firstSlotIn(const MessageId& id, const PeerLink& table) const {
    if (buckets_.empty()) return -1;
    size_t mask = buckets_.size() - 1;
    int first = -1;
    for (size_t b = home(id); buckets_[b].table; b = (b + 1) & mask) {
        const Entry& e = buckets_[b];
        if (e.table == &table && e.id == id && (first < 0 || e.slot < first)) first = e.slot;
    }
    return first;
}

}  // namespace skarvion
