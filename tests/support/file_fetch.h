#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/buffered_socket.h"

namespace skarvion {
class Node;
}

namespace skarvion::test {

class NodeHarness;

// A peer fetching a file from a node over loopback: it connects, sends its request and keeps
// what comes back. A test steps it with the node's ticks; one that does not let it read keeps
// the upload waiting on a full connection.
class FileFetch {
public:
    FileFetch(uint16_t port, const std::string& request);

    // One step of the connection; with `read` what has arrived is taken into received().
    void step(bool read = true);
    bool closed() const { return last_ == PumpResult::Closed || last_ == PumpResult::Failed; }
    const std::string& received() const { return received_; }
    // What came after the response header (all of it when no header end was seen).
    std::string body() const;

    // Ticks the harness and steps this fetch, reading, until the node has closed it.
    bool runToClose(NodeHarness& harness, int maxTicks = 20000);

private:
    std::unique_ptr<BufferedSocket> socket_;
    std::string received_;
    PumpResult last_ = PumpResult::Connecting;
};

// The request the node's own downloader writes for a file (no Host line).
std::string peerFileRequest(int index, const std::string& name);

// The index under which the node shares the file whose path ends in "/name"; -1 when none.
int sharedIndexOf(Node& node, const std::string& name);

}  // namespace skarvion::test
