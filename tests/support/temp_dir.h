#pragma once

#include <string>

namespace skarvion::test {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes `content` to path()/name, creating it; returns the full path.
    std::string write(const std::string& name, const std::string& content) const;
    // The whole content of path()/name, or empty when it cannot be read.
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace skarvion::test
