/*
 * Checks a store that keeps integers and texts under keys in one section of an ini file. A value
 * is looked up in the file on its first read and then answered from memory. Changes stay in memory
 * until flush or the end of the store's life, when the changed keys alone are merged into the file
 * as it then stands. That is why many tests put the store in an inner block and look at the file
 * after it, and why reading back what was written takes a second store.
 */
#include "core/settings_store.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace skarvion {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    std::string path() const { return dir.file("Skarvion.ini"); }
    std::string content() const { return dir.read("Skarvion.ini"); }
    // Counts directories too but does not look inside them. A temporary file left beside the
    // settings file would raise the number.
    int filesInDirectory() const {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            ++count;
        }
        return count;
    }

    test::TempDir dir;
};

TEST_F(SettingsStoreTest, FirstRunWritesOnlyWhatWasSetIntegersFirst) {
    {
        SettingsStore store(path(), "Skarvion");
        EXPECT_EQ(store.getInt("port", 6346), 6346);
        EXPECT_EQ(store.getString("extlist", "mp3;mp2"), "mp3;mp2");
        store.setString("downloadpath", "/home/u/in");
        // Set after the text but written before it, since integers come first in the file.
        store.setInt("keepupnet", 6);
        // Setting the value a key already has still counts as a change.
        EXPECT_EQ(store.getInt("maxdl", 4), 4);
        store.setInt("maxdl", 4);
        EXPECT_EQ(store.getInt("keepupnet", 0), 6);
        // Nothing reaches the file before the store goes away.
        EXPECT_FALSE(std::filesystem::exists(path()));
    }
    // port and extlist are missing because they were only read: a default handed to a getter never
    // reaches the file.
    EXPECT_EQ(content(), "[Skarvion]\nkeepupnet=6\nmaxdl=4\ndownloadpath=/home/u/in\n");
    // The file was replaced in one piece, with no temporary left behind.
    EXPECT_EQ(filesInDirectory(), 1);
}

TEST_F(SettingsStoreTest, NothingChangedLeavesTheFileUntouched) {
    dir.write("Skarvion.ini", "[Skarvion]\r\nport = 7\r\n");
    {
        SettingsStore store(path(), "Skarvion");
        EXPECT_EQ(store.getInt("port", 6346), 7);
    }
    // The blanks around the equals sign and the CRLF line ends survive because a store without
    // changes does not rewrite the file.
    EXPECT_EQ(content(), "[Skarvion]\r\nport = 7\r\n");
}

TEST_F(SettingsStoreTest, NegativeAndExtremeIntegersRoundTrip) {
    {
        SettingsStore store(path(), "Skarvion");
        store.setInt("forceip_addr", -2130706240);
        // The two ends of the 32-bit range must survive the way to text and back without overflow.
        store.setInt("low", INT32_MIN);
        store.setInt("high", INT32_MAX);
    }
    EXPECT_NE(content().find("forceip_addr=-2130706240\n"), std::string::npos);
    // A new store starts with an empty cache, so these values come from the file.
    SettingsStore store(path(), "Skarvion");
    EXPECT_EQ(store.getInt("forceip_addr", -1), -2130706240);
    EXPECT_EQ(store.getInt("low", 0), INT32_MIN);
    EXPECT_EQ(store.getInt("high", 0), INT32_MAX);
}

TEST_F(SettingsStoreTest, ValuesReadOnceIgnoreLaterHandEdits) {
    dir.write("Skarvion.ini", "[Skarvion]\nport=1000\nextlist=mp3\nmaxdl=2\n");
    SettingsStore store(path(), "Skarvion");
    EXPECT_EQ(store.getInt("port", 6346), 1000);
    EXPECT_EQ(store.getString("extlist", "x"), "mp3");
    store.setInt("maxdl", 9);
    // Edits the file behind the store's back, after each of the three keys has been read or set.
    dir.write("Skarvion.ini", "[Skarvion]\nport=2000\nextlist=avi\nmaxdl=3\n");
    EXPECT_EQ(store.getInt("port", 6346), 1000);
    EXPECT_EQ(store.getString("extlist", "x"), "mp3");
    EXPECT_EQ(store.getInt("maxdl", 0), 9);
    // Writes while the store is still alive. The file is read again at this point, or the hand
    // edits of port and extlist would be lost.
    store.flush();
    // The changed key overwrites the hand edit; the merely read ones keep it.
    EXPECT_EQ(content(), "[Skarvion]\nport=2000\nextlist=avi\nmaxdl=9\n");
}

TEST_F(SettingsStoreTest, WriteLeavesEveryOtherLineAsItWas) {
    const std::string longLine(3000, 'z');
    const std::string before =
        "stray=outside any section\r\n"
        "; settings of the node\r\n"
        "[Other]\r\n"
        "port=1\r\n"
        "\r\n"
        "[Skarvion]\r\n"
        "# hand-written note\r\n"
        "  PORT  =  6346  \r\n"
        "this line has no equals sign\r\n"
        "unknown=kept\r\n" +
        longLine +
        "\r\n"
        "\r\n"
        "; introduces the next section\r\n"
        "[Third]\r\n"
        "port=3";
    dir.write("Skarvion.ini", before);
    {
        SettingsStore store(path(), "Skarvion");
        // Replaces the line "  PORT  =  6346  " in its place, with the spelling given here and no
        // blanks. The port lines in the sections before and after are not touched.
        store.setInt("port", 7000);
        // The section has no such key yet, so a line is added after its last text and before the
        // blank line and the comment that lead to the next section. It takes the CRLF line end of
        // the file.
        store.setString("extlist", "mp3;ogg");
    }
    const std::string after =
        "stray=outside any section\r\n"
        "; settings of the node\r\n"
        "[Other]\r\n"
        "port=1\r\n"
        "\r\n"
        "[Skarvion]\r\n"
        "# hand-written note\r\n"
        "port=7000\r\n"
        "this line has no equals sign\r\n"
        "unknown=kept\r\n" +
        longLine +
        "\r\n"
        "extlist=mp3;ogg\r\n"
        "\r\n"
        "; introduces the next section\r\n"
        "[Third]\r\n"
        "port=3";
    // The last line still has no line end, since nothing was added after it.
    EXPECT_EQ(content(), after);
}

// A last line without its line end (a file edited by hand) gets one before anything is added
// after it, so the added line never runs on from it.
TEST_F(SettingsStoreTest, MissingSectionOrKeyIsAddedAfterALastLineWithoutLineEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"[Other]\nport=1", "[Other]\nport=1\n[Skarvion]\nport=7\n"},
        {"[Skarvion]\nmaxdl=2", "[Skarvion]\nmaxdl=2\nport=7\n"},
    };
    // In the first case the section is missing and is added with its header; in the second only
    // the key is.
    for (const auto& [before, after] : cases) {
        dir.write("Skarvion.ini", before);
        {
            SettingsStore store(path(), "Skarvion");
            store.setInt("port", 7);
        }
        EXPECT_EQ(content(), after);
    }
}

TEST_F(SettingsStoreTest, FileKeysAndSectionsIgnoreCaseButCacheKeysDoNot) {
    dir.write("Skarvion.ini", "[SKARVION]\nPort=5\n");
    {
        SettingsStore store(path(), "Skarvion");
        EXPECT_EQ(store.getInt("port", 0), 5);
        // A differently cased key is another entry in the cache, read from the file anew.
        store.setInt("PORT", 8);
        // Still 5 from the cache, although both spellings lead to the same line of the file.
        EXPECT_EQ(store.getInt("port", 0), 5);
    }
    // The changed entry replaces the line Port=5 and brings its own spelling, while the section
    // header keeps the one it had.
    EXPECT_EQ(content(), "[SKARVION]\nPORT=8\n");
}

TEST_F(SettingsStoreTest, KeysAreTheSameWhenTheirFirstSixteenCharactersAre) {
    {
        SettingsStore store(path(), "Skarvion");
        // The first sixteen characters end at p, so FIRST and SECOND fall away and both calls
        // reach one entry.
        store.setInt("abcdefghijklmnopFIRST", 1);
        EXPECT_EQ(store.getInt("abcdefghijklmnopSECOND", 0), 1);
        store.setString("0123456789abcdefX", "text");
        EXPECT_EQ(store.getString("0123456789abcdefY", ""), "text");
        // Fifteen characters are one short of the cut, so this is a different key and the default
        // comes back.
        EXPECT_EQ(store.getInt("abcdefghijklmno", 42), 42);
    }
    // The keys are written in their cut form.
    EXPECT_EQ(content(), "[Skarvion]\nabcdefghijklmnop=1\n0123456789abcdef=text\n");
}

TEST_F(SettingsStoreTest, LongValueIsReadCutToTheBuffer) {
    dir.write("Skarvion.ini", "[Skarvion]\ndatabasepath=" + std::string(5000, 'd') + "\n");
    SettingsStore store(path(), "Skarvion");
    // 4095 of the 5000 characters are kept and the rest is dropped without an error.
    EXPECT_EQ(store.getString("databasepath", ""), std::string(4095, 'd'));
}

// The longest directory list the node stores reads back whole after a restart.
TEST_F(SettingsStoreTest, TheLongestListTheNodeStoresReadsBackWhole) {
    std::string list;
    while (list.size() < 4095) list += "/home/user/private;";
    // The loop ends at or past 4095 characters, so the list is cut to exactly the longest length
    // that is read back whole.
    list.resize(4095);
    {
        SettingsStore store(path(), "Skarvion");
        store.setString("databasepath", list);
    }
    SettingsStore again(path(), "Skarvion");
    EXPECT_EQ(again.getString("databasepath", ""), list);
}

// Blanks around a value in the file are not part of it, and one pair of enclosing quotes is
// taken off, so the texts those rules would change are written in quotes.
TEST_F(SettingsStoreTest, TextsReadBackExactlyAsWritten) {
    // Fills the buffer, quotes aside.
    const std::string longest = std::string(SettingsStore::kReadBuffer - 2, 'd') + " ";
    struct Case {
        std::string text;
        std::string line;
    };
    // A text gets quotes if it begins or ends with a blank, or if it already stands in a pair of
    // quotes, which reading would otherwise strip. A lone quote or one at the start only is no
    // pair, so those texts are written bare.
    const Case cases[] = {
        {"/music/new ", "v=\"/music/new \""},
        {"\t/music", "v=\"\t/music\""},
        {" ", "v=\" \""},
        {"\"quoted\"", "v=\"\"quoted\"\""},
        {"\"\"", "v=\"\"\"\""},
        {"\"", "v=\""},
        {"\"open", "v=\"open"},
        {"a \"b\" c", "v=a \"b\" c"},
        {"", "v="},
        {longest, "v=\"" + longest + "\""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path());
        {
            SettingsStore store(path(), "Skarvion");
            store.setString("v", c.text);
        }
        EXPECT_EQ(content(), "[Skarvion]\n" + c.line + "\n");
        // The first store would have answered from its cache, so only a new one shows what the
        // file really gives back.
        SettingsStore again(path(), "Skarvion");
        EXPECT_EQ(again.getString("v", "default"), c.text) << c.line;
    }

    // Files written by hand or before any value needed quotes read as they always did.
    const std::pair<std::string, std::string> handWritten[] = {
        {"v =  spaced out \t", "spaced out"},
        {"v=  \" kept \"  ", " kept "},
        {"v=\"", "\""},
    };
    // Blanks outside the quotes are dropped and those inside are kept; a single quote is taken as
    // text.
    for (const auto& [line, text] : handWritten) {
        dir.write("Skarvion.ini", "[Skarvion]\n" + line + "\n");
        SettingsStore store(path(), "Skarvion");
        EXPECT_EQ(store.getString("v", "default"), text) << line;
    }
}

TEST_F(SettingsStoreTest, LineBreakInATextCannotPlantOtherKeys) {
    {
        SettingsStore store(path(), "Skarvion");
        // The text is cut at the line break. Written whole, its second half would become a port
        // line of its own.
        store.setString("databasepath", "/music\nport=1");
    }
    EXPECT_EQ(content(), "[Skarvion]\ndatabasepath=/music\n");
}

TEST_F(SettingsStoreTest, IntegersAreReadFromTheirLeadingDecimalNumber) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // A number may follow blanks and a sign, and what comes after the digits is ignored. Without
    // digits the default of -99 is returned. 4294967295 is one less than 2 to the power 32 and
    // wraps to -1 in 32 signed bits.
    const Case cases[] = {
        {"12", 12},   {"-7", -7}, {"+3", 3},  {"12abc", 12},      {"\t 40", 40},
        {"abc", -99}, {"", -99},  {"-", -99}, {"4294967295", -1},
    };
    for (const Case& c : cases) {
        dir.write("Skarvion.ini", std::string("[Skarvion]\nvalue=") + c.text + "\n");
        SettingsStore store(path(), "Skarvion");
        EXPECT_EQ(store.getInt("value", -99), c.expected) << "value \"" << c.text << "\"";
    }
}

TEST_F(SettingsStoreTest, GarbageFilesGiveDefaults) {
    // The length is given because the bytes include zeros; without it the string would end at the
    // first of them.
    const std::string binary("\x00\xff\x01[\x00]\n\x7f=\x00", 11);
    const std::string cases[] = {
        "",
        binary,
        "port=5\nextlist=a\n",  // keys before any section belong to none
        "no section at all\nport=5\n",
        "[Skarvion\nport=5\n",
        "[Skarvion]\nport\n=5\nport 5\n",
        "[Skarvion]\n" + std::string(5000, '=') + "\n" + std::string(5000, '[') + "\n",
        "[Other]\nport=5\nextlist=a\n",
        "[Skarvion]\nother=1\n[Next]\nport=5\nextlist=a\n",  // the section ends at the next
    };
    for (const std::string& garbage : cases) {
        dir.write("Skarvion.ini", garbage);
        SettingsStore store(path(), "Skarvion");
        // In each case no usable port line stands in the right section: a header without its
        // closing bracket opens none, and a line without a key or an equals sign is passed over.
        EXPECT_EQ(store.getInt("port", 6346), 6346);
        EXPECT_EQ(store.getString("extlist", "mp3"), "mp3");
    }
    // A valid line after the garbage is still found.
    dir.write("Skarvion.ini",
              "[Skarvion]\n" + binary + "\n" + std::string(5000, 'x') + "\nport=5\n");
    // Lines that cannot be read, even one of 5000 characters, do not end the section.
    SettingsStore store(path(), "Skarvion");
    EXPECT_EQ(store.getInt("port", 6346), 5);
}

TEST_F(SettingsStoreTest, UnwritableFileLosesChangesSilently) {
    dir.write("plain", "not a directory");
    std::filesystem::create_directory(dir.file("folder"));
    // Three ways to fail: the directory does not exist, a plain file stands where a directory is
    // needed, and the path itself is a directory.
    const std::string paths[] = {
        dir.file("missing/Skarvion.ini"),
        dir.file("plain/Skarvion.ini"),
        dir.file("folder"),
    };
    for (const std::string& unwritable : paths) {
        {
            SettingsStore store(unwritable, "Skarvion");
            EXPECT_EQ(store.getInt("port", 6346), 6346);
            store.setInt("port", 1);
            store.setString("extlist", "mp3");
        }
        SettingsStore again(unwritable, "Skarvion");
        // The default again: the set values went with the first store, and neither store reported
        // an error.
        EXPECT_EQ(again.getInt("port", 6346), 6346) << unwritable;
    }
    // The failed writes must not damage what stood in the way, so the directory and the plain file
    // are checked as well.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
    EXPECT_EQ(dir.read("plain"), "not a directory");
}

TEST_F(SettingsStoreTest, PermissionsAreKeptAndAReadOnlyFileIsLeftAlone) {
    // A file the user keeps to himself (it holds the client identifier) stays so.
    namespace fs = std::filesystem;
    dir.write("Skarvion.ini", "[Skarvion]\nport=4\n");
    // The file is replaced by a new one when saved, so its permissions have to be carried over or
    // they would change.
    fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write);
    {
        SettingsStore store(path(), "Skarvion");
        store.setInt("port", 5);
    }
    EXPECT_EQ(content(), "[Skarvion]\nport=5\n");
    EXPECT_EQ(fs::status(path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The part above does not need this and has already run; only the read-only check below
    // depends on an ordinary user.
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    // Replacing a file by renaming needs write permission on the directory only, so the system
    // would not stop it here. The store has to respect the file's own permissions.
    std::filesystem::permissions(path(), std::filesystem::perms::owner_read);
    {
        SettingsStore store(path(), "Skarvion");
        store.setInt("port", 1);
    }
    EXPECT_EQ(content(), "[Skarvion]\nport=5\n");
    // The refused save leaves no temporary file behind either.
    EXPECT_EQ(filesInDirectory(), 1);
}

// A settings file that is a symbolic link stays one: the file it leads to is replaced, from a
// temporary file beside that file.
TEST_F(SettingsStoreTest, SavingThroughASymbolicLinkReplacesTheFileItLeadsTo) {
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("real"));
    fs::create_symlink("c.ini", dir.file("real/c.link"));  // relative to its own directory
    struct Case {
        const char* what;
        std::string target;
        std::string file;  // what the link finally leads to, below the test directory
        bool exists;
    };
    // A relative target counts from the directory of the link that holds it. For the third case
    // the path goes from Skarvion.ini to real/c.link and from there to real/c.ini, so links are
    // followed to the end.
    const Case cases[] = {
        {"relative", "real/a.ini", "real/a.ini", true},
        {"absolute", dir.file("real/b.ini"), "real/b.ini", true},
        {"to another link", "real/c.link", "real/c.ini", true},
        {"to no file yet", "real/d.ini", "real/d.ini", false},
    };
    for (const Case& c : cases) {
        // Removes the link of the case before, not the file it led to; create_symlink fails if the
        // name is still taken.
        fs::remove(path());
        if (c.exists) dir.write(c.file, "[Skarvion]\nport=1\n");
        fs::create_symlink(c.target, path());
        {
            SettingsStore store(path(), "Skarvion");
            store.setInt("port", 2);
        }
        // A rename onto the link's own path would have turned it into a plain file and left the
        // target with its old content.
        EXPECT_TRUE(fs::is_symlink(path())) << c.what;
        EXPECT_EQ(dir.read(c.file), "[Skarvion]\nport=2\n") << c.what;
        // Temporary files are named after the file they replace.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".ini."), std::string::npos)
                << c.what << ": " << entry.path();
        }
    }
    EXPECT_EQ(filesInDirectory(), 2) << "the link and the directory of its targets";
}

TEST_F(SettingsStoreTest, SectionNameIsCutOrDefaulted) {
    const std::string forty(40, 'S');
    {
        SettingsStore store(path(), forty);
        // Of the forty characters 31 are kept, and the header in the file is written with the same
        // cut name.
        EXPECT_EQ(store.section(), forty.substr(0, 31));
        store.setInt("port", 1);
    }
    EXPECT_EQ(content(), "[" + forty.substr(0, 31) + "]\nport=1\n");
    EXPECT_EQ(SettingsStore(dir.file("other.ini"), "").section(), "config");
}

TEST(SettingsFileName, DerivedFromTheExecutablePath) {
    struct Case {
        const char* executable;
        const char* expected;
    };
    // If the file name has a dot, whatever follows the last one becomes ini and the rest stays, so
    // skarvion.tar.gz gives skarvion.tar.ini. Without a dot the name passed as the second argument
    // is used, in the same directory. A dot in a directory such as x.d does not count, and a path
    // ending in a slash has no file name, so it takes the given name too.
    const Case cases[] = {
        {"/opt/x/skarvion", "/opt/x/Skarvion.ini"},
        {"/opt/x/skarvion.exe", "/opt/x/skarvion.ini"},
        {"/opt/x.d/skarvion", "/opt/x.d/Skarvion.ini"},
        {"/opt/x/skarvion.tar.gz", "/opt/x/skarvion.tar.ini"},
        {"/opt/x/skarvion.", "/opt/x/skarvion.ini"},
        {"/opt/x/", "/opt/x/Skarvion.ini"},
        {"skarvion", "Skarvion.ini"},
        {"skarvion.bin", "skarvion.ini"},
        {"", "Skarvion.ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsFileFromExecutable(c.executable, "Skarvion"), c.expected) << c.executable;
    }
}

}  // namespace
}  // namespace skarvion
