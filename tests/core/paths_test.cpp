/*
 * Checks how paths are joined and how the download, profile and temporary directories are chosen.
 * The choices depend on environment variables and on what is on disk, so the tests point the
 * variables into a temporary directory and write the files there. The temporary directory is
 * declared before the variable guards, so the variables are put back before it goes away.
 */
#include "core/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace skarvion {
namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The text is copied because getenv's pointer may go stale once setenv runs. A variable
        // that was not set leaves old_ without a value, and the destructor then unsets it.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, perhaps over a newer one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Paths, JoinUsesOneSeparator) {
    EXPECT_EQ(paths::join("/a/b", "c.ini"), "/a/b/c.ini");
    EXPECT_EQ(paths::join("/a/b/", "c.ini"), "/a/b/c.ini");
    EXPECT_EQ(paths::join("/a/b", "/c.ini"), "/a/b/c.ini");
    EXPECT_EQ(paths::join("/", "tmp"), "/tmp");
    EXPECT_EQ(paths::join("", "c.ini"), "c.ini");
}

TEST(Paths, DownloadDirectoryFollowsUserDirs) {
    test::TempDir dir;
    ScopedEnv home("HOME", dir.path() + "/home");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "/config");
    EXPECT_EQ(paths::downloadDirectory(), dir.path() + "/home/Downloads");

    dir.write("config/user-dirs.dirs",
              "# written by the desktop\n"
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/Incoming/\"\n");
    // $HOME is expanded and the trailing slash dropped. The file is read on every call, or this
    // answer would still be Downloads.
    EXPECT_EQ(paths::downloadDirectory(), dir.path() + "/home/Incoming");

    dir.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
    EXPECT_EQ(paths::downloadDirectory(), "/srv/dl");
}

TEST(Paths, ProfileBesideAWritableExecutableElseInTheConfigDirectory) {
    test::TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "/config");
    const std::string executable = paths::executablePath();
    ASSERT_FALSE(executable.empty());
    const std::string beside = executable.substr(0, executable.rfind('/'));
    const std::string profile = paths::defaultProfileDirectory();
    // Which branch runs depends on whether the directory of the test program is writable for the
    // user running it.
    if (::access(beside.c_str(), W_OK) == 0) {
        EXPECT_EQ(profile, beside);
    } else {
        EXPECT_EQ(profile, dir.path() + "/config/skarvion");
        // The test never makes this directory, so the call above must have.
        EXPECT_TRUE(std::filesystem::is_directory(profile));
    }
}

TEST(Paths, TheSystemsProgramDirectoriesAreNeverTheProfile) {
    test::TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "/config");
    // Where a package installs the node: the profile is the user's, whoever may write there.
    for (const char* installed :
         {"/usr/bin/skarvion", "/usr/local/bin/skarvion", "/bin/skarvion"}) {
        EXPECT_EQ(paths::profileDirectoryFor(installed), dir.path() + "/config/skarvion")
            << installed;
    }
    // A build tree the user may write to keeps its files beside the executable.
    ASSERT_TRUE(paths::ensureDirectory(dir.path() + "/build"));
    EXPECT_EQ(paths::profileDirectoryFor(dir.path() + "/build/skarvion"), dir.path() + "/build");
}

TEST(Paths, TemporaryAndEnsuredDirectories) {
    test::TempDir dir;
    // Trailing slashes go, but the root stays the root.
    const std::pair<std::string, std::string> cases[] = {
        {dir.path() + "//", dir.path()}, {"/", "/"}, {"///", "/"}};
    for (const auto& [value, meant] : cases) {
        // Lives for one pass of the loop, so TMPDIR is back to its old value before the next case.
        ScopedEnv tmp("TMPDIR", value);
        EXPECT_EQ(paths::temporaryDirectory(), meant) << "TMPDIR=" << value;
    }
    EXPECT_TRUE(paths::ensureDirectory(dir.path() + "/a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/a/b/c"));
    dir.write("file", "x");
    EXPECT_FALSE(paths::ensureDirectory(dir.path() + "/file"));
}

}  // namespace
}  // namespace skarvion
