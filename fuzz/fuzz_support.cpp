#include "fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace skarvion::fuzz {

namespace {

void removeTree(const std::string& directory) {
    if (DIR* listing = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(listing)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string path = directory + "/" + name;
            if (::unlink(path.c_str()) != 0) removeTree(path);
        }
        ::closedir(listing);
    }
    ::rmdir(directory.c_str());
}

std::string makeScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/skarvion-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

}  // namespace

const std::string& scratchDirectory() {
    // Static setup of the fuzzing process, not project state: one directory for the whole run,
    // cleaned away at exit so that long runs leave nothing behind. The name is never freed:
    // the exit handler that removes the directory runs after static objects are destroyed.
    static const std::string* const directory = [] {
        const auto* made = new std::string(makeScratchDirectory());
        std::atexit([] { removeTree(scratchDirectory()); });
        return made;
    }();
    return *directory;
}

std::string writeScratchFile(std::string_view name, std::string_view content) {
    std::string path = scratchDirectory() + "/" + std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) fail("cannot write the scratch file", __FILE__, __LINE__);
    return path;
}

std::string readScratchFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read the scratch file back", __FILE__, __LINE__);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace skarvion::fuzz
