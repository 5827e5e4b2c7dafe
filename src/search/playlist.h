#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skarvion {

// The playlist of stream addresses that "Stream selected files" hands to the desktop: one
// "http://host:port/get/index/name" line per result, each ended by a single LF, no header.

inline constexpr const char* kPlaylistFileName = "skarvion.m3u";

// One result to stream: its "File" and "Location" texts.
struct StreamEntry {
    std::string name;
    std::string location;
};

struct PlaylistText {
    std::string text;
    int lines = 0;
};

// The name as it goes into the address: every byte that a URL path may not carry as it is
// (among them '%', '#', '?', '+', blanks and bytes from 0x80 on) becomes %XX, so that a player
// asks the serving side, which decodes %XX, for exactly this name.
std::string encodeStreamName(std::string_view name);

// The playlist's content. An entry is left out when its location has fewer than two ':' or a
// negative file index, and when its name or host holds a control byte (CR, LF and the like
// would start a line of the peer's choosing).
PlaylistText buildPlaylist(const std::vector<StreamEntry>& entries);

struct PlaylistFile {
    bool written = false;  // false: nothing was created or replaced
    std::string path;
    int lines = 0;
};

// Writes the playlist as skarvion.m3u in `directory` (the temporary directory). The file is
// another local user's to neither plant nor read: the content goes into a new file made
// exclusively with owner-only permissions under a random name beside it, which is then renamed
// over the old playlist. An existing playlist that belongs to somebody else is left alone and
// nothing is written; a symbolic link there is replaced, never followed.
PlaylistFile writePlaylist(const std::string& directory, const PlaylistText& playlist);

}  // namespace skarvion
