/*
 * Feeds hand-built requests and strings to the checks made on web requests: whether the origin is
 * the same, which token is offered, whether the content type is JSON, and how bytes become UTF-8.
 * The tests walk tables of inputs and expected answers, with no server or socket involved.
 */
#include "web/request_checks.h"

#include <gtest/gtest.h>

#include "web/utf8_text.h"

namespace skarvion::web {
namespace {

TEST(RequestChecks, AnOriginMustBeThisOneAndNoOtherSiteMaySendTheRequest) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool allowed;
    };
    const std::pair<std::string, std::string> host = {"host", "127.0.0.1:6347"};
    const Case cases[] = {
        {{host}, true},
        {{host, {"origin", "http://127.0.0.1:6347"}}, true},
        {{host, {"origin", "HTTP://127.0.0.1:6347"}}, true},
        {{host, {"origin", "http://127.0.0.1:6348"}}, false},
        {{host, {"origin", "https://127.0.0.1:6347"}}, false},
        {{host, {"origin", "null"}}, false},
        {{host, {"sec-fetch-site", "same-origin"}}, true},
        {{host, {"sec-fetch-site", "none"}}, true},
        {{host, {"sec-fetch-site", "same-site"}}, false},
        {{host, {"sec-fetch-site", "cross-site"}}, false},
        {{{"origin", "http://127.0.0.1:6347"}}, false},
    };
    // The last case has an origin but no host to compare it with, so it is refused. The failure
    // text reads the last header, so a case needs at least one.
    for (const Case& c : cases) {
        HttpRequest request;
        request.headers = c.headers;
        EXPECT_EQ(sameOrigin(request), c.allowed) << c.headers.back().second;
    }
}

TEST(RequestChecks, TheTokenComesFromTheBearerHeaderOrTheCookieOfThisPort) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string token;
    };
    // The cookie's name must match whole: skarvion_token_63470 and xskarvion_token_6347 both
    // contain the wanted name and yield nothing. A second cookie header is searched too.
    const Case cases[] = {
        {{{"authorization", "Bearer abc"}}, "abc"},
        {{{"authorization", "bearer  abc "}}, "abc"},
        {{{"authorization", "Basic abc"}}, ""},
        {{{"cookie", "skarvion_token_6347=abc"}}, "abc"},
        {{{"cookie", "a=1; skarvion_token_6347=abc; b=2"}}, "abc"},
        {{{"cookie", "skarvion_token_63470=abc"}}, ""},
        {{{"cookie", "xskarvion_token_6347=abc"}}, ""},
        {{{"cookie", "a=1"}, {"cookie", "skarvion_token_6347=abc"}}, "abc"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.headers = c.headers;
        EXPECT_EQ(offeredToken(request, tokenCookieName(6347)), c.token);
    }
}

TEST(RequestChecks, OnlyJsonIsACommandsContentType) {
    const std::string yes[] = {"application/json", "Application/JSON",
                               "application/json; charset=utf-8", " application/json "};
    // The last entry shows that starting with application/json is not enough, while a parameter
    // after a semicolon is accepted.
    const std::string no[] = {"", "text/plain", "application/x-www-form-urlencoded",
                              "multipart/form-data", "application/jsonx"};
    for (const std::string& type : yes) EXPECT_TRUE(isJsonContentType(&type)) << type;
    for (const std::string& type : no) EXPECT_FALSE(isJsonContentType(&type)) << type;
    EXPECT_FALSE(isJsonContentType(nullptr));
}

TEST(Utf8Text, KeepsUtf8AndReadsOtherBytesAsLatin1) {
    // The byte E9 alone is not UTF-8, so it is taken as U+00E9 and written as C3 A9. The case with
    // a NUL gives its length, since a plain literal would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"song.mp3", "song.mp3"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"caf\xe9", "caf\xc3\xa9"},
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},              // overlong
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate
        {"\xe2\x82", "\xc3\xa2\xc2\x82"},              // cut short
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(toUtf8(bytes), text);
}

}  // namespace
}  // namespace skarvion::web
