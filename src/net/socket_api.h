#pragma once

#include <netinet/in.h>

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

// A new non-blocking IPv4 stream socket, or -1.
int openStreamSocket();
// Puts an existing descriptor (an accepted one, say) into non-blocking mode.
bool makeNonBlocking(int fd);
// Shuts both directions down, then closes. For connections.
void shutdownAndClose(int fd);
// Closes without a shutdown. For listening sockets, which have no connection to end.
void closeSocket(int fd);

enum class ConnectStatus { Connected, InProgress, Failed };

// Issues a non-blocking connect.
ConnectStatus startConnect(int fd, const sockaddr_in& remote);
// Asks, without waiting, whether a connect started earlier has finished, and how.
ConnectStatus checkConnect(int fd);

// What sendSome and receiveSome answer besides a positive count of bytes moved.
constexpr int kWouldBlock = 0;
constexpr int kEnded = -1;  // the peer closed the connection, or any error but would-block

// Sends up to `length` bytes; never raises SIGPIPE.
int sendSome(int fd, const void* bytes, int length);
// Receives up to `length` bytes (`length` above 0).
int receiveSome(int fd, void* bytes, int length);
// Whether the peer has closed its side or the connection has failed, without receiving
// anything: for a connection that has no room to receive the bytes in front of the close.
bool peerHasEnded(int fd);

// The local IPv4 address of the socket, or 0 when it cannot be had.
uint32_t localAddressOf(int fd);

// A non-blocking socket listening on 0.0.0.0 at the port, or -1.
int openListener(uint16_t port, int backlog);
// One non-blocking accept: the new non-blocking descriptor and the peer's address, or -1.
int acceptOne(int listenFd, sockaddr_in& peer);

// The system's blocking resolver: the first IPv4 address of the name, or kNoAddress.
uint32_t resolveHostIPv4(const std::string& name);

}  // namespace skarvion::net
