#!/usr/bin/env bash
# Sets up and runs every test: a build with address and undefined-behaviour sanitizers
# (with the Qt front end when Qt is there), the fuzz targets on their seeds, the package check
# on a plain build with the window, then a build without Qt, each with all its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVION_WITH_QT=ON -DSKARVION_SANITIZE=ON
cmake --build build-test -j"$jobs"
ctest --test-dir build-test -j"$jobs" --output-on-failure

# Every fuzz target built with clang and its sanitizers, and each of its seeds run once: the
# targets keep compiling as the code under them changes, and no seed has started to fail.
scripts/fuzz.sh 0

# The Debian package and the installed tree, from a build with the window and without the
# sanitizers, as users get it.
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVION_WITH_QT=ON \
    -DSKARVION_SANITIZE=OFF -DSKARVION_TESTS=OFF -DSKARVION_BENCH=OFF
cmake --build build-package -j"$jobs"
scripts/check_package.sh build-package

cmake -S . -B build-noqt -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVION_WITH_QT=OFF -DSKARVION_SANITIZE=OFF \
    -DSKARVION_BENCH=OFF
cmake --build build-noqt -j"$jobs"
ctest --test-dir build-noqt -j"$jobs" --output-on-failure
