// Heap memory per idle link, counted inside a whole node: N connections arrive through the
// node's own classification step (handshake, link, row in the connections table, whatever a
// link is registered with) and the heap in use is compared before and after. The far ends
// are plain descriptors, which hold no heap of this process.

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "node/node.h"
#include "overlay/peer_network.h"
#include "peers/incoming_connections.h"

namespace skarvion {
namespace {

// A loop that never fires: the benchmark ticks the node itself.
class StillLoop final : public EventLoop {
public:
    // Drops the callback and answers the same handle each time, which is enough because stopTimer
    // and unwatch ignore it.
    Handle startTimer(int, std::function<void()>) override { return 1; }
    void stopTimer(Handle) override {}
    void post(std::function<void()> work) override { posted_.push_back(std::move(work)); }
    Handle watchReadable(int, std::function<void()>) override { return 1; }
    void unwatch(Handle) override {}
    int run() override { return 0; }
    void quit(int) override {}
    void setCloseHandler(std::function<void()>) override {}
    // Empties the queue from the back, newest first. Each item is moved out and removed before it
    // runs, because it may post more work and make the vector reallocate; work posted that way
    // runs in the same call.
    void runPosted() {
        while (!posted_.empty()) {
            auto work = std::move(posted_.back());
            posted_.pop_back();
            work();
        }
    }

private:
    std::vector<std::function<void()>> posted_;
};

// Bytes handed out by malloc and not yet freed: uordblks counts those in the arenas, hblkhd those
// in blocks mapped on their own. Without the second, large buffers would go unseen.
size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_IdleLinkHeap(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    // Both ends of a link are descriptors of this process, so 1000 links take about 2000.
    net::raiseDescriptorLimit();
    for (auto _ : state) {
        std::string profile =
            (std::filesystem::temp_directory_path() / "skarvion-bench-XXXXXX").string();
        if (!mkdtemp(profile.data())) std::abort();
        {
            // No listener of its own: the benchmark hands the node its connections.
            std::FILE* ini = std::fopen((profile + "/Skarvion.ini").c_str(), "w");
            std::fputs("[Skarvion]\nport=0\nkeepupnet=0\n", ini);
            std::fclose(ini);
            SystemClock clock;
            StillLoop loop;
            NodeOptions options;
            options.profileDirectory = profile;
            options.executablePath = "/usr/local/bin/skarvion";
            Node node(options, loop, clock);
            std::unique_ptr<ListenSocket> door;
            uint16_t port = 0;
            // Stops at the first port from 42000 to 42099 that can be listened on; port then holds
            // that one.
            for (uint16_t p = 42000; p < 42100 && !door; ++p) {
                door = std::make_unique<ListenSocket>(p);
                if (!door->isListening()) door.reset();
                port = p;
            }
            if (!door) {
                state.SkipWithError("no free port");
                break;
            }
            std::vector<int> farEnds;
            // Reserved before the first reading, so that this list's memory is not counted as
            // memory of the links.
            farEnds.reserve(static_cast<size_t>(links));
            size_t before = heapInUse();
            for (int i = 0; i < links; ++i) {
                int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    state.SkipWithError("connect failed");
                    break;
                }
                // The answer is not waited for, since the node that would give it runs on this
                // same thread. sizeof counts the closing null byte, which the send leaves out.
                const char hello[] = "SKARVION CONNECT/0.4\n\n";
                ::send(fd, hello, sizeof hello - 1, MSG_NOSIGNAL);
                farEnds.push_back(fd);
                // Each connection is taken right after its connect, so they do not pile up in the
                // backlog.
                std::unique_ptr<BufferedSocket> accepted;
                while (!accepted) accepted = door->accept();
                node.incoming().addIncoming(std::move(accepted));
                // After links 64, 128 and so on the node gets a tick to work off what has arrived.
                if (i % 64 == 63) {
                    node.tick();
                    loop.runPosted();
                }
            }
            // Up to 200 more ticks for links that are not up yet; the check below reports a
            // shortfall.
            for (int t = 0; t < 200 && node.network().linkCount() < links; ++t) {
                node.tick();
                loop.runPosted();
            }
            node.tick();
            loop.runPosted();
            size_t after = heapInUse();
            if (node.network().linkCount() != links) state.SkipWithError("links did not come up");
            // The growth is shared out over the links asked for: 8,192,000 bytes more for 1000
            // links give 8192 bytes, or 8 KiB, each.
            state.counters["bytes_per_link"] =
                static_cast<double>(after - before) / static_cast<double>(links);
            state.counters["KiB_per_link"] =
                static_cast<double>(after - before) / 1024.0 / static_cast<double>(links);
            for (int fd : farEnds) ::close(fd);
            node.close();
        }
        // The inner scope has ended, so the node is destroyed before its profile directory is
        // removed.
        std::error_code ignored;
        std::filesystem::remove_all(profile, ignored);
    }
}

BENCHMARK(BM_IdleLinkHeap)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skarvion
