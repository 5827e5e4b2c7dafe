#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace skarvion::sim {

// Who is linked to whom: nodes 0 .. size - 1 and undirected links (a < b); only the network
// script's may link two nodes twice.
struct Topology {
    int size = 0;
    std::vector<std::pair<int, int>> links;

    std::vector<std::vector<int>> neighbours() const;
    // How many nodes lie at each distance from `origin` (index 0: the origin itself), found
    // by breadth-first search over the links; the nodes at no distance are not counted.
    std::vector<int> nodesAtHops(int origin) const;
};

// Every node with `degree` link ends, paired at random (the configuration model); a pair
// that would link a node to itself or link two nodes twice is dropped, so a few nodes end
// up with fewer.
Topology randomTopology(int size, int degree, std::mt19937& random);
// Growth with preferential attachment: each new node links to `links` distinct nodes already
// there, chosen in proportion to their degree, so degrees follow a power law.
Topology powerLawTopology(int size, int links, std::mt19937& random);
// The links the network script found established (its --json output: "peers" of the first
// round, node index to the indices it is linked to), two nodes linked twice kept so. Empty, and `error` set, when it cannot
// be read.
Topology topologyFromNetsim(const std::string& path, std::string& error);

}  // namespace skarvion::sim
