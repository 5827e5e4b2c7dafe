/*
 * Fills hit lists, one hit at a time or from a share index, and reads them back through getHit or
 * straight from the entries. getHit answers 0 for a position that holds a hit and 1 for one that
 * does not.
 */
#include "overlay/hit_list.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "share/share_index.h"

namespace skarvion {
namespace {

TEST(HitList, HitsAreCutToTheirWireLengthAndReadBackByPosition) {
    HitList hits;
    addHit(hits, 7, std::string(300, 'n'), "", 1234);
    addHit(hits, 9, "b.mp3", std::string(256, 'e'), 5);
    ASSERT_EQ(hits.count(), 2);

    Hit hit;
    ASSERT_EQ(getHit(hits, 0, &hit), 0);
    EXPECT_EQ(hit.fileIndex, 7);
    EXPECT_EQ(hit.fileSize, 1234u);
    EXPECT_EQ(hit.name, std::string(255, 'n'));
    ASSERT_EQ(getHit(hits, 1, &hit), 0);
    EXPECT_EQ(hit.extra.size(), 255u);
    // A null target is allowed and only asks whether the position exists.
    EXPECT_EQ(getHit(hits, 1, nullptr), 0);
    for (int outside : {-1, 2}) {
        Hit untouched;
        // A marker value: a failed read must leave the caller's hit as it was.
        untouched.fileIndex = -5;
        EXPECT_EQ(getHit(hits, outside, &untouched), 1);
        EXPECT_EQ(untouched.fileIndex, -5);
    }

    clearHits(hits);
    EXPECT_EQ(hits.count(), 0);
    EXPECT_EQ(getHit(hits, 0, &hit), 1);
}

// The matches of a search become hits in the order given; an index the share index does not
// hold (it may have been rescanned meanwhile) adds nothing.
TEST(HitList, FileHitsFollowTheGivenIndicesAndSkipUnknownOnes) {
    ManualClock clock;
    ShareIndex index("", "mp3", clock);
    index.addFile("/music/first.mp3", 10);
    index.addFile("C:\\share\\second.mp3", 20);
    HitList hits;
    // With two files only 0 and 1 are valid, so -1 and 2 drop out and the hits come as 1, then 0.
    // Names lose their folders with either kind of slash.
    addFileHits(hits, index, {1, -1, 2, 0});
    ASSERT_EQ(hits.count(), 2);
    EXPECT_EQ(hits.entries[0].fileIndex, 1);
    EXPECT_EQ(hits.entries[0].name, "second.mp3");
    EXPECT_EQ(hits.entries[0].fileSize, 20u);
    EXPECT_EQ(hits.entries[1].fileIndex, 0);
    EXPECT_EQ(hits.entries[1].name, "first.mp3");
    EXPECT_EQ(hits.entries[1].extra, "");
}

}  // namespace
}  // namespace skarvion
