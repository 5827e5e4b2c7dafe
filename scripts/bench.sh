#!/usr/bin/env bash
# Builds the node for measuring (Release, with and without the window toolkit) and runs every
# side-by-side measurement of README.md's performance table. Takes a few minutes: the idle
# measurement opens 1000 links through the node's own accept step, one per tick, and the
# throttled uploads run at 204.8 kB/s for about a minute.
#   scripts/bench.sh            everything
#   SECONDS_IDLE=30 scripts/bench.sh   longer idle windows for steadier figures
#   WINDOWS_IDLE=15 scripts/bench.sh   more of them (the median is shown)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(( $(nproc) < 8 ? $(nproc) : 8 ))"

# The references of the transfer measurements: curl, and Debian's nginx, which the benchmark
# runs itself on a loopback port from a configuration of its own in a scratch directory. The
# package's own service is kept from starting while it is installed.
if ! command -v curl >/dev/null 2>&1 || [ ! -x /usr/sbin/nginx ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    made_policy=""
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
        $sudo chmod 755 /usr/sbin/policy-rc.d
        made_policy=1
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq nginx curl
    if [ -n "$made_policy" ]; then $sudo rm -f /usr/sbin/policy-rc.d; fi
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSKARVION_WITH_QT=ON -DSKARVION_SANITIZE=OFF \
    -DSKARVION_TESTS=OFF -DSKARVION_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" >build-bench/build.log 2>&1 || { cat build-bench/build.log; exit 1; }
cmake -S . -B build-bench-noqt -DCMAKE_BUILD_TYPE=Release -DSKARVION_WITH_QT=OFF \
    -DSKARVION_SANITIZE=OFF -DSKARVION_TESTS=OFF -DSKARVION_BENCH=OFF >/dev/null
cmake --build build-bench-noqt -j"$jobs" --target skarvion >build-bench-noqt/build.log 2>&1 ||
    { cat build-bench-noqt/build.log; exit 1; }

echo "== idle node beside the epoll reference"
build-bench/bench/skarvion_idle_bench --node build-bench/skarvion \
    --reference build-bench/bench/skarvion_epoll_reference --links 0,1000 \
    --seconds "${SECONDS_IDLE:-10}" --windows "${WINDOWS_IDLE:-7}"
echo "== latency on a loopback chain"
build-bench/bench/skarvion_chain_bench --node build-bench/skarvion --nodes 5 --samples 300 \
    --chains 6
echo "== start-up, memory, shutdown: the build with the window toolkit, then the one without"
build-bench/bench/skarvion_start_bench --runs 20 build-bench/skarvion build-bench-noqt/skarvion
echo "== routing, readiness query, heap per idle link"
build-bench/bench/skarvion_bench --benchmark_filter='Route|Flood|IdleLink|Poll|Epoll' \
    --benchmark_min_time=0.3 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== transfers: a 1 GiB download beside curl and nginx, uploads at once beside nginx"
build-bench/bench/skarvion_bench --benchmark_filter='DownloadBesideCurl|UploadsAtOnce|DownloadFrom'
echo "== throttled uploads against the classic cap of 204.8 kB/s"
build-bench/bench/skarvion_bench --benchmark_filter='UploadAtTickPace'
