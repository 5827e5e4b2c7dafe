#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace skarvion::fuzz {

// A broken invariant must end the run the way a sanitizer report does, so that libFuzzer
// keeps the input that caused it; abort() is what it watches for.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::skarvion::fuzz::fail(#condition, __FILE__, __LINE__))

inline uint32_t le32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

inline uint16_t le16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}

// Write sizes from a small generator, so that headers and payloads arrive cut at many places.
class Chunks {
public:
    explicit Chunks(uint8_t shape) : limit_(shape == 0 ? 0 : 8u * shape), state_(shape) {}
    size_t next(size_t left) {
        if (limit_ == 0) return left;
        state_ = state_ * 1103515245u + 12345u;
        return std::min<size_t>(left, 1 + (state_ >> 16) % limit_);
    }

private:
    uint32_t limit_;
    uint32_t state_;
};

// One private directory per fuzzing process for the targets that read files, made on first
// use and removed with everything in it when the process exits.
const std::string& scratchDirectory();

// Writes `content` to `name` inside the scratch directory and answers its full path.
std::string writeScratchFile(std::string_view name, std::string_view content);

// The file's whole content; aborts the run when it cannot be read back.
std::string readScratchFile(const std::string& path);

}  // namespace skarvion::fuzz
