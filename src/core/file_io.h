#pragma once

#include <string>

namespace skarvion::fileio {

enum class ReadResult { Ok, Missing, Failed };

// The whole content of a regular file. Missing when there is no such file; Failed when the
// path names something else or the file cannot be read.
ReadResult readWholeFile(const std::string& path, std::string& content);

// Replaces the file's content by writing a temporary file beside it and renaming it over the
// old one, so that a crash midway leaves either the old file or the new one, never half of
// either. An existing file keeps its permission bits. A symbolic link stays as it is: the
// file it leads to is replaced, from a temporary file in that file's directory. Refuses
// (false) a file that exists but may not be written, or that is not a regular file.
bool replaceFile(const std::string& path, const std::string& content);

}  // namespace skarvion::fileio
