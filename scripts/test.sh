#!/usr/bin/env bash
# Sets up and runs every test: a build with address and undefined-behaviour sanitizers
# (with the Qt front end when Qt is there), then a build without Qt, each with all its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVION_WITH_QT=ON -DSKARVION_SANITIZE=ON
cmake --build build-test -j"$jobs"
ctest --test-dir build-test -j"$jobs" --output-on-failure

cmake -S . -B build-noqt -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVION_WITH_QT=OFF -DSKARVION_SANITIZE=OFF \
    -DSKARVION_BENCH=OFF
cmake --build build-noqt -j"$jobs"
ctest --test-dir build-noqt -j"$jobs" --output-on-failure
