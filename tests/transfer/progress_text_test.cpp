// The progress texts of both sides at the rates and sizes a fast link brings: no figure
// overflows, and the percentage is exact up to the largest file a transfer takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "transfer/download_transfer.h"
#include "transfer/upload_response.h"

namespace skarvion {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
constexpr int64_t kGiB = int64_t{1} << 30;

struct Case {
    int64_t position;
    int64_t base;  // the range start (upload) or rate base (download)
    int64_t size;  // the file size (upload) or expected end (download)
    uint32_t elapsedMs;
    std::string text;
};

TEST(ProgressText, HighRatesAndLargeFilesOnBothSides) {
    const std::vector<Case> cases = {
        // 3 GB/s for a second: three million kB/s.
        {3'000'000'000, 0, 4 * kGiB, 1000, "69% (3000000.0k/s)"},
        // A quarter of the largest file in the 46 days of a nearly wrapped tick count.
        {kLargest / 2, kLargest / 4, kLargest, 4'000'000'000u, "49% (576460752.3k/s)"},
        // One byte short of the largest file: still short of 100.
        {kLargest - 1, 0, kLargest, 1, "99% (9223372036854775.8k/s)"},
        {kLargest, 0, kLargest, 1000, "100% (9223372036854775.8k/s)"},
        // A rate beyond 64 bits is held at the largest.
        {kLargest, 0, kLargest, 1, "100% (9223372036854775.8k/s)"},
        // Resumed near the end of a 5 GiB file: the rate counts this transfer's bytes only.
        {5 * kGiB, 5 * kGiB - 1'000'000, 5 * kGiB, 250, "100% (4000.0k/s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(uploadProgressText(c.position, c.base, c.size, c.elapsedMs), c.text);
        EXPECT_EQ(downloadProgressText(c.position, c.base, c.size, c.elapsedMs), c.text);
    }
    // No time yet: the upload shows 0.0, the download its rate of -1, which reads the same.
    EXPECT_EQ(uploadProgressText(kGiB, 0, 2 * kGiB, 0), "50% (0.0k/s)");
    EXPECT_EQ(downloadProgressText(kGiB, 0, 2 * kGiB, 0), "50% (0.0k/s)");
    // No length announced.
    EXPECT_EQ(downloadProgressText(kLargest, 0, 0, 1000), "666% (9223372036854775.8k/s)");
}

}  // namespace
}  // namespace skarvion
