#include "peers/handshake_reply_end.h"

#include "net/buffered_socket.h"

namespace skarvion {

namespace {
constexpr int kCR = 13;
constexpr int kLF = 10;
}  // namespace

HandshakeReplyEnd::HandshakeReplyEnd(std::string_view taken) {
    for (char byte : taken) owes(static_cast<unsigned char>(byte));
}

bool HandshakeReplyEnd::owes(int byte) {
    if (afterCr_) {
        afterCr_ = false;
        if (byte == kLF) return true;
    }
    if (lineEndsOwed_ == 0) return false;
    if (byte == kLF || byte == kCR) {
        --lineEndsOwed_;
        afterCr_ = byte == kCR;
        return true;
    }
    // A peer that left the empty line out: what follows is its first message, untouched.
    lineEndsOwed_ = 0;
    return false;
}

bool HandshakeReplyEnd::takeFrom(BufferedSocket& socket) {
    while (!done()) {
        int byte = socket.byteAt(0, false);
        if (byte < 0) return false;
        if (owes(byte)) socket.byteAt(0, true);
    }
    return true;
}

}  // namespace skarvion
