/*
 * Pins the number generator to one fixed sequence of values from 0 to 32767, the same for every
 * instance.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace skarvion {
namespace {

TEST(Random, NeverSeededSoEveryGeneratorDrawsTheSameSpreadSequence) {
    Random first;
    Random second;
    std::vector<int> seen(32768, 0);
    for (int i = 0; i < 100000; ++i) {
        int value = first.next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        ASSERT_EQ(second.next(), value);
        ++seen[static_cast<size_t>(value)];
    }
    int used = 0;
    for (int count : seen) used += count > 0;
    // 100000 even random draws would hit about 31200 of the 32768 values, so 30000 leaves some
    // slack.
    EXPECT_GT(used, 30000) << "the values spread over the whole range";
    EXPECT_EQ(Random().next(), 16838) << "the same first value on every run";
}

}  // namespace
}  // namespace skarvion
