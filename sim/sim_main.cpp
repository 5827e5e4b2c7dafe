// skarvion-sim: the node's overlay code, unchanged, on N simulated nodes in one process.
//
//   skarvion-sim --nodes 10000 --degree 4 --searches 20
//   skarvion-sim --nodes 3000 --topology powerlaw --degree 2 --ttl 6
//   skarvion-sim --topology netsim --topology-file figures.json --netsim-shares --searcher 0
//   skarvion-sim --nodes 1000 --churn 2 --churn-every 10 --flood 1 --flood-rate 5
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/simulation.h"

namespace {

using skarvion::sim::SearchFigures;
using skarvion::sim::SimOptions;
using skarvion::sim::Simulation;

// Goes to stderr, so the table on stdout stays free of it. The callers then end the program with
// status 2.
void usage() {
    std::fprintf(stderr,
                 "usage: skarvion-sim [--nodes N] [--topology random|powerlaw|netsim]\n"
                 "  [--degree D] [--topology-file FILE] [--catalogue C] [--files F] [--zipf S]\n"
                 "  [--netsim-shares] [--searches K] [--ttl T] [--searcher I] [--delay MS]\n"
                 "  [--loss PCT] [--bandwidth BYTES_PER_S] [--churn PCT] [--churn-every S]\n"
                 "  [--flood N] [--flood-rate PER_TICK] [--search-seconds S] [--seed S]\n"
                 "  [--lockstep] [--json FILE] [--brief]\n");
}

// Entry 0 is left out, as the column starts at one hop: {1, 4, 12} gives "4 12". With no entry
// beyond the first the result is "-", which keeps the column from being blank.
std::string hopsText(const SearchFigures& s) {
    std::string text;
    for (size_t h = 1; h < s.reachedAtHops.size(); ++h) {
        if (h > 1) text += ' ';
        text += std::to_string(s.reachedAtHops[h]);
    }
    return text.empty() ? "-" : text;
}

// These keys are the format of the --json file, so renaming one breaks whatever reads it. The
// times go out as they are, also the negative first_ms by which main() knows a search without an
// answer.
nlohmann::json toJson(const SearchFigures& s) {
    return {{"origin", s.origin},       {"text", s.text},
            {"ttl", s.ttl},             {"live", s.live},
            {"reached", s.reached},     {"within_ttl", s.withinTtl},
            {"reached_at_hops", s.reachedAtHops},
            {"answers_sent", s.answersSent},
            {"replies_received", s.repliesReceived},
            {"hits_received", s.hitsReceived},
            {"messages", s.messages},   {"messages_per_node", s.messagesPerNode},
            {"dropped", s.dropped},     {"first_ms", s.firstMs},
            {"last_ms", s.lastMs}, {"ticks", s.ticks}};
}

// The highest memory use so far, not the present one. Linux gives it in kilobytes, hence the
// division by 1024 for MiB in main(). The structure starts zeroed, so a failing call yields 0.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string jsonPath;
    bool brief = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the option and moves i on to it, so the loop does not read it as an
        // option itself. It is taken even if it starts with a dash, which lets negative numbers
        // through. If there is none, the program ends here, since a lambda cannot return from
        // main().
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--nodes") options.nodes = std::stoi(value());
        else if (arg == "--topology") options.topology = value();
        else if (arg == "--degree") options.degree = std::stoi(value());
        else if (arg == "--topology-file") options.topologyFile = value();
        else if (arg == "--catalogue") options.catalogue = std::stoi(value());
        else if (arg == "--files") options.filesPerNode = std::stoi(value());
        else if (arg == "--zipf") options.zipf = std::stod(value());
        else if (arg == "--netsim-shares") options.netsimShares = true;
        else if (arg == "--searches") options.searches = std::stoi(value());
        else if (arg == "--ttl") options.ttl = std::stoi(value());
        else if (arg == "--searcher") options.searcher = std::stoi(value());
        else if (arg == "--delay") options.link.delayMs = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--loss") options.link.lossPercent = std::stod(value());
        else if (arg == "--bandwidth") options.link.bytesPerSecond = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--churn") options.churnPercent = std::stod(value());
        else if (arg == "--churn-every") options.churnEveryMs = static_cast<uint32_t>(1000 * std::stod(value()));
        else if (arg == "--flood") options.flooders = std::stoi(value());
        else if (arg == "--flood-rate") options.floodPerTick = std::stoi(value());
        else if (arg == "--search-seconds") options.searchMs = static_cast<uint32_t>(1000 * std::stod(value()));
        else if (arg == "--seed") options.seed = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--json") jsonPath = value();
        else if (arg == "--brief") brief = true;
        else if (arg == "--lockstep") options.lockstep = true;
        else {
            usage();
            return 2;
        }
    }
    // With the netsim topology the node count is not checked here, so --nodes may be left out.
    if (options.topology != "netsim" && options.nodes < 2) {
        usage();
        return 2;
    }

    // Started before the simulation is constructed, so the build time includes that. A steady
    // clock is not moved when the system time is set.
    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    Simulation simulation(options);
    // The number of links that came up; the first line of output sets it against the number
    // planned.
    const int links = simulation.build();
    const int planned = static_cast<int>(simulation.plannedTopology().links.size());
    const double buildSeconds = seconds();
    std::printf("%d nodes, %d of %d links up after %d ticks (%.1f s)\n", simulation.liveCount(),
                links, planned, simulation.buildTicks(), buildSeconds);
    if (!brief) {
        // The widths of these headings follow the row format in the loop below, so the two have to
        // change together. The column "bfs" is withinTtl.
        std::printf("search  origin  ttl  reached  bfs  at hops 1..        sent  replies  hits"
                    "  msgs/node  dropped  first  last (ms)\n");
    }
    std::vector<SearchFigures> searches;
    for (int k = 0; k < options.searches; ++k) {
        // All searches run one after another on the same simulation, not each on a newly built
        // one.
        searches.push_back(simulation.search());
        // Refers into the vector, so it holds only until the next push_back, which may move the
        // elements. It is not used beyond this round.
        const SearchFigures& s = searches.back();
        if (!brief) {
            std::printf("%6d  %6d  %3d  %7d  %4d  %-18s  %5d  %7d  %4d  %9.1f  %7d  %5d  %4d\n",
                        k + 1, s.origin, s.ttl, s.reached, s.withinTtl, hopsText(s).c_str(),
                        s.answersSent, s.repliesReceived, s.hitsReceived, s.messagesPerNode,
                        s.dropped, s.firstMs, s.lastMs);
        }
    }
    double reached = 0, within = 0, sent = 0, replies = 0, hits = 0, perNode = 0, first = 0,
           last = 0;
    int answeredSearches = 0;
    for (const SearchFigures& s : searches) {
        reached += s.reached;
        within += s.withinTtl;
        sent += s.answersSent;
        replies += s.repliesReceived;
        hits += s.hitsReceived;
        perNode += s.messagesPerNode;
        // A search without an answer has no times to add. With first answers at 100 and 300 ms and
        // a third search unanswered, the sum is 400 over two searches, a mean of 200 ms; adding
        // the negative mark and dividing by three would falsify it.
        if (s.firstMs >= 0) {
            first += s.firstMs;
            last += s.lastMs;
            ++answeredSearches;
        }
    }
    // At least 1, so that --searches 0 gives means of 0 instead of dividing by zero. The second
    // divisor does the same for the times when no search was answered, so a mean of 0 ms can also
    // mean that there were no answers.
    const double n = std::max<size_t>(1, searches.size());
    const double a = std::max(1, answeredSearches);
    const double runSeconds = seconds();
    // The searcher is taken off the live nodes, as it cannot reach itself. The live count is read
    // now, after the searches, so with churn it may differ from what a single search saw.
    std::printf("mean of %zu searches: reached %.1f (bfs %.1f) of %d, answers sent %.1f, replies "
                "received %.1f (hits %.1f), messages per node %.2f, first answer %.0f ms, "
                "last %.0f ms\n",
                searches.size(), reached / n, within / n, simulation.liveCount() - 1, sent / n,
                replies / n, hits / n, perNode / n, first / a, last / a);
    // Counted from the same start as the build time, which it therefore includes.
    std::printf("run %.1f s, peak memory %.0f MiB\n", runSeconds, peakKilobytes() / 1024.0);
    if (!jsonPath.empty()) {
        nlohmann::json out;
        // The live count at the end of the run, while the topology, degree and ttl below are the
        // options as set, defaults included.
        out["nodes"] = simulation.liveCount();
        out["topology"] = options.topology;
        out["degree"] = options.degree;
        out["links"] = links;
        out["planned_links"] = planned;
        out["ttl"] = options.ttl;
        out["delay_ms"] = options.link.delayMs;
        out["churn_percent"] = options.churnPercent;
        out["flooders"] = options.flooders;
        out["lockstep"] = options.lockstep;
        out["build_seconds"] = buildSeconds;
        out["run_seconds"] = runSeconds;
        out["peak_mib"] = peakKilobytes() / 1024.0;
        // Set to an array first, so that a run without searches writes an empty list instead of
        // leaving the key out.
        out["searches"] = nlohmann::json::array();
        for (const SearchFigures& s : searches) out["searches"].push_back(toJson(s));
        // The same means as in the printed line, but not rounded.
        out["mean"] = {{"reached", reached / n},
                       {"within_ttl", within / n},
                       {"answers_sent", sent / n},
                       {"replies_received", replies / n},
                       {"hits_received", hits / n},
                       {"messages_per_node", perNode / n},
                       {"first_ms", first / a},
                       {"last_ms", last / a}};
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. The JSON is indented by one blank per level.
        std::ofstream(jsonPath) << out.dump(1) << "\n";
    }
    return 0;
}
