#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skarvion::fileio {

enum class ReadResult { Ok, Missing, Failed };

// The whole content of a regular file. Missing when there is no such file; Failed when the
// path names something else or the file cannot be read.
ReadResult readWholeFile(const std::string& path, std::string& content);

// What replaceFile puts after the file's name for its temporary file: a word nobody gives a
// backup of their own, and mkstemp's six random characters. (A '.' and six letters alone was
// also "Skarvion.ini.backup", which the start-up's clean-up then deleted.)
inline constexpr const char* kTemporaryMark = ".save-";
inline constexpr const char* kTemporarySuffix = ".save-XXXXXX";

// Replaces the file's content by writing a temporary file beside it, flushing it to the
// disk and renaming it over the old one, so that a crash or a full disk midway leaves either
// the old file or the new one, never half of either. An existing file keeps its permission
// bits. A symbolic link stays as it is: the file it leads to is replaced, from a temporary
// file in that file's directory. Refuses (false) a file that exists but may not be written,
// or that is not a regular file. On false, errno tells why and no temporary file is left.
bool replaceFile(const std::string& path, const std::string& content);

// Whether `name` is a temporary file replaceFile makes for `fileName`: the name, ".save-" and
// six letters or digits.
bool isTemporaryOf(std::string_view name, std::string_view fileName);

// Removes the temporary files of `fileName` in `directory` (regular files only) that were
// last changed at least `olderThanSeconds` ago: a process killed while saving leaves its
// temporary file behind, and a younger one may still be another process's save under way.
// Answers how many went.
int removeStaleTemporaries(const std::string& directory, std::string_view fileName,
                           int64_t olderThanSeconds);

}  // namespace skarvion::fileio
