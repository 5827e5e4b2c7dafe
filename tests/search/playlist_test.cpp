/*
 * Checks how search results become a playlist file. The early tests build text from name and
 * location pairs and compare whole lines, including names that must be escaped or dropped. A small
 * decoder written here independently reverses the escaping, and the location format is checked in
 * both directions. The file tests then write into temporary directories and look at the content,
 * mode, owner and neighbours of the result, and at the cases where writing must fail and leave
 * things as they were.
 */
#include "search/playlist.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "search/result_location.h"
#include "support/temp_dir.h"

namespace skarvion {
namespace {

// The bytes 0 to 15 in hexadecimal, the same identifier that LocationsRoundTrip builds byte by
// byte.
const std::string kId = "000102030405060708090A0B0C0D0E0F";

// What the serving side does with the request path: every %XX becomes the byte it names.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the percent sign; a cut-off one such as "%4" at the
        // end is copied as it stands. The casts matter because isxdigit is undefined for negative
        // char values, which bytes above 0x7F can be.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(uint8_t(text[i + 1])) &&
            std::isxdigit(uint8_t(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            // Skips the two digits, and the loop's own step passes the percent sign: "%2F" is read
            // as one byte, 47.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Lists everything in the directory, hidden names too, so a leftover temporary file would show.
// The iterator's order is unspecified, so comparing with a fixed list works only while one name is
// expected.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(Playlist, OneLinePerStreamableResultInTheServingSidesForm) {
    PlaylistText playlist = buildPlaylist({
        {"song.mp3", "10.0.0.5:6346:12:" + kId},
        {"next.ogg", "192.168.1.9:40000:0:" + kId},
        {"noid.mp3", "10.0.0.5:6346:3"},               // two ':' are enough
        {"digits.mp3", "10.0.0.5:6346:44xyz:" + kId},  // the index ends at the first non-digit
    });
    EXPECT_EQ(playlist.lines, 4);
    EXPECT_EQ(playlist.text,
              "http://10.0.0.5:6346/get/12/song.mp3\n"
              "http://192.168.1.9:40000/get/0/next.ogg\n"
              "http://10.0.0.5:6346/get/3/noid.mp3\n"
              "http://10.0.0.5:6346/get/44/digits.mp3\n");
}

TEST(Playlist, NamesAreEscapedAndUnsafeEntriesLeftOut) {
    struct Case {
        std::string name;
        std::string location;
        std::string line;  // empty: left out
    };
    // Shared by the cases that test the name, so that only the name can decide whether the line is
    // kept.
    const std::string at = "10.0.0.5:6346:12:" + kId;
    const std::string head = "http://10.0.0.5:6346/get/12/";
    const Case cases[] = {
        {"a b.mp3", at, head + "a%20b.mp3\n"},
        {"100%.mp3", at, head + "100%25.mp3\n"},
        {"#1 hit?.mp3", at, head + "%231%20hit%3F.mp3\n"},
        {"x+y.mp3", at, head + "x%2By.mp3\n"},
        {"caf\xC3\xA9.mp3", at, head + "caf%C3%A9.mp3\n"},
        {"it's (live) & more.mp3", at, head + "it's%20(live)%20&%20more.mp3\n"},
        {"dir/\"q\"<>\\^`{|}[].mp3", at,
         head + "dir%2F%22q%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D.mp3\n"},
        // A name from a reply stays below "/get/N/" once a player removes dot segments.
        {"../../admin/reboot.cgi", at, head + "..%2F..%2Fadmin%2Freboot.cgi\n"},
        {"..", at, ""},
        {".", at, ""},
        {"...mp3", at, head + "...mp3\n"},
        {"a.mp3\r\nhttp://elsewhere/x", at, ""},
        {"a.mp3\nfile:///etc/passwd", at, ""},
        {"tab\t.mp3", at, ""},
        {"del\x7F.mp3", at, ""},
        {"esc\x1B.mp3", at, ""},
        {"one.mp3", "10.0.0.5:6346", ""},
        {"none.mp3", "", ""},
        {"negative.mp3", "10.0.0.5:6346:-3:" + kId, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry is built alone, so the line count can only be 0 or 1 and must agree with
        // whether text came out.
        PlaylistText playlist = buildPlaylist({{c.name, c.location}});
        EXPECT_EQ(playlist.text, c.line);
        EXPECT_EQ(playlist.lines, c.line.empty() ? 0 : 1);
    }
}

TEST(Playlist, EveryPrintableByteComesBackFromTheServingSidesDecoding) {
    std::string name;
    // Control bytes and 0x7F are left out because such names get no line at all. The remaining 223
    // bytes include 0x80 to 0xFF in plain sequence, which is not valid UTF-8, so the escaping has
    // to work on bytes and not on characters.
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (c != 0x7F) name.push_back(static_cast<char>(c));
    }
    std::string encoded = encodeStreamName(name);
    EXPECT_EQ(percentDecoded(encoded), name);
    for (char c : encoded) {
        unsigned char u = static_cast<unsigned char>(c);
        // A raw '#' or '?' would end the path of the URL, and some decoders read '+' as a space,
        // so these must appear only in escaped form.
        EXPECT_TRUE(u > 0x20 && u < 0x7F && c != '#' && c != '?' && c != '+') << int{u};
    }
    PlaylistText playlist = buildPlaylist({{name, "10.0.0.5:6346:1:" + kId}});
    ASSERT_EQ(playlist.lines, 1);
    // The first newline is also the last character, so no byte of the name can start a second
    // playlist entry.
    EXPECT_EQ(playlist.text.find('\n'), playlist.text.size() - 1);
}

TEST(Playlist, LocationsRoundTrip) {
    ClientId id;
    for (int i = 0; i < 16; ++i) id.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    uint8_t octets[4] = {1, 2, 3, 4};
    uint32_t address;
    // Copying the octets keeps them in network byte order whatever the machine's own order is,
    // which is how formatResultLocation expects the address.
    std::memcpy(&address, octets, 4);
    std::string text = formatResultLocation(address, 40000, 7, id);
    EXPECT_EQ(text, "1.2.3.4:40000:7:" + kId);
    ResultLocation where;
    ASSERT_EQ(parseResultLocation(text, where), 0);
    EXPECT_EQ(where.host, "1.2.3.4");
    EXPECT_EQ(where.port, 40000);
    EXPECT_EQ(where.fileIndex, 7);
    // A negative index can be formatted but not parsed back: the parser answers 1 instead of 0.
    // This is why a result with such a location gets no playlist line.
    EXPECT_EQ(formatResultLocation(address, 6346, -2, id), "1.2.3.4:6346:-2:" + kId);
    EXPECT_EQ(parseResultLocation("1.2.3.4:6346:-2:" + kId, where), 1);
}

TEST(PlaylistFileTest, WrittenOwnerOnlyReplacingAnEarlierOneAndLinksAreNotFollowed) {
    test::TempDir directory;
    PlaylistText first =
        buildPlaylist({{"a.mp3", "10.0.0.5:6346:1:" + kId}, {"b.mp3", "10.0.0.5:6346:2:" + kId}});
    PlaylistFile file = writePlaylist(directory.path(), first);
    ASSERT_TRUE(file.written);
    EXPECT_EQ(file.path, directory.path() + "/skarvion.m3u");
    EXPECT_EQ(file.lines, 2);
    EXPECT_EQ(directory.read("skarvion.m3u"), first.text);
    struct stat info {};
    // lstat describes the name itself; stat would follow a link and report on its target.
    ASSERT_EQ(::lstat(file.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // A shorter one replaces it whole, and nothing is left beside it.
    PlaylistText second = buildPlaylist({{"c.mp3", "10.0.0.5:6346:3:" + kId}});
    ASSERT_TRUE(writePlaylist(directory.path(), second).written);
    EXPECT_EQ(directory.read("skarvion.m3u"), second.text);
    // Catches a temporary file left next to the playlist.
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"skarvion.m3u"}));

    // A link at the playlist's name is replaced; what it points to is not touched.
    std::string victim = directory.write("victim", "keep me");
    std::filesystem::remove(file.path);
    std::filesystem::create_symlink(victim, file.path);
    ASSERT_TRUE(writePlaylist(directory.path(), first).written);
    EXPECT_EQ(directory.read("victim"), "keep me");
    // The name must now hold a regular file again, which shows that the link was replaced and not
    // written through.
    ASSERT_EQ(::lstat(file.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(directory.read("skarvion.m3u"), first.text);
}

TEST(PlaylistFileTest, NothingIsWrittenWhereThePlaylistCannotBeMade) {
    test::TempDir directory;
    PlaylistText text = buildPlaylist({{"a.mp3", "10.0.0.5:6346:1:" + kId}});
    EXPECT_FALSE(writePlaylist(directory.file("missing"), text).written);

    // A directory holding the playlist's name cannot be replaced by a file, so the write must fail
    // and also clean up whatever it had begun.
    std::filesystem::create_directory(directory.file("skarvion.m3u"));
    EXPECT_FALSE(writePlaylist(directory.path(), text).written);
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"skarvion.m3u"}));
}

TEST(PlaylistFileTest, AnotherUsersPlaylistIsLeftAlone) {
    // Only root can give a file away with chown, so for other users the case cannot be set up.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to make a file of another user";
    test::TempDir directory;
    std::string planted = directory.write("skarvion.m3u", "http://elsewhere/x\n");
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    PlaylistText text = buildPlaylist({{"a.mp3", "10.0.0.5:6346:1:" + kId}});
    EXPECT_FALSE(writePlaylist(directory.path(), text).written);
    // The old content and the single name show that the refusal neither changed the file nor left
    // another beside it.
    EXPECT_EQ(directory.read("skarvion.m3u"), "http://elsewhere/x\n");
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"skarvion.m3u"}));
}

}  // namespace
}  // namespace skarvion
