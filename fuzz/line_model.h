#pragma once

// The connection's line rules, written out plainly for the targets that check line reading
// against them: which bytes end a line, how many lines the waiting bytes hold, and what one
// read into a 512-byte buffer takes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skarvion::fuzz {

constexpr size_t kLineBuffer = 512;

inline bool isLineEnd(int byte) {
    return byte == '\r' || byte == '\n';
}

// Line ends among the first `limit` bytes as the connection counts them: CR LF and LF CR end
// one line, CR CR and LF LF two; in CR LF CR LF only the first CR counts.
template <typename Bytes>
int countLineEnds(const Bytes& bytes, size_t limit) {
    int ends = 0;
    int previous = 0;
    for (size_t i = 0; i < limit; ++i) {
        const int byte = bytes[i];
        if (isLineEnd(byte) && (!isLineEnd(previous) || byte == previous)) ++ends;
        previous = byte;
    }
    return ends;
}

template <typename Bytes>
int countLineEnds(const Bytes& bytes) {
    return countLineEnds(bytes, bytes.size());
}

// What a line read into the buffer takes from `at` when `limit` bytes have arrived: through
// its end when one comes within kLineBuffer bytes (a CR LF or LF CR pair taken together when
// both are there), else kLineBuffer bytes, and the read fails (`whole` false).
inline size_t lineRead(const std::vector<uint8_t>& bytes, size_t at, size_t limit, bool& whole) {
    const size_t stop = std::min(limit, at + kLineBuffer);
    for (size_t i = at; i < stop; ++i) {
        if (!isLineEnd(bytes[i])) continue;
        whole = true;
        if (i + 1 < limit && isLineEnd(bytes[i + 1]) && bytes[i + 1] != bytes[i]) return i + 2;
        return i + 1;
    }
    whole = false;
    return stop;
}

}  // namespace skarvion::fuzz
