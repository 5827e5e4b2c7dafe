#pragma once

#include <string>
#include <string_view>

namespace skarvion::web {

// The secret that every API call must carry: made on the first start, kept in the profile in
// a file that only the user can read, and shown once in the address printed at start.
class AccessToken {
public:
    static constexpr const char* kFileName = "skarvion.token";
    // A made token: 32 random bytes as 64 lower-case hexadecimal digits.
    static constexpr size_t kMadeLength = 64;
    // A token written into the file by hand is used when it is this long or longer and holds
    // only characters that need no escaping in an address.
    static constexpr size_t kMinLength = 32;
    static constexpr size_t kMaxLength = 128;

    enum class Result {
        Read,      // the file held a token
        Made,      // there was none (or it held no usable token): a new one was written
        Repaired,  // the file was readable by others: it is the user's alone now
        Failed,    // no token could be read or kept: the web interface must not start
    };

    // Reads the token from the file at `path`, or makes one and writes it there (mode 0600).
    Result load(const std::string& path);
    const std::string& text() const { return text_; }

    // Whether `offered` is the token, in time that does not depend on where they differ.
    bool matches(std::string_view offered) const;

private:
    std::string text_;
};

// Whether the text would do as a token (its length and its characters).
bool usableToken(std::string_view text);

// Compares two texts in time that depends only on their lengths.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace skarvion::web
