#!/usr/bin/env bash
# Regenerates the simulation report (docs/simulation.md's tables and docs/simulation/*.png):
# builds skarvion-sim (Release), runs it over the grid of sizes, TTLs and topologies, and
# draws the plots with gnuplot (Debian: apt-get install gnuplot-nox). Takes a few minutes.
#   scripts/sim_report.sh
#   SEARCHES=20 scripts/sim_report.sh      more searches per point
#   REUSE=1 scripts/sim_report.sh          tables and plots again from the last runs' figures
# With NETSIM_JSON=FILE (the network script's --json output at 250 nodes), the agreement
# table compares the simulator on the same links with what the real nodes measured.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v gnuplot >/dev/null || { echo "sim_report: needs gnuplot (gnuplot-nox)" >&2; exit 2; }
jobs="$(( $(nproc) < 6 ? $(nproc) : 6 ))"
cmake -S . -B build-sim -DCMAKE_BUILD_TYPE=Release -DSKARVION_WITH_QT=OFF -DSKARVION_TESTS=OFF \
    -DSKARVION_BENCH=ON >/dev/null
cmake --build build-sim -j"$jobs" --target skarvion-sim >build-sim/build.log 2>&1 ||
    { cat build-sim/build.log; exit 1; }
sim=build-sim/sim/skarvion-sim
out=build-sim/report
mkdir -p "$out" docs/simulation
searches="${SEARCHES:-10}"

if [ -z "${REUSE:-}" ]; then
for topology in random:4 powerlaw:2; do
    for nodes in 1000 3000 10000; do
        for ttl in 4 5 6 7 8; do
            name="${topology%%:*}-$nodes-$ttl"
            echo "sim_report: $name" >&2
            "$sim" --nodes "$nodes" --topology "${topology%%:*}" --degree "${topology##*:}" \
                --ttl "$ttl" --searches "$searches" --seed 11 --brief --json "$out/$name.json" \
                >/dev/null
        done
    done
done
# What one flooding node costs the rest, and nodes coming and going.
for rate in 1 5 25; do
    "$sim" --nodes 3000 --flood 1 --flood-rate "$rate" --searches "$searches" --search-seconds 5 \
        --seed 11 --brief --json "$out/flood-$rate.json" >/dev/null
done
"$sim" --nodes 3000 --searches "$searches" --search-seconds 5 --seed 11 --brief \
    --json "$out/flood-0.json" >/dev/null
for churn in 0.5 2; do
    "$sim" --nodes 1000 --churn "$churn" --churn-every 10 --searches "$searches" --seed 11 --brief \
        --json "$out/churn-$churn.json" >/dev/null
done
# Memory and time at 10,000 nodes.
/usr/bin/time -v "$sim" --nodes 10000 --searches 20 --seed 11 --brief --json "$out/big.json" \
    >"$out/big.txt" 2>"$out/big.time"
if [ -n "${NETSIM_JSON:-}" ]; then
    "$sim" --topology netsim --topology-file "$NETSIM_JSON" --netsim-shares --searcher 0 \
        --searches 5 --delay 0 --json "$out/agreement.json" >"$out/agreement.txt"
fi
fi

python3 - "$out" "${NETSIM_JSON:-}" <<'PY'
import json, os, re, sys
out, netsim = sys.argv[1], sys.argv[2]
def load(name):
    with open(os.path.join(out, name + ".json")) as f:
        return json.load(f)
lines = []
for topology, title in (("random", "random, 4 link ends per node"),
                        ("powerlaw", "power law, 2 links per new node")):
    lines.append("**%s** (mean of the searches; reach as a share of the other nodes)\n" % title)
    lines.append("| nodes | TTL | links | reached | share | within TTL (bfs) | answers sent | received | messages per node | first / last answer (ms) |")
    lines.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for nodes in (1000, 3000, 10000):
        rows = []
        for ttl in (4, 5, 6, 7, 8):
            f = load("%s-%d-%d" % (topology, nodes, ttl))
            m = f["mean"]
            share = m["reached"] / (f["nodes"] - 1)
            rows.append((ttl, m["reached"], share, m["hits_received"], m["messages_per_node"],
                         m["first_ms"], m["last_ms"]))
            lines.append("| %d | %d | %d | %.0f | %.1f %% | %.0f | %.1f | %.1f | %.2f | %.0f / %.0f |" % (
                nodes, ttl, f["links"], m["reached"], 100 * share, m["within_ttl"],
                m["answers_sent"], m["hits_received"], m["messages_per_node"], m["first_ms"],
                m["last_ms"]))
        with open(os.path.join(out, "%s-%d.dat" % (topology, nodes)), "w") as d:
            for r in rows:
                d.write("%d %f %f %f %f\n" % (r[0], 100 * r[2], r[3], r[4], r[1]))
    lines.append("")
lines.append("**One flooding node among 3,000** (random, 4 link ends; each search followed for 5 s, "
             "or until nothing moves when nobody floods)\n")
lines.append("| floods per tick | reached | answers sent | received | messages per node meanwhile | dropped |")
lines.append("|---:|---:|---:|---:|---:|---:|")
for rate in (0, 1, 5, 25):
    f = load("flood-%d" % rate)
    drops = sum(s["dropped"] for s in f["searches"]) / len(f["searches"])
    lines.append("| %d | %.0f | %.1f | %.1f | %.1f | %.0f |" % (rate, f["mean"]["reached"],
                 f["mean"]["answers_sent"], f["mean"]["hits_received"],
                 f["mean"]["messages_per_node"], drops))
lines.append("")
lines.append("**Churn among 1,000** (every 10 s that share leaves and as many join; all keep up 4 "
             "links; each search followed for 15 s)\n")
lines.append("| churn | reached | within TTL at the start | answers sent | received | messages per node meanwhile | dropped |")
lines.append("|---:|---:|---:|---:|---:|---:|---:|")
for churn in ("0.5", "2"):
    f = load("churn-" + churn)
    drops = sum(s["dropped"] for s in f["searches"]) / len(f["searches"])
    m = f["mean"]
    lines.append("| %s %% | %.0f | %.0f | %.1f | %.1f | %.1f | %.0f |" % (churn, m["reached"],
                 m["within_ttl"], m["answers_sent"], m["hits_received"], m["messages_per_node"],
                 drops))
lines.append("")
big = load("big")
timing = open(os.path.join(out, "big.time")).read()
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", timing).group(1))
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", timing).group(1)
lines.append("**10,000 nodes, 20 searches, TTL 8**: %d links wired in %.1f s, the whole run %s "
             "(wall clock), peak resident memory %.0f MiB.\n" % (big["links"], big["build_seconds"],
             wall, rss / 1024))
if netsim:
    real = json.load(open(netsim))["rounds"][0]["searches"]
    sim = load("agreement")["searches"]
    mean = lambda xs: sum(xs) / len(xs)
    lines.append("**Agreement at %d nodes, same links** (searches from node 0)\n" % load("agreement")["nodes"])
    lines.append("| | reached | answers received | first answer | last answer |")
    lines.append("|---|---:|---:|---:|---:|")
    lines.append("| real nodes (network script) | %.1f | %.1f | %.1f ms | %.1f ms |" % (
                 mean([s["reached"] for s in real]), mean([s["received"] for s in real]),
                 mean([s["first_ms"] for s in real]), mean([s["last_ms"] for s in real])))
    lines.append("| simulator | %.1f | %.1f | %.1f ms | %.1f ms |" % (
                 mean([s["reached"] for s in sim]), mean([s["replies_received"] for s in sim]),
                 mean([s["first_ms"] for s in sim]), mean([s["last_ms"] for s in sim])))
    lines.append("")
table = "\n".join(lines)
path = "docs/simulation.md"
text = open(path).read()
begin, end = "<!-- tables:begin -->", "<!-- tables:end -->"
text = text[:text.index(begin) + len(begin)] + "\n" + table + "\n" + text[text.index(end):]
open(path, "w").write(text)
PY

plot() {  # file, column, y label, title, log scale?
    gnuplot <<GP
set terminal pngcairo size 800,480 font ",10"
set output "docs/simulation/$1.png"
set title "$4"
set xlabel "TTL"
set ylabel "$3"
set key right bottom
set grid
$5
plot for [n in "1000 3000 10000"] "$out/random-".n.".dat" using 1:$2 with linespoints title "random, ".n." nodes", \
     for [n in "1000 3000 10000"] "$out/powerlaw-".n.".dat" using 1:$2 with linespoints dashtype 2 title "power law, ".n." nodes"
GP
}
plot reach 2 "nodes reached (% of the others)" "Reach of one search against its TTL" ""
plot answers 3 "answers received" "Answers received per search" "set logscale y; set key left top"
plot messages 4 "messages per node" "Messages each node receives per search" "set logscale y; set key right bottom"
echo "sim_report: docs/simulation.md and docs/simulation/*.png written" >&2
