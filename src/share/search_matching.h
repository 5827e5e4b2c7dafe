#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "share/share_index.h"

namespace skarvion {

// The packed keyword list of a search text: keywords one after the other, each ended by a NUL,
// the list ended by an empty keyword. Outside double quotes a keyword is a run of ASCII letters
// (lowered) and digits, and every other byte, 0x80 and above included, separates; a quoted
// phrase keeps its spaces and punctuation and is one keyword, and an empty phrase ends the list
// unless it is glued to the end of a word.
std::string splitKeywords(std::string_view text);

// The index of every record whose path below its shared directory (subfolders and file name,
// SharedFile::searchFrom on) contains all the keywords of `text`, in index order, at most
// `limit` of them; 0 finds none, a negative limit never stops early. A text without keywords
// matches every record.
//
// Keywords compare ignoring case; the first two bytes of a keyword are folded by setting bit
// 0x20, the way every node of the network folds them, so the end of the path counts as a space
// there: a keyword of one character is found only where it is followed by a space or ends the
// path, and a two-byte phrase ending in a space also matches at the path's end.
std::vector<int32_t> findMatches(const ShareIndex& index, std::string_view text, int limit);

}  // namespace skarvion
