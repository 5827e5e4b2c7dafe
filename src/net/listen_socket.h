#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace skarvion {

class BufferedSocket;
class SettingsStore;

// The node's single listening socket, on every local address at the configured port. A
// failure to bind or listen is silent: the object then exists without a socket and accept
// never returns anything.
class ListenSocket {
public:
    explicit ListenSocket(uint16_t port);
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // One non-blocking accept: a Connected socket, or none when nothing is pending.
    std::unique_ptr<BufferedSocket> accept();
    uint16_t listenPort() const { return port_; }
    bool isListening() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// (Re)creates the process-wide listener from the `port` setting and sets the label to
// "Current port: %d", or to "Listening disabled" when the port is 0 (no listener then).
void reopenListener(std::unique_ptr<ListenSocket>& listener, SettingsStore& settings,
                    const std::function<void(const std::string&)>& setLabel);

}  // namespace skarvion
