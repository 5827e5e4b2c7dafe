#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 and runs each for a number of seconds (default 30)
# on a copy of its seed corpus in a temporary directory, several at a time.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 60 peer_link ini_write
#   scripts/fuzz.sh 0                          every seed of every target once, nothing new
#                                              (the test script's check that the targets build
#                                              and their seeds still pass)
#
# FUZZ_JOBS sets how many targets run at once (default: half the processors). Inputs that
# crash or break an invariant are kept in build-fuzz/findings/, named after their target;
# the seed corpora under fuzz/corpus/ are never changed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
if [ $# -gt 0 ]; then shift; fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [SECONDS] [TARGET...]" >&2
    exit 2
fi
if ! command -v clang++-14 >/dev/null; then
    echo "clang++-14 is needed: apt-get install clang-14 libclang-rt-14-dev" >&2
    exit 2
fi

CXX=clang++-14 cmake -S . -B build-fuzz -DSKARVION_FUZZ=ON -DSKARVION_WITH_QT=OFF \
    -DSKARVION_TESTS=OFF -DSKARVION_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
jobs="${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}"
findings="$PWD/build-fuzz/findings"
mkdir -p "$findings"
# The settings writer syncs every file it replaces; on a memory file system that costs nothing,
# which multiplies the runs the file targets get through.
base="${TMPDIR:-/tmp}"
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work="$(mktemp -d "$base/skarvion-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

run_one() {
    local target="$1"
    local exe="$PWD/build-fuzz/fuzz/fuzz_$target"
    local dir="$work/$target"
    local options=(-timeout=10 -artifact_prefix="$findings/$target-")
    if [ "$seconds" -eq 0 ]; then options+=(-runs=0); else options+=(-max_total_time="$seconds"); fi
    # The link and answer targets need streams longer than the 8192-byte ring to reach its wrap
    # (the line target repeats its stream instead); the upload target takes up to one ring's
    # worth of request.
    case "$target" in
        peer_link) options+=(-max_len=20000) ;;
        upload_request) options+=(-max_len=8200) ;;
        # Answers with lines longer than the receive ring, and bodies across its wrap.
        download_response) options+=(-max_len=20000) ;;
    esac
    mkdir -p "$dir/corpus" "$dir/tmp"
    cp fuzz/corpus/"$target"/* "$dir/corpus/"
    # The file targets make their scratch files under TMPDIR: keep them inside the work area.
    if (cd "$dir" && TMPDIR="$dir/tmp" "$exe" "${options[@]}" corpus >log 2>&1); then
        if [ "$seconds" -eq 0 ]; then
            echo "$target: ok, $(ls "$dir/corpus" | wc -l) seeds replayed"
        else
            echo "$target: ok, $(grep -o 'Done [0-9]* runs' "$dir/log" | tail -1 | cut -d' ' -f2) runs" \
                 "in ${seconds}s"
        fi
    else
        echo "$target: FAILED (log below; the input is in $findings)"
        grep -v -E '^#[0-9]+' "$dir/log" | tail -60
        return 1
    fi
}

for target in "${targets[@]}"; do
    if [ ! -x "build-fuzz/fuzz/fuzz_$target" ]; then
        echo "no such fuzz target: $target" >&2
        exit 2
    fi
done

status=0
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
    run_one "$target" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
exit "$status"
