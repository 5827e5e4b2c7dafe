/*
 * Walks real directory trees in a temporary directory and checks which entries become records,
 * with what path and size, and how the kilobyte total adds up. Most tests lay out the files first,
 * build a ShareIndex over them, run it to the end with walk and then compare its records. The
 * ManualClock is not advanced, so the time budget of a step does not run out. The last test adds
 * records by hand and needs no walk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Keeps index order, so comparing the result with a list also checks the order of the walk.
std::vector<std::string> namesOf(const ShareIndex& index) {
    std::vector<std::string> names;
    for (const SharedFile& file : index.files()) names.emplace_back(fileNameOf(file.path));
    return names;
}

void walk(ShareIndex& index) {
    // The clock stands, so a walk that never ends would hang in its first step.
    test::Watchdog bound(std::chrono::seconds(20));
    // The cap on steps catches a walk that keeps returning without reaching -1, while the watchdog
    // covers a single step that does not return. A failed ASSERT leaves only this function, and
    // the calling test continues.
    for (int steps = 0; index.scanStep(50) != -1; ++steps) ASSERT_LT(steps, 10000);
}

TEST(ShareIndexEntries, LinksAreFollowedToFilesOnlyAndSpecialFilesAreLeftAlone) {
    test::TempDir dir;
    dir.write("root/real.mp3", "real");
    dir.write("root/sub/s.mp3", "s");
    const std::string root = dir.file("root");
    fs::create_symlink("real.mp3", root + "/link.mp3");
    fs::create_symlink("missing.mp3", root + "/dead.mp3");
    fs::create_symlink("self.mp3", root + "/self.mp3");
    fs::create_directory_symlink(".", root + "/loop");
    fs::create_directory_symlink("..", root + "/up");
    // A linked directory is not entered even when its own name ends in a shared extension, nor is
    // it recorded as a file.
    fs::create_directory_symlink("sub", root + "/dirlink.mp3");
    // Opening a FIFO for reading would wait for a writer and hang the node.
    ASSERT_EQ(mkfifo((root + "/pipe.mp3").c_str(), 0644), 0);

    ManualClock clock;
    ShareIndex index(root, "mp3", clock);
    walk(index);
    EXPECT_EQ(namesOf(index), (std::vector<std::string>{"link.mp3", "real.mp3", "s.mp3"}));
    EXPECT_EQ(index.files()[0].path, root + "/link.mp3");
    // The size is that of the target: real.mp3 holds 4 bytes, while the link's own text is 8
    // characters long.
    EXPECT_EQ(index.files()[0].size, 4u);
}

TEST(ShareIndexEntries, SizesAndKilobytes) {
    test::TempDir dir;
    dir.write("m/a1023.mp3", std::string(1023, 'x'));
    dir.write("m/b1024.mp3", std::string(1024, 'x'));
    dir.write("m/c2047.mp3", std::string(2047, 'x'));
    dir.write("m/d3072.mp3", std::string(3072, 'x'));
    ManualClock clock;
    ShareIndex index(dir.file("m"), "mp3", clock);
    walk(index);
    ASSERT_EQ(index.fileCount(), 4);
    EXPECT_EQ(index.files()[0].size, 1023u);
    // Each file is rounded down to whole kilobytes before it is added, which gives 5. Rounding the
    // sum of 7166 bytes once would give 6.
    EXPECT_EQ(index.totalKilobytes(), 0 + 1 + 1 + 3);
}

TEST(ShareIndexEntries, HugeFilesClampTheirSizeAndTheTotalSaturates) {
    test::TempDir dir;
    const std::string huge = dir.write("m/huge.mp3", "");
    ASSERT_EQ(truncate(huge.c_str(), 5LL << 30), 0);  // sparse: no space is used
    ManualClock clock;
    ShareIndex index(dir.file("m"), "mp3", clock);
    walk(index);
    ASSERT_EQ(index.fileCount(), 1);
    EXPECT_EQ(index.files()[0].size, 0xFFFFFFFFu);
    // The total is built from the clamped size: 4294967295 / 1024 rounds down to 4194303.
    EXPECT_EQ(index.totalKilobytes(), 4194303);

    // Together with the file on disk this makes 513 records. 512 of them come to 2147483136, still
    // 511 below the largest int32_t, so it is the last one that reaches the cap.
    for (int i = 0; i < 512; ++i) index.addFile("x.mp3", 0xFFFFFFFFu);
    EXPECT_EQ(index.totalKilobytes(), 2147483647);
}

// A directory path of `length` characters below `base`, made of `fill` characters.
std::string directoryOfLength(const std::string& base, size_t length, char fill) {
    // The base must be at least two characters shorter than the length asked for, to leave room
    // for a separator and a name. A remainder of up to 200 becomes the last name; a longer one
    // gives up 150 characters and a separator first, which leaves at least 50 for the next. With
    // 400 left the names are 150, 150 and 98 long, all within the usual limit of 255 for one name.
    std::string path = base;
    while (path.size() < length) {
        const size_t left = length - path.size() - 1;  // after the next '/'
        path += "/" + std::string(left <= 200 ? left : 150, fill);
    }
    return path;
}

TEST(ShareIndexEntries, LongPathsAreCutAndTooDeepDirectoriesSkipped) {
    test::TempDir dir;
    const std::string a(200, 'a');
    const std::string b(200, 'b');
    const std::string c(250, 'c');
    const std::string d(250, 'd');
    const std::string name = std::string(150, 'n') + ".mp3";
    dir.write("m/" + a + "/" + b + "/" + name, "");
    // The path of the directory of e's passes 1023 characters: nothing in it is reached.
    dir.write("m/" + a + "/" + b + "/" + c + "/" + d + "/" + std::string(200, 'e') + "/x.mp3", "");
    // A directory whose path is just 1023 characters long is walked; one more, and it is not.
    const std::string atLimit =
        directoryOfLength(dir.file("m"), ShareIndex::kMaxDirectoryPath, 'p');
    const std::string pastLimit =
        directoryOfLength(dir.file("m"), ShareIndex::kMaxDirectoryPath + 1, 'q');
    std::filesystem::create_directories(atLimit);
    std::filesystem::create_directories(pastLimit);
    // TempDir::write takes names relative to its directory, so the leading path and its separator
    // are taken off.
    dir.write(atLimit.substr(dir.path().size() + 1) + "/at.mp3", "");
    dir.write(pastLimit.substr(dir.path().size() + 1) + "/over.mp3", "");

    ManualClock clock;
    ShareIndex index(dir.file("m"), "mp3", clock);
    walk(index);
    std::vector<std::string> records;
    for (const SharedFile& file : index.files()) records.push_back(file.path);
    const std::string full = dir.file("m/" + a + "/" + b + "/" + name);
    // Makes sure the path really is longer than a record can hold; otherwise the cut would go
    // untested.
    ASSERT_GT(full.size(), 511u);
    std::vector<std::string> expected = {full.substr(0, 511), atLimit.substr(0, 511)};
    // Both sides are sorted because this test is about which records exist, not the order they
    // were found in.
    std::sort(records.begin(), records.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);
}

TEST(ShareIndexEntries, FileAtAnswersInsideTheIndexOnly) {
    ManualClock clock;
    ShareIndex index("", "mp3", clock);
    index.addFile("/m/a.mp3", 10);
    index.addFile("/m/b.mp3", 20);
    EXPECT_EQ(index.fileCount(), 2);

    std::string path = "untouched";
    uint32_t size = 7;
    // These are the nearest indices on either side of the two valid ones, 0 and 1. A refused call
    // returns 1 and must leave both outputs as they were.
    for (int32_t outside : {-1, 2}) {
        EXPECT_EQ(index.fileAt(outside, &path, &size), 1);
        EXPECT_EQ(path, "untouched");
        EXPECT_EQ(size, 7u);
    }
    EXPECT_EQ(index.fileAt(1, &path, &size), 0);
    EXPECT_EQ(path, "/m/b.mp3");
    EXPECT_EQ(size, 20u);
    // Either output may be null, so a caller can ask only whether the index is valid.
    EXPECT_EQ(index.fileAt(0, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace skarvion
