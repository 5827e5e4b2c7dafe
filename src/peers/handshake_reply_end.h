#pragma once

#include <string_view>

namespace skarvion {

class BufferedSocket;

// The end of the "SKARVION OK" reply: the line end of the OK line and the empty line after it,
// each a LF or a CR LF. The link is made as soon as the OK line is complete, so the rest of
// the reply may still be on its way; what is owed of it must be taken off the front of the
// bytes that follow, or every message header on the link would be read one byte off. Nothing
// that is not owed is ever taken: a message id may begin with a line feed or a carriage return.
class HandshakeReplyEnd {
public:
    // `taken`: the line-end bytes readLine took with the OK line (one byte, or a pair).
    explicit HandshakeReplyEnd(std::string_view taken);

    // Removes from the front of the socket's received bytes what is owed of the reply; true
    // once nothing more is owed, false while the rest has yet to arrive.
    bool takeFrom(BufferedSocket& socket);

private:
    // Whether `byte`, the next one received, belongs to the reply; moves on past it if so.
    bool owes(int byte);
    bool done() const { return lineEndsOwed_ == 0 && !afterCr_; }

    int lineEndsOwed_ = 2;
    bool afterCr_ = false;  // a CR was just taken: a LF right after it belongs to it
};

}  // namespace skarvion
