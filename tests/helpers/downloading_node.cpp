// A node for black-box tests of downloads: the headless node, which has no way yet to be
// told what to download, with one download queued from its command line at start-up. It says
// on standard error when it runs and every Status its download row shows, and stops in order
// on SIGINT or SIGTERM; a test kills it with SIGKILL to see what survives a crash.
//
//   skarvion_test_downloader PROFILE NAME SIZE LOCATION
#include <cstdio>
#include <string>

#include "core/clock.h"
#include "core/close_signals.h"
#include "core/poll_loop.h"
#include "core/row_table.h"
#include "node/node.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PROFILE NAME SIZE LOCATION\n", argv[0]);
        return 2;
    }
    skarvion::holdCloseSignals();
    skarvion::NodeOptions options;
    options.profileDirectory = argv[1];
    options.executablePath = "/usr/local/bin/skarvion";
    skarvion::SystemClock clock;
    skarvion::PollLoop loop;
    skarvion::Node node(options, loop, clock);
    loop.setCloseHandler([&node] { node.close(); });
    node.queueDownload(argv[2], argv[3], argv[4]);

    // After every tick of the node (its timer was started first), what its row shows.
    std::string shown;
    loop.startTimer(skarvion::Node::kTickMs, [&] {
        const skarvion::RowTable& rows = node.tables().downloads;
        if (rows.rowCount() == 0) return;
        std::string status = rows.cell(0, 2);
        if (status == shown) return;
        shown = status;
        std::fprintf(stderr, "status: %s\n", status.c_str());
    });
    std::fprintf(stderr, "downloader running\n");
    return loop.run();
}
