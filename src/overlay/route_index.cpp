/*
 * Finds the slots holding an id by open addressing over buckets that keep a table pointer, a slot
 * and half of the hash, but not the id. Lookups, rehashes and shifts read the id back from the
 * table, so a slot must keep its id for as long as its entry stands. A lookup walks from the home
 * bucket to the first free one, as the lowest holder may lie anywhere in that run. The zero id is
 * answered from a separate sorted list.
 */
#include "overlay/route_index.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "overlay/peer_link.h"

namespace skarvion {

namespace {

// A power of two, and doubling or halving keeps it one, so that capacity - 1 works as a mask.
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

uint64_t RouteIndex::hashOf(const MessageId& id) const {
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, id.bytes.data(), 8);
    std::memcpy(&high, id.bytes.data() + 8, 8);
    return mix(mix(low ^ seed_[0]) ^ mix(high ^ seed_[1]) * 0x9E3779B97F4A7C15ull);
}

// A differing tag settles it without reading the table's slot; two ids may share a tag, so the
// full comparison decides.
bool RouteIndex::holds(const Entry& e, uint32_t tag, const MessageId& id) {
    return e.tag == tag && e.table->route(static_cast<int>(e.slot)).id == id;
}

// Serves for shrinking too; the capacity must exceed the number of entries, or the probe for a
// free bucket would not end.
void RouteIndex::grow(size_t capacity) {
    std::vector<Entry> old;
    old.swap(buckets_);
    buckets_.assign(capacity, Entry{});
    size_t mask = capacity - 1;
    for (const Entry& e : old) {
        if (!e.table) continue;
        // The tag is the hash's upper half; the home is its lower bits, which the table's
        // own id gives again.
        size_t b = homeOf(hashOf(e.table->route(static_cast<int>(e.slot)).id));
        while (buckets_[b].table) b = (b + 1) & mask;
        buckets_[b] = e;
    }
}

void RouteIndex::add(const MessageId& id, const PeerLink& table, int slot) {
    // At most three quarters full, so that probe paths stay short.
    if ((count_ + 1) * 4 > buckets_.size() * 3) {
        // The first add makes 64 buckets and the 49th entry 128, as 49 * 4 = 196 exceeds 64 * 3 =
        // 192.
        grow(std::max(kMinBuckets, buckets_.size() * 2));
    }
    uint64_t hash = hashOf(id);
    size_t mask = buckets_.size() - 1;
    size_t b = homeOf(hash);
    while (buckets_[b].table) b = (b + 1) & mask;
    buckets_[b] = Entry{&table, tagOf(hash), static_cast<uint32_t>(slot)};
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
        const Entry& e = buckets_[next];
        if (!e.table) break;
        size_t want = homeOf(hashOf(e.table->route(static_cast<int>(e.slot)).id));
        // The second form is for a run that wraps past the end. With 64 buckets, a hole at 62 and
        // an entry at 1, home 63 stays because its path starts after the hole, while home 62 moves
        // because its path crosses it.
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
    uint64_t hash = hashOf(id);
    uint32_t tag = tagOf(hash);
    size_t mask = buckets_.size() - 1;
    for (size_t b = homeOf(hash); buckets_[b].table; b = (b + 1) & mask) {
        const Entry& e = buckets_[b];
        // Table and slot single out the entry, since the same id may have others in this run.
        if (e.table == &table && e.slot == static_cast<uint32_t>(slot) && e.tag == tag) {
            eraseAt(b);
            // A table that has gone leaves few entries behind: give back what is no longer
            // needed, keeping room to grow again without an immediate rehash.
            if (buckets_.size() > kMinBuckets && count_ * 8 < buckets_.size()) {
                // With 15 entries in 128 buckets, 15 * 8 = 120 is below 128, so 64 remain and the
                // next growth waits for the 49th entry.
                grow(buckets_.size() / 2);
            }
            return;
        }
    }
}

// Repeating a call changes nothing. A table's order must not change while it is listed, or the
// search would miss its pair.
void RouteIndex::setHoldsZero(const PeerLink& table, bool holds) {
    std::pair<uint64_t, const PeerLink*> key{table.routeOrder(), &table};
    auto at = std::lower_bound(holdingZero_.begin(), holdingZero_.end(), key);
    bool present = at != holdingZero_.end() && *at == key;
    if (holds && !present) holdingZero_.insert(at, key);
    if (!holds && present) holdingZero_.erase(at);
}

RouteIndex::Holder RouteIndex::firstHolder(const MessageId& id) const {
    if (id.isZero()) {
        return {holdingZero_.empty() ? nullptr : holdingZero_.front().second, -1};
    }
    if (buckets_.empty()) return {};
    uint64_t hash = hashOf(id);
    uint32_t tag = tagOf(hash);
    size_t mask = buckets_.size() - 1;
    Holder first;
    for (size_t b = homeOf(hash); buckets_[b].table; b = (b + 1) & mask) {
        const Entry& e = buckets_[b];
        if (!holds(e, tag, id)) continue;
        int slot = static_cast<int>(e.slot);
        // The walk goes on after a match, because bucket order follows insertions and shifts, not
        // the order of tables or slots.
        if (!first.table || e.table->routeOrder() < first.table->routeOrder()) {
            first = {e.table, slot};
        } else if (e.table == first.table && slot < first.slot) {
            first.slot = slot;
        }
    }
    return first;
}

int RouteIndex::firstSlotIn(const MessageId& id, const PeerLink& table) const {
    if (buckets_.empty()) return -1;
    uint64_t hash = hashOf(id);
    uint32_t tag = tagOf(hash);
    size_t mask = buckets_.size() - 1;
    int first = -1;
    for (size_t b = homeOf(hash); buckets_[b].table; b = (b + 1) & mask) {
        const Entry& e = buckets_[b];
        if (e.table != &table || !holds(e, tag, id)) continue;
        if (first < 0 || static_cast<int>(e.slot) < first) first = static_cast<int>(e.slot);
    }
    return first;
}

}  // namespace skarvion
