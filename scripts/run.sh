#!/usr/bin/env bash
# Sets up, builds and starts the node: the window on a desktop, headless elsewhere.
# Extra arguments go to the node (for instance --headless or --profile DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVION_WITH_QT=ON -DSKARVION_SANITIZE=OFF \
    -DSKARVION_TESTS=OFF -DSKARVION_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target skarvion skarvion-desktop 2>/dev/null || cmake --build build -j"$(nproc)" --target skarvion
exec build/skarvion "$@"
