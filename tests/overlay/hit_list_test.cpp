#include "overlay/hit_list.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(getHit(hits, 1, nullptr), 0);
    for (int outside : {-1, 2}) {
        Hit untouched;
        untouched.fileIndex = -5;
        EXPECT_EQ(getHit(hits, outside, &untouched), 1);
        EXPECT_EQ(untouched.fileIndex, -5);
    }

    clearHits(hits);
    EXPECT_EQ(hits.count(), 0);
    EXPECT_EQ(getHit(hits, 0, &hit), 1);
}

}  // namespace
}  // namespace skarvion
