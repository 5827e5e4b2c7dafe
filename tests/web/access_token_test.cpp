/*
 * Loads tokens from files in temporary directories and checks the reported Result, the token text
 * and the file's permission bits together. A missing or unusable file gives a newly made token, a
 * usable one is read back, and a symbolic link is refused. The last test covers the plain
 * comparison of two secrets.
 */
#include "web/access_token.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace skarvion::web {
namespace {

// The mask drops the file type bits, so a regular file of mode 0600 gives 0600 and not 0100600.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(AccessToken, MadeOnceOnlyTheUserCanReadItAndKeptAfterwards) {
    test::TempDir profile;
    std::string path = profile.file("skarvion.token");
    AccessToken first;
    ASSERT_EQ(first.load(path), AccessToken::Result::Made);
    EXPECT_EQ(first.text().size(), AccessToken::kMadeLength);
    EXPECT_EQ(first.text().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(modeOf(path), 0600u);

    AccessToken again;
    ASSERT_EQ(again.load(path), AccessToken::Result::Read);
    EXPECT_EQ(again.text(), first.text());

    // A second directory must give a different token, so the text cannot be a fixed one.
    AccessToken other;
    test::TempDir elsewhere;
    ASSERT_EQ(other.load(elsewhere.file("skarvion.token")), AccessToken::Result::Made);
    EXPECT_NE(other.text(), first.text());
}

TEST(AccessToken, AFileOthersCanReadIsClosedAndOneWithoutATokenIsReplaced) {
    test::TempDir profile;
    std::string path = profile.file("skarvion.token");
    const std::string own(40, 'k');
    // The line ending is not part of the token: 42 bytes in the file must load as 40 characters.
    profile.write("skarvion.token", own + "\r\n");
    chmod(path.c_str(), 0644);
    AccessToken token;
    ASSERT_EQ(token.load(path), AccessToken::Result::Repaired);
    EXPECT_EQ(token.text(), own);
    EXPECT_EQ(modeOf(path), 0600u);

    // 31 and 129 characters fall outside the accepted length; the last two hold a space or a
    // percent sign instead.
    for (const std::string& unusable : {std::string(), std::string(31, 'a'), std::string(129, 'a'),
                                        std::string(40, 'a') + " b", std::string(40, '%')}) {
        profile.write("skarvion.token", unusable);
        AccessToken made;
        ASSERT_EQ(made.load(path), AccessToken::Result::Made) << unusable;
        EXPECT_EQ(made.text().size(), AccessToken::kMadeLength);
        EXPECT_EQ(modeOf(path), 0600u);
    }
}

TEST(AccessToken, ALinkInThePlaceOfTheFileIsNotFollowed) {
    test::TempDir profile;
    std::string target = profile.write("elsewhere", std::string(64, 'a'));
    ASSERT_EQ(symlink(target.c_str(), profile.file("skarvion.token").c_str()), 0);
    AccessToken token;
    EXPECT_EQ(token.load(profile.file("skarvion.token")), AccessToken::Result::Failed);
    EXPECT_TRUE(token.text().empty());
    // A token that failed to load must match nothing, though sameSecret finds two empty strings
    // equal.
    EXPECT_FALSE(token.matches(""));
    EXPECT_EQ(profile.read("elsewhere"), std::string(64, 'a'));
}

TEST(AccessToken, SecretsCompareWhole) {
    const std::string secret(64, 'a');
    EXPECT_TRUE(sameSecret(secret, secret));
    EXPECT_FALSE(sameSecret(secret, secret.substr(0, 63)));
    EXPECT_FALSE(sameSecret(secret + "a", secret));
    EXPECT_FALSE(sameSecret(std::string(63, 'a') + "b", secret));
    EXPECT_FALSE(sameSecret("", secret));
    EXPECT_TRUE(sameSecret("", ""));
}

}  // namespace
}  // namespace skarvion::web
