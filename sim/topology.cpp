/*
 * Builds undirected link lists for a simulated network, from random draws or a JSON report, and
 * measures distances over them. The two random generators collect raw pairs and leave it to
 * fromPairs to drop self-links and repeats; the JSON reader fills the links itself, since it keeps
 * double ones. Node numbers index vectors unchecked, so each must lie in 0 .. size - 1.
 */
#include "sim/topology.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace skarvion::sim {

std::vector<std::vector<int>> Topology::neighbours() const {
    std::vector<std::vector<int>> lists(static_cast<size_t>(size));
    for (const auto& [a, b] : links) {
        lists[static_cast<size_t>(a)].push_back(b);
        lists[static_cast<size_t>(b)].push_back(a);
    }
    return lists;
}

// Expands one whole distance layer per round. With links 0-1 and 1-2, origin 0 gives {1, 1, 1} and
// origin 1 gives {1, 2}. A sum below `size` means some nodes cannot be reached.
std::vector<int> Topology::nodesAtHops(int origin) const {
    const std::vector<std::vector<int>> lists = neighbours();
    std::vector<int> distance(static_cast<size_t>(size), -1);
    std::vector<int> counts{1};
    std::vector<int> frontier{origin};
    distance[static_cast<size_t>(origin)] = 0;
    while (!frontier.empty()) {
        std::vector<int> following;
        for (int node : frontier) {
            for (int other : lists[static_cast<size_t>(node)]) {
                // Distance is set on discovery, so a node reached from two frontier nodes, or over
                // a doubled link, is counted once.
                if (distance[static_cast<size_t>(other)] >= 0) continue;
                distance[static_cast<size_t>(other)] = distance[static_cast<size_t>(node)] + 1;
                following.push_back(other);
            }
        }
        // The last round finds nothing new; without this test the result would end in a 0.
        if (!following.empty()) counts.push_back(static_cast<int>(following.size()));
        frontier.swap(following);
    }
    return counts;
}

namespace {

Topology fromPairs(int size, const std::vector<std::pair<int, int>>& pairs) {
    std::set<std::pair<int, int>> seen;
    Topology topology;
    topology.size = size;
    for (auto [a, b] : pairs) {
        if (a == b) continue;
        // Smaller index first, so that (3, 1) and (1, 3) are the same key in `seen`.
        if (a > b) std::swap(a, b);
        if (seen.insert({a, b}).second) topology.links.emplace_back(a, b);
    }
    return topology;
}

}  // namespace

Topology randomTopology(int size, int degree, std::mt19937& random) {
    std::vector<int> ends;
    ends.reserve(static_cast<size_t>(size) * static_cast<size_t>(degree));
    for (int node = 0; node < size; ++node) {
        for (int k = 0; k < degree; ++k) ends.push_back(node);
    }
    std::shuffle(ends.begin(), ends.end(), random);
    std::vector<std::pair<int, int>> pairs;
    // An odd number of ends leaves the last one unpaired: 3 nodes of degree 1 give one pair.
    for (size_t i = 0; i + 1 < ends.size(); i += 2) pairs.emplace_back(ends[i], ends[i + 1]);
    return fromPairs(size, pairs);
}

Topology powerLawTopology(int size, int links, std::mt19937& random) {
    std::vector<std::pair<int, int>> pairs;
    // Every link end once: drawing from it picks a node in proportion to its degree.
    std::vector<int> ends;
    // The seed is a complete graph: `links` = 2 joins nodes 0, 1 and 2 by three pairs, putting six
    // entries in `ends`.
    const int seedNodes = std::min(size, links + 1);
    for (int a = 0; a < seedNodes; ++a) {
        for (int b = a + 1; b < seedNodes; ++b) {
            pairs.emplace_back(a, b);
            ends.push_back(a);
            ends.push_back(b);
        }
    }
    for (int node = seedNodes; node < size; ++node) {
        std::set<int> chosen;
        // Repeated draws vanish in the set, so this draws until enough distinct nodes are found.
        // `ends` grows only afterwards, so the new node cannot pick itself.
        while (static_cast<int>(chosen.size()) < std::min(links, node)) {
            std::uniform_int_distribution<size_t> pick(0, ends.size() - 1);
            chosen.insert(ends[pick(random)]);
        }
        for (int other : chosen) {
            pairs.emplace_back(other, node);
            ends.push_back(other);
            ends.push_back(node);
        }
    }
    return fromPairs(size, pairs);
}

Topology topologyFromNetsim(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot open " + path;
        return {};
    }
    nlohmann::json figures = nlohmann::json::parse(file, nullptr, false);
    if (figures.is_discarded() || !figures.contains("rounds") || figures["rounds"].empty() ||
        !figures["rounds"][0].contains("peers")) {
        error = path + " holds no links (\"peers\" of its first round)";
        return {};
    }
    const nlohmann::json& peers = figures["rounds"][0]["peers"];
    // Only a lower bound: any higher index met below raises it.
    int size = figures.value("nodes", 0);
    // Each link is listed at both its ends; two nodes that dialled each other are linked
    // twice. A link listed at one end only was going or coming as the lists were taken.
    std::map<std::pair<int, int>, std::pair<int, int>> listed;
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        const int node = std::stoi(it.key());
        size = std::max(size, node + 1);
        for (const auto& entry : it.value()) {
            const int other = entry.get<int>();
            size = std::max(size, other + 1);
            if (node == other) continue;
            auto& counts = listed[{std::min(node, other), std::max(node, other)}];
            (node < other ? counts.first : counts.second) += 1;
        }
    }
    Topology topology;
    topology.size = size;
    for (const auto& [pair, counts] : listed) {
        // With 0 listing 1 twice and 1 listing 0 once, the counts are {2, 1} and two links result;
        // a link listed at one end only still counts.
        for (int k = 0; k < std::max(counts.first, counts.second); ++k) topology.links.push_back(pair);
    }
    return topology;
}

}  // namespace skarvion::sim
