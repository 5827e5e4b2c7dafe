// A node for the network simulation (scripts/netsim.py): the headless node, run exactly as
// `skarvion --headless --profile PROFILE` runs it, with a line of commands on standard input
// and one line of answer each on standard output, so that a script can read a node's status
// report and search through it while hundreds of them run side by side.
//
//   skarvion_test_netnode PROFILE
//
// Commands:
//   status           status links=L pending=P catcher=C answered=A messages=M dropped=D
//                    routeerr=E listening=0|1 ms=T
//   search TEXT      search started|notsent  (the results are counted from here on)
//   results          results rows=R first=F last=L  (ms after the search; -1 for none yet)
//   peers            peers ADDRESS...  (the dotted remote address of each link)
//   keepup N         keepup N  (the keep-up target, as the network pane's box sets it)
//   quit             the orderly close, as SIGTERM gives it
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/close_signals.h"
#include "core/net_stats.h"
#include "core/poll_loop.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/socket_api.h"
#include "node/node.h"
#include "overlay/host_catcher.h"
#include "overlay/peer_network.h"
#include "peers/outgoing_handshakes.h"

namespace {

using skarvion::Node;

struct Searching {
    bool started = false;
    uint32_t startTick = 0;
    int rows = 0;
    int64_t first = -1;
    int64_t last = -1;
};

void answer(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void runCommand(std::string_view line, Node& node, const skarvion::Clock& clock,
                Searching& searching) {
    std::string_view word = line.substr(0, line.find(' '));
    std::string_view rest = word.size() < line.size() ? line.substr(word.size() + 1) : "";
    if (word == "status") {
        const skarvion::NetStats& stats = node.stats();
        answer("status links=" + std::to_string(node.network().linkCount()) +
               " pending=" + std::to_string(node.outgoing().pendingCount()) +
               " catcher=" + std::to_string(node.hostCatcher().hostCount()) + " answered=" +
               std::to_string(stats.searches) + " messages=" + std::to_string(stats.messages) +
               " dropped=" + std::to_string(stats.dropped) +
               " routeerr=" + std::to_string(node.network().routeErrors()) +
               " listening=" + std::string(node.listener() ? "1" : "0") +
               " ms=" + std::to_string(clock.tickCount()));
    } else if (word == "search") {
        searching = Searching{};
        searching.startTick = clock.tickCount();
        bool sent = node.search(rest) == skarvion::SearchCommands::SearchStart::Sent;
        searching.started = sent;
        answer(sent ? "search started" : "search notsent");
    } else if (word == "results") {
        answer("results rows=" + std::to_string(searching.rows) + " first=" +
               std::to_string(searching.first) + " last=" + std::to_string(searching.last));
    } else if (word == "peers") {
        std::string text = "peers";
        for (int i = 0; i < node.network().linkCount(); ++i) {
            if (const skarvion::BufferedSocket* socket = node.network().link(i).socket()) {
                text += " " + skarvion::net::formatDottedAddress(socket->remoteAddress());
            }
        }
        answer(text);
    } else if (word == "keepup") {
        node.setKeepUpTarget(std::atoi(std::string(rest).c_str()));
        answer("keepup " + std::to_string(node.keepUpTarget()));
    } else if (word == "quit") {
        answer("quit");
        node.close();
    } else {
        answer("unknown " + std::string(word));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROFILE\n", argv[0]);
        return 2;
    }
    skarvion::holdCloseSignals();
    skarvion::net::raiseDescriptorLimit();
    skarvion::NodeOptions options;
    options.profileDirectory = argv[1];
    options.executablePath = "/usr/local/bin/skarvion";
    skarvion::SystemClock clock;
    skarvion::PollLoop loop;
    Node node(options, loop, clock);
    loop.setCloseHandler([&node] { node.close(); });

    // After every tick of the node (its timer was started first): the answers that came.
    Searching searching;
    loop.startTimer(Node::kTickMs, [&] {
        if (!searching.started) return;
        int rows = node.tables().results.rowCount();
        if (rows == searching.rows) return;
        int64_t at = static_cast<int64_t>(clock.tickCount() - searching.startTick);
        if (searching.first < 0) searching.first = at;
        searching.last = at;
        searching.rows = rows;
    });

    std::string pending;
    skarvion::EventLoop::Handle input = 0;
    input = loop.watchReadable(STDIN_FILENO, [&] {
        char buffer[4096];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The script is gone: nobody is left to ask, so the node closes in order.
            loop.unwatch(input);
            node.close();
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) runCommand(line, node, clock, searching);
        }
    });
    answer("ready");
    return loop.run();
}
