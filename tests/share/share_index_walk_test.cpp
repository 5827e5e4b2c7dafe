#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "share/share_index.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

namespace skarvion {
namespace {

namespace fs = std::filesystem;

// Moves a manual clock by `stepMs` at every reading, so that a walk step with a budget of B
// milliseconds does exactly B + 1 units of work (a directory opened or an entry handled).
class SteppingClock final : public Clock {
public:
    SteppingClock(ManualClock& base, uint32_t stepMs) : base_(base), stepMs_(stepMs) {}
    uint32_t tickCount() const override {
        base_.advance(stepMs_);
        return base_.tickCount();
    }
    int64_t wallSeconds() const override { return base_.wallSeconds(); }

private:
    ManualClock& base_;
    uint32_t stepMs_;
};

// root/a.mp3 b.mp3 notes.txt sub1/x.mp3 sub2/y.mp3 sub2/deeper/z.mp3
class WalkTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"a.mp3", "b.mp3", "notes.txt", "sub1/x.mp3", "sub2/y.mp3", "sub2/deeper/z.mp3"}) {
            dir_.write(std::string("root/") + name, "data");
        }
        root_ = dir_.file("root");
    }

    static std::vector<std::string> paths(const ShareIndex& index) {
        std::vector<std::string> result;
        for (const SharedFile& file : index.files()) result.push_back(file.path);
        return result;
    }

    // Record paths below `base`, in index order.
    static std::vector<std::string> relativePaths(const ShareIndex& index,
                                                  const std::string& base) {
        std::vector<std::string> result;
        for (const std::string& path : paths(index)) {
            result.push_back(path.rfind(base + "/", 0) == 0 ? path.substr(base.size() + 1) : path);
        }
        return result;
    }

    static void finish(ShareIndex& index, int budgetMs) {
        for (int steps = 0; index.scanStep(budgetMs) != -1; ++steps) ASSERT_LT(steps, 10000);
    }

    // A walk that never ends (a listing that held "." or "..", say) ends the run in seconds
    // with a message, instead of hanging it: with a standing clock one step would go on for
    // ever.
    test::Watchdog watchdog_{std::chrono::seconds(20)};
    test::TempDir dir_;
    std::string root_;
    const std::vector<std::string> walkOrder_{"a.mp3", "b.mp3", "sub2/y.mp3", "sub2/deeper/z.mp3",
                                              "sub1/x.mp3"};
};

TEST_F(WalkTree, OneStepWalksEverythingWhileTheClockStands) {
    ManualClock clock;
    ShareIndex index(root_, "mp3", clock);
    EXPECT_EQ(index.scanStep(50), 5);
    EXPECT_FALSE(index.isScanning());
    EXPECT_EQ(index.scanStep(50), -1);
    // Listed to the end before any subdirectory; subdirectories last found first; a parent's
    // files before its subdirectories' files.
    EXPECT_EQ(relativePaths(index, root_), walkOrder_);
}

TEST_F(WalkTree, StepsResumeWhereTheyStopped) {
    ManualClock base;
    SteppingClock clock(base, 1);
    ShareIndex index(root_, "mp3", clock);
    std::vector<int> counts;
    for (int result = 0; result != -1 && counts.size() < 100;) {
        result = index.scanStep(0);
        counts.push_back(result);
    }
    // One unit per step: root opened, its five entries, sub2 opened, "deeper" pushed, y.mp3,
    // deeper opened, z.mp3, sub1 opened, x.mp3, then the step that finds the stack empty.
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5, -1}));
    EXPECT_EQ(relativePaths(index, root_), walkOrder_);

    for (int budget : {1, 2, 3, 7}) {
        index.rescan(root_);
        finish(index, budget);
        EXPECT_EQ(relativePaths(index, root_), walkOrder_) << "budget " << budget;
    }
}

TEST_F(WalkTree, NewExtensionsApplyToFilesExaminedLater) {
    ManualClock base;
    SteppingClock clock(base, 1);
    ShareIndex index(root_, "mp3", clock);
    for (int i = 0; i < 3; ++i) index.scanStep(0);  // a.mp3 and b.mp3 found
    index.setExtensions("txt");
    finish(index, 0);
    EXPECT_EQ(relativePaths(index, root_),
              (std::vector<std::string>{"a.mp3", "b.mp3", "notes.txt"}));
}

TEST_F(WalkTree, DeadlineHoldsAcrossTheTickWrap) {
    for (int i = 0; i < 60; ++i) dir_.write("wide/f" + std::to_string(100 + i) + ".mp3", "");
    ManualClock base(0xFFFFFFF0u);
    SteppingClock clock(base, 1);
    ShareIndex index(dir_.file("wide"), "mp3", clock);
    // Opening the directory and 50 files make the 51 units of a 50 ms budget.
    EXPECT_EQ(index.scanStep(50), 50);
    EXPECT_EQ(index.scanStep(50), 60);
}

// A directory too big to list in one read spends the step's budget on its listing as well: one
// part of the listing per unit of work, and its entries only once it is all read, so that
// their order and indices are those of a walk that listed it at once.
TEST_F(WalkTree, AHugeDirectoryIsListedAPartAtATimeWithinTheBudget) {
    constexpr int kParts = 3;
    // "." and ".." take their places in the reads, as any entry does.
    const int count = (kParts - 1) * DirectoryListing::kEntriesPerRead + 100;
    std::vector<std::string> sorted;
    for (int i = 0; i < count; ++i) {
        // Created out of name order, so that no file system lists them sorted by chance.
        const std::string name = "f" + std::to_string(10000 + (i * 7919) % count) + ".mp3";
        dir_.write("huge/" + name, "");
        sorted.push_back(name);
    }
    std::sort(sorted.begin(), sorted.end());

    ManualClock base;
    SteppingClock clock(base, 1);
    ShareIndex stepped(dir_.file("huge"), "mp3", clock);
    std::vector<int> counts;
    for (int i = 0; i < kParts + 2; ++i) counts.push_back(stepped.scanStep(0));
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 1, 2})) << "one part of the listing per unit";
    finish(stepped, 0);
    EXPECT_EQ(relativePaths(stepped, dir_.file("huge")), sorted);

    ManualClock standing;
    ShareIndex atOnce(dir_.file("huge"), "mp3", standing);
    EXPECT_EQ(atOnce.scanStep(50), count);
    EXPECT_EQ(paths(atOnce), paths(stepped));
}

TEST_F(WalkTree, ConfiguredDirectoriesAreWalkedLastWrittenFirst) {
    dir_.write("other/o.mp3", "");
    const std::string other = dir_.file("other");
    ManualClock clock;
    ShareIndex index(other + ";;" + root_, "mp3", clock);
    finish(index, 50);
    std::vector<std::string> expected;
    for (const std::string& path : walkOrder_) expected.push_back(root_ + "/" + path);
    expected.push_back(other + "/o.mp3");
    EXPECT_EQ(paths(index), expected);

    // A trailing separator gives the very same records.
    ShareIndex trailing(other + "/;" + root_ + "/;", "mp3", clock);
    finish(trailing, 50);
    EXPECT_EQ(paths(trailing), expected);
}

TEST(ShareIndexWalk, JoinAddsNoDoubledSeparator) {
    EXPECT_EQ(joinPath("/m", "a.mp3"), "/m/a.mp3");
    EXPECT_EQ(joinPath("/m/", "a.mp3"), "/m/a.mp3");
    // A '\' ends a name here, not a directory: "m\" is a directory of its own.
    EXPECT_EQ(joinPath("/m\\", "a.mp3"), "/m\\/a.mp3");
}

TEST(ShareIndexWalk, EmptyDirectoryListEndsAtTheFirstStep) {
    ManualClock clock;
    for (const char* list : {"", ";;"}) {
        ShareIndex index(list, "mp3", clock);
        EXPECT_TRUE(index.isScanning());
        EXPECT_EQ(index.scanStep(50), 0) << '"' << list << '"';
        EXPECT_EQ(index.scanStep(50), -1);
    }
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(WalkTree, RescanMidWalkClosesTheWalkAndRestartsNumbering) {
    dir_.write("other/o1.mp3", std::string(2048, 'x'));
    dir_.write("other/o2.mp3", "");
    const int before = openDescriptors();
    ManualClock base;
    SteppingClock clock(base, 1);
    ShareIndex index(root_, "mp3", clock);
    for (int i = 0; i < 9; ++i) index.scanStep(0);  // inside sub2, y.mp3 found
    ASSERT_EQ(index.fileCount(), 3);
    ASSERT_GT(openDescriptors(), before);

    index.rescan(dir_.file("other"));
    EXPECT_EQ(index.fileCount(), 0);
    EXPECT_EQ(index.totalKilobytes(), 0);
    EXPECT_EQ(index.fileAt(0, nullptr, nullptr), 1);
    EXPECT_EQ(openDescriptors(), before);

    finish(index, 0);
    EXPECT_EQ(relativePaths(index, dir_.file("other")),
              (std::vector<std::string>{"o1.mp3", "o2.mp3"}));
    EXPECT_EQ(index.totalKilobytes(), 2);
}

TEST_F(WalkTree, EntriesThatVanishMidWalkAreSkipped) {
    ManualClock base;
    SteppingClock clock(base, 1);
    ShareIndex index(root_, "mp3", clock);
    index.scanStep(0);  // root opened and listed
    index.scanStep(0);  // a.mp3
    fs::remove(root_ + "/b.mp3");
    fs::remove_all(root_ + "/sub2");
    finish(index, 0);
    EXPECT_EQ(relativePaths(index, root_), (std::vector<std::string>{"a.mp3", "sub1/x.mp3"}));
}

TEST_F(WalkTree, UnreadableDirectoriesAndFilesAreSkipped) {
    fs::permissions(root_ + "/sub2", fs::perms::none);
    fs::permissions(root_ + "/b.mp3", fs::perms::none);
    DIR* probe = opendir((root_ + "/sub2").c_str());
    if (probe) {
        closedir(probe);
        fs::permissions(root_ + "/sub2", fs::perms::owner_all);
        GTEST_SKIP() << "this user reads past permissions";
    }
    ManualClock clock;
    ShareIndex index(root_, "mp3", clock);
    finish(index, 50);
    fs::permissions(root_ + "/sub2", fs::perms::owner_all);
    EXPECT_EQ(relativePaths(index, root_), (std::vector<std::string>{"a.mp3", "sub1/x.mp3"}));
}

}  // namespace
}  // namespace skarvion
