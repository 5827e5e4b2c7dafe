#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skarvion {

// The file extensions this node shares, as the user typed them into `extlist`. The list is
// kept within the room of its packed form (each extension followed by one NUL, the list ended
// by an empty entry), 256 bytes: an extension that would not fit is dropped together with every
// extension after it, so what is kept is always the front of what was typed.
class ExtensionList {
public:
    static constexpr size_t kPackedCapacity = 256;

    // Extensions separated by runs of ';' and ' '; "mp3; wav;;ogg" gives mp3, wav and ogg.
    void assign(std::string_view text);
    // True when `extension` equals one entry, ignoring the case of ASCII letters.
    bool contains(std::string_view extension) const;
    const std::vector<std::string>& entries() const { return entries_; }
    // Bytes the packed form takes, its final empty entry included.
    size_t packedSize() const { return packedSize_; }

private:
    std::vector<std::string> entries_;
    size_t packedSize_ = 1;
};

// The extension of a file name: the text after the last '.', empty for a name that ends in a
// dot. A name with no dot after its last '/' or '\' is returned whole, so a file called mp3
// is shared under the entry mp3.
std::string_view extensionOf(std::string_view name);

}  // namespace skarvion
