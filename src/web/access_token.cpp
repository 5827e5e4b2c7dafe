/*
 * Loads the API token from its file, or draws a new one from the kernel's random source and writes
 * it there, and compares offered texts with it. load() empties text_ first and fills it only on
 * the paths that succeed, so matches() answers false until a load has worked. A stored token comes
 * in through readToken(), which holds it to the length and character rules of usableToken().
 */
#include "web/access_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/file_descriptor.h"

namespace skarvion::web {

namespace {

bool tokenCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

bool randomBytes(uint8_t* out, size_t n) {
    size_t done = 0;
    // getrandom may hand back fewer bytes than asked, or be interrupted by a signal, so the loop
    // goes on from `done` until the buffer is full.
    while (done < n) {
        ssize_t got = getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool makeToken(std::string& text) {
    uint8_t bytes[AccessToken::kMadeLength / 2];
    if (!randomBytes(bytes, sizeof bytes)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    text.clear();
    for (uint8_t b : bytes) {
        // The high four bits come first: 0xa7 gives "a7", and 32 bytes make 64 digits.
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return true;
}

// The token from an open file, without its line end; empty when the file holds none.
std::string readToken(int fd) {
    std::string text;
    char buffer[AccessToken::kMaxLength + 2];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        // The two spare bytes leave room for "\r\n" after a token of 128 characters: 130 bytes
        // pass, 131 are refused.
        if (text.size() > AccessToken::kMaxLength + 2) return "";
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return usableToken(text) ? text : "";
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

bool usableToken(std::string_view text) {
    if (text.size() < AccessToken::kMinLength || text.size() > AccessToken::kMaxLength) {
        return false;
    }
    for (char c : text) {
        if (!tokenCharacter(c)) return false;
    }
    return true;
}

bool sameSecret(std::string_view a, std::string_view b) {
    // Every byte of the longer text is looked at whatever the other holds, so the time
    // tells at most the lengths (and a token's length is no secret).
    size_t n = a.size() > b.size() ? a.size() : b.size();
    // Missing bytes count as 0 below, so without this "ab" would equal "ab" followed by a zero
    // byte.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

bool AccessToken::matches(std::string_view offered) const {
    // Two empty texts compare equal, so without the first test an empty offer would match while no
    // token is loaded.
    return !text_.empty() && sameSecret(offered, text_);
}

AccessToken::Result AccessToken::load(const std::string& path) {
    text_.clear();
    // O_NOFOLLOW: a link planted in the profile must not make us read or write elsewhere.
    FileDescriptor existing(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (existing.get() >= 0) {
        struct stat info {};
        // The open descriptor is asked, not the path, so the answers are about the very file that
        // is read.
        if (fstat(existing.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid()) {
            return Result::Failed;
        }
        std::string stored = readToken(existing.get());
        if (!stored.empty()) {
            // A single bit for group or others is enough: 0644 & 077 is 044, so the mode is
            // narrowed to 0600 before the token is taken.
            bool opened = (info.st_mode & 077) != 0;
            if (opened && fchmod(existing.get(), S_IRUSR | S_IWUSR) != 0) return Result::Failed;
            text_ = stored;
            return opened ? Result::Repaired : Result::Read;
        }
        // A file that holds no usable token is replaced by one that does.
        existing.close();
        if (unlink(path.c_str()) != 0) return Result::Failed;
    } else if (errno != ENOENT) {
        return Result::Failed;
    }

    std::string made;
    if (!makeToken(made)) return Result::Failed;
    // O_EXCL makes this fail if a file has appeared at the path meanwhile, so nothing is
    // overwritten.
    FileDescriptor created(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR));
    if (created.get() < 0) return Result::Failed;
    // A token cut short must not stay behind: 40 of the 64 digits would still pass usableToken()
    // at the next load.
    if (!writeAll(created.get(), made + "\n")) {
        created.close();
        unlink(path.c_str());
        return Result::Failed;
    }
    text_ = made;
    return Result::Made;
}

}  // namespace skarvion::web
