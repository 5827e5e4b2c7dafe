#include "share/search_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.h"
#include "overlay/hit_list.h"
#include "share/share_index.h"
#include "support/temp_dir.h"

namespace skarvion {
namespace {

using namespace std::string_literals;

TEST(SplitKeywords, PacksKeywordsAsTheNetworkDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {"Blue  - \"Slow Rain\"", "blue\0slow rain\0\0\0"s},
        {"abc\"def\"", "abcdef\0\0\0"s},
        {"abc\"\"def", "abc\0def\0\0"s},
        {"x \"\"y", "x\0\0y\0\0"s},
        {"\"\"abc", "\0abc\0\0"s},
        {".", "\0\0"s},
        {"", "\0\0"s},
        {"MP3", "mp3\0\0"s},
        {"Jazz Zone", "jazz\0zone\0\0"s},  // 'z', the last letter, is one
        {"Caf\xC3\xA9 bar", "caf\0bar\0\0"s},
        {"\"Caf\xC3\xA9!\"", "caf\xC3\xA9!\0\0\0"s},
        {"\"open phrase", "open phrase\0\0"s},
        {"tab\there", "tab\0here\0\0"s},
    };
    for (const auto& [text, packed] : cases) {
        const std::string result = splitKeywords(text);
        EXPECT_EQ(result, packed) << text;
        EXPECT_LE(result.size(), text.size() + 2) << text;
    }
}

class Matching : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {
                 "/music/Blue/Slow Rain.mp3",    // 0
                 "/music/blue - slow.mp3",       // 1
                 "/music/jazz/Abcdef.wav",       // 2
                 "/music/abc def.wav",           // 3
                 "/music/MP3s/track one.ogg",    // 4
                 "C:\\share\\song.Mp3",          // 5
                 "/music/Vol 2/take 2.ogg",      // 6
                 "/music/vol 2 live.ogg",        // 7
                 "/music/readme",                // 8
                 "/music/{x}.ogg",               // 9
                 "/music/caf\xC3\xA9 slow.ogg",  // 10
             }) {
            index_.addFile(path, static_cast<uint32_t>(100 + index_.fileCount()));
        }
    }

    std::vector<int32_t> matches(const std::string& text, int limit = -1) const {
        return findMatches(index_, text, limit);
    }

    ManualClock clock_;
    ShareIndex index_{"", "mp3", clock_};
};

TEST_F(Matching, KeywordsMustAllOccurSomewhereInThePath) {
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::pair<std::string, std::vector<int>> cases[] = {
        {"Blue  - \"Slow Rain\"", {0}},
        {"blue slow", {0, 1}},
        {"abc\"def\"", {2}},
        {"\"abc def\"", {3}},
        {".", all},
        {"\"\"blue", all},
        {"blue \"\"jazz", {0, 1}},  // the empty phrase ends the list
        {"blue\"\"jazz", {}},       // glued to a word it only ends the word
        {"mp3", {0, 1, 4, 5}},      // directories count, any case
        {"music", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}},
        {"jazz blue", {}},
        {"blue\xC3\xA9slow", {0, 1}},  // bytes of 0x80 and above separate words
        {"caf\xC3\xA9", {10}},
        {"\"caf\xC3\xA9 slow\"", {10}},
        // One character is found only before a space or at the end of the path.
        {"2", {7}},
        {"e", {1, 6, 8}},
        {"\"e \"", {1, 6, 8}},
        {"\"e x\"", {}},
        // Bit 0x20 folds the first two bytes: '[' meets '{'.
        {"\"[x\"", {9}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(matches(text), expected) << text;
}

TEST(MatchingPositions, KeywordIsFoundAtEveryOffsetOfThePath) {
    // Paths of many lengths, so that the keyword sits at every place of an eight-byte block
    // and at the end of the path.
    for (size_t offset = 0; offset < 20; ++offset) {
        for (size_t tail = 0; tail < 10; ++tail) {
            const std::string before(offset, 'x');
            const std::string after(tail, 'y');
            ManualClock clock;
            ShareIndex index("", "mp3", clock);
            index.addFile(before + "AbC" + after, 0);  // 0
            index.addFile(before + "ab" + after, 0);   // 1
            index.addFile(before + "q" + after, 0);    // 2
            index.addFile(before + "q " + after, 0);   // 3
            const std::pair<const char*, std::vector<int>> cases[] = {
                {"abc", {0}},
                {"ab", {0, 1}},
                {"bc", {0}},
                {"ba", {}},
                {"q", tail == 0 ? std::vector<int>{2, 3} : std::vector<int>{3}},
            };
            for (const auto& [text, expected] : cases) {
                EXPECT_EQ(findMatches(index, text, -1), expected)
                    << text << " at " << offset << ", tail " << tail;
            }
        }
    }
}

TEST_F(Matching, LimitCountsTheHitsAdded) {
    // "ogg" matches 4, 6, 7, 9 and 10.
    EXPECT_EQ(matches("ogg", 2), (std::vector<int>{4, 6}));
    EXPECT_EQ(matches("ogg", 0), (std::vector<int>{}));
    EXPECT_EQ(matches(".", 0), (std::vector<int>{}));
    EXPECT_EQ(matches("ogg", -1), (std::vector<int>{4, 6, 7, 9, 10}));
    EXPECT_EQ(matches("ogg", -2147483647 - 1), (std::vector<int>{4, 6, 7, 9, 10}));

    HitList hits;
    addHit(hits, 99, "earlier", "", 1);
    addFileHits(hits, index_, findMatches(index_, "ogg", 2));
    ASSERT_EQ(hits.count(), 3);
    EXPECT_EQ(hits.entries[0].fileIndex, 99);
    EXPECT_EQ(hits.entries[2].fileIndex, 6);
}

TEST_F(Matching, HitsCarryTheFileNameAndSize) {
    index_.addFile("plain.mp3", 5);
    index_.addFile("/long/" + std::string(300, 'n') + ".mp3", 6);
    HitList hits;
    addFileHits(hits, index_, findMatches(index_, "mp3", -1));
    ASSERT_EQ(hits.count(), 6);
    const Hit& fromBackslashes = hits.entries[3];
    EXPECT_EQ(fromBackslashes.fileIndex, 5);
    EXPECT_EQ(fromBackslashes.name, "song.Mp3");
    EXPECT_EQ(fromBackslashes.fileSize, 105u);
    EXPECT_EQ(fromBackslashes.extra, "");
    EXPECT_EQ(hits.entries[1].name, "blue - slow.mp3");
    EXPECT_EQ(hits.entries[4].name, "plain.mp3");
    EXPECT_EQ(hits.entries[5].name, std::string(255, 'n'));
}

// A word of the shared directory's own location (its owner's name, "home", the temporary
// directory) answers with nothing; the subfolders below it and the file names still count.
TEST(MatchingBelowTheShare, TheSharedDirectorysOwnPathIsNotSearched) {
    test::TempDir dir;
    for (const char* name : {"home/alice/Shared/a.mp3", "home/alice/Shared/jazz/b.mp3",
                             "home/alice/Shared/alice/c.mp3", "home/alice/Other/shared d.mp3"}) {
        dir.write(name, "x");
    }
    ManualClock clock;
    // The second directory is written with its separator: the same place begins the search.
    ShareIndex index(dir.file("home/alice/Shared") + ";" + dir.file("home/alice/Other/"), "mp3",
                     clock);
    while (index.scanStep(50) != -1) {
    }
    ASSERT_EQ(index.fileCount(), 4);
    auto names = [&](const std::string& text) {
        std::vector<std::string> found;
        for (int32_t i : findMatches(index, text, -1)) {
            found.emplace_back(fileNameOf(index.files()[static_cast<size_t>(i)].path));
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("alice"), (Names{"c.mp3"}));
    EXPECT_EQ(names("home"), Names{});
    EXPECT_EQ(names("tmp"), Names{});
    EXPECT_EQ(names("shared"), (Names{"shared d.mp3"}));
    EXPECT_EQ(names("jazz"), (Names{"b.mp3"}));
    EXPECT_EQ(names("mp3"), (Names{"a.mp3", "b.mp3", "c.mp3", "shared d.mp3"}));
    // The record still holds the whole path: uploads open it by that.
    EXPECT_EQ(index.files()[0].path.rfind(dir.path(), 0), 0u);
}

}  // namespace
}  // namespace skarvion
