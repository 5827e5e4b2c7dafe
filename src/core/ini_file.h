#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skarvion::ini {

// The private-profile file: "[section]" lines open sections, "key=value" lines hold values.
// Sections and keys are matched without regard to letter case; blanks around a key and its
// value are not part of them; lines starting with ';' or '#' are comments. A value enclosed in
// double quotes is read without them, and a value is written in quotes when it begins or ends
// with a blank or is itself so enclosed, so that every value reads back as it was written.

// The value of `key` in `section`, cut so that it fits a buffer of `bufferSize` bytes together
// with its terminating NUL; nothing when the file, the section or the key is missing.
std::optional<std::string> readValue(const std::string& path, std::string_view section,
                                     std::string_view key, size_t bufferSize = 2048);

// Writes every pair in one pass: a key's line in the section is replaced, a missing key is
// added at the end of the section, a missing section is added at the end of the file. Every
// other line stays as it was. Returns false when the file could not be written (errno tells
// why); the file then keeps what it had.
bool writeValues(const std::string& path, std::string_view section,
                 const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace skarvion::ini
