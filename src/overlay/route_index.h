#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/message_id.h"

namespace skarvion {

class PeerLink;

// Which route tables hold each message id, so that the router finds a reply's way back in one
// look instead of walking the 128 slots of every table. It mirrors the tables slot by slot:
// every store into a slot and every table that goes is told here by the table itself
// (PeerLink), so an answer is always the one a walk of the tables would give: the table
// looked at first (the router's own, then the links in their order) and in it the lowest
// slot.
//
// The all-zero id is what an empty slot holds, so it is known wherever a table has room; the
// index keeps, instead of entries for empty slots, the tables that have room or hold a stored
// zero id, in their order.
class RouteIndex {
public:
    RouteIndex();
    RouteIndex(const RouteIndex&) = delete;
    RouteIndex& operator=(const RouteIndex&) = delete;

    // A non-zero id now stands in `slot` of `table` (add, after the store), or no longer does
    // (remove, before the slot is overwritten).
    void add(const MessageId& id, const PeerLink& table, int slot);
    void remove(const MessageId& id, const PeerLink& table, int slot);
    // Whether the table holds the all-zero id (it has an empty slot, or a slot that was given
    // the zero id).
    void setHoldsZero(const PeerLink& table, bool holds);

    // The table of lowest order that holds the id (none when no table does), and the lowest
    // slot holding it there (-1 for the zero id, which the index keeps no slots of).
    struct Holder {
        const PeerLink* table = nullptr;
        int slot = -1;
    };
    Holder firstHolder(const MessageId& id) const;
    const PeerLink* firstTable(const MessageId& id) const { return firstHolder(id).table; }
    // The lowest slot of `table` holding the (non-zero) id, or -1.
    int firstSlotIn(const MessageId& id, const PeerLink& table) const;

    size_t entryCount() const { return count_; }

private:
    // 16 bytes: the id itself stays in its table's slot, and a bucket keeps other bits of the
    // hash to pass over the wrong ones without looking there. A busy node indexes 128 slots
    // of every link; the smaller the buckets, the fewer of them miss the cache.
    struct Entry {
        const PeerLink* table = nullptr;  // none: the bucket is free
        uint32_t tag = 0;
        uint32_t slot = 0;
    };

    uint64_t hashOf(const MessageId& id) const;
    size_t homeOf(uint64_t hash) const { return static_cast<size_t>(hash) & (buckets_.size() - 1); }
    static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
    // Whether the entry names a slot that holds the id.
    static bool holds(const Entry& e, uint32_t tag, const MessageId& id);
    void grow(size_t capacity);
    void eraseAt(size_t bucket);

    // Open addressing with linear probing; one entry per occupied slot of any table, so an
    // id held by two tables (or twice in one) has two entries on the same probe path.
    std::vector<Entry> buckets_;
    size_t count_ = 0;
    // The hash is keyed per index, so that peers cannot choose ids that collide.
    uint64_t seed_[2] = {};
    // Tables holding the zero id, by their order.
    std::vector<std::pair<uint64_t, const PeerLink*>> holdingZero_;
};

}  // namespace skarvion
