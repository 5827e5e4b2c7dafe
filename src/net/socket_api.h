#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skarvion::net {

// The node's only door to the system's sockets: non-blocking IPv4 stream sockets over POSIX.
// Addresses are 32-bit values in network byte order, as the socket calls keep them (the first
// number of the dotted form is the first byte in memory).

constexpr uint32_t kNoAddress = 0xFFFFFFFFu;  // what a text that is no dotted address parses to

// The dotted text parsed as an IPv4 address, or kNoAddress (so "255.255.255.255" parses to
// the same value as a name does).
uint32_t parseDottedAddress(std::string_view text);
// "a.b.c.d".
std::string formatDottedAddress(uint32_t address);

// Raises the soft limit on open descriptors to the hard limit, so that the node can hold far
// more than 1024 connections. Returns the soft limit in force afterwards.
long raiseDescriptorLimit();

}  // namespace skarvion::net
