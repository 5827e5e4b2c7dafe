#pragma once

namespace skarvion::handshake {

// The lines that open every overlay connection, each followed by two line feeds.
constexpr const char* kConnectLine = "SKARVION CONNECT/0.4";
constexpr const char* kOkLine = "SKARVION OK";
constexpr const char* kLineEnds = "\n\n";

// First lines are read into a buffer of this size; a line of this many characters or more
// does not fit and is never taken for a request or a reply.
constexpr int kLineBuffer = 512;

}  // namespace skarvion::handshake
