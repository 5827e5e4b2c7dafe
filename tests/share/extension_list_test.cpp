/*
 * Runs small tables of cases over the way a list of extensions is parsed, packed and matched. The
 * first test takes file names through extensionOf and a ShareIndex without directories, while the
 * second looks at a bare ExtensionList. The last fills the packed room to its final byte, then
 * asks for one byte more.
 */
#include "share/extension_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "share/share_index.h"

namespace skarvion {
namespace {

struct SharingCase {
    const char* extensions;
    const char* name;
    bool shared;
};

TEST(ExtensionRules, DecideWhichNamesAreShared) {
    const SharingCase cases[] = {
        {"mp3", "SONG.MP3", true},
        {"MP3", "song.mp3", true},
        {"mp3", "song.", false},
        {"mp3", "song.mp3.txt", false},
        {"mp3;txt", "song.mp3.txt", true},
        {"zip", "archive.tar.zip", true},
        {"tar", "archive.tar.zip", false},
        {"mp3", "mp3", true},
        {"mp3", "mp3x", false},
        {"mp3", "x.mp", false},
        {"mp3; wav;;ogg", "a.ogg", true},
        {"mp3; wav;;ogg", "a.wav", true},
        {"", "song.mp3", false},
    };
    ManualClock clock;
    for (const SharingCase& c : cases) {
        ShareIndex index("", c.extensions, clock);
        // The extension is what follows the last dot, compared whole and without regard to case:
        // archive.tar.zip answers to zip but not to tar. A name without a dot counts as its own
        // extension, so a file called mp3 is shared.
        EXPECT_EQ(index.isSharedExtension(extensionOf(c.name)), c.shared)
            << c.name << " under \"" << c.extensions << "\"";
    }
}

TEST(ExtensionRules, ListIsSplitAtRunsOfSemicolonsAndSpaces) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"mp3; wav;;ogg", {"mp3", "wav", "ogg"}},
        {" ;mp3 ;", {"mp3"}},
        {"", {}},
        {"; ;", {}},
    };
    for (const auto& [text, expected] : cases) {
        ExtensionList list;
        list.assign(text);
        EXPECT_EQ(list.entries(), expected) << '"' << text << '"';
    }
}

TEST(ExtensionRules, ListKeepsWhatFitsItsPackedRoom) {
    ManualClock clock;
    ShareIndex index(
        "", "mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;asf;zip;rar", clock);
    // Each entry costs its length plus one byte: 16 of three letters take 64, mpeg takes 5, it and
    // xm take 3 each, and the final NUL makes 76.
    EXPECT_EQ(index.extensions().packedSize(), 76u);

    // 63 entries of three letters take 252 bytes; with the final NUL 253 of the 256.
    std::string text;
    for (int i = 0; i < 63; ++i) text += "abc;";
    ExtensionList list;
    list.assign(text + "de");  // 3 more bytes: exactly full
    EXPECT_EQ(list.entries().size(), 64u);
    EXPECT_EQ(list.packedSize(), 256u);

    list.assign(text + "def;a");  // 4 more bytes would not fit; what follows is dropped too
    EXPECT_EQ(list.entries().size(), 63u);
    EXPECT_EQ(list.packedSize(), 253u);
    EXPECT_FALSE(list.contains("def"));
    EXPECT_FALSE(list.contains("a"));
}

}  // namespace
}  // namespace skarvion
