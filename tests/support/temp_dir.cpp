/*
 * Creates a uniquely named directory, reads and writes files in it, and deletes the tree with the
 * object.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace skarvion::test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "skarvion-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    // An empty path records failure and keeps the destructor from removing anything.
    path_ = made ? std::string(made) : std::string();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports file system errors without throwing, as a destructor must not
    // throw.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string full = file(name);
    // Lets name hold subdirectories, such as a/b.txt.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    return full;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace skarvion::test
