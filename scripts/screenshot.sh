#!/usr/bin/env bash
# Takes docs/screenshot.png: the node's window on a virtual X screen of a fixed size.
# The node runs with a profile of its own that dials nobody and listens nowhere, and is
# stopped with SIGTERM, which closes it exactly as closing the window does.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SKARVION_BUILD_DIR:-$root/build}"
out="$root/docs/screenshot.png"
screen="1024x768x24"
bound=60  # seconds the window may take to come up, and the node to go down

# The virtual screen and the screen grabber, from Debian, when they are missing.
missing=()
command -v xvfb-run >/dev/null 2>&1 || missing+=(xvfb xauth)
command -v import >/dev/null 2>&1 || missing+=(imagemagick)
if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}"
fi

# A build with the Qt front end; a headless-only build shows no window.
exe="$build/skarvion"
if [ ! -x "$exe" ] || [ ! -x "$build/skarvion-desktop" ]; then
    cmake -S "$root" -B "$build" -DSKARVION_WITH_QT=ON -DSKARVION_BENCH=OFF
    cmake --build "$build" -j6 --target skarvion skarvion-desktop
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
profile="$work/profile"
mkdir -p "$profile"
# No known hosts, no dialling, no listening: nothing leaves this machine.
: >"$profile/skarvion.net"
printf '[Skarvion]\nkeepupnet=0\nport=0\n' >"$profile/Skarvion.ini"

cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
# Runs on the virtual screen: starts the node, waits for its window, grabs it, stops the node.
set -euo pipefail
exe="$1" profile="$2" shot="$3" bound="$4"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# In a sanitizer build, the desktop libraries Qt loads (D-Bus) keep allocations to the end;
# they are not the node's and must not fail the shot.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$exe" --profile "$profile" &
node=$!
grab() { import -window root "$1"; }
colours() { identify -format '%k' "$1"; }
# The bare screen is one colour. The window is up once the screen shows more, and drawn
# once two grabs a moment apart agree.
up=0
for ((i = 0; i < bound * 4; i++)); do
    sleep 0.25
    if ! kill -0 "$node" 2>/dev/null; then
        echo "screenshot: the node ended before its window came up" >&2
        exit 1
    fi
    grab "$shot.a.png"
    if [ "$(colours "$shot.a.png")" -gt 1 ]; then
        if [ -f "$shot.b.png" ] && cmp -s "$shot.a.png" "$shot.b.png"; then
            up=1
            break
        fi
        mv "$shot.a.png" "$shot.b.png"
    fi
done
if [ "$up" -ne 1 ]; then
    echo "screenshot: no window within ${bound}s" >&2
    kill -TERM "$node"
    exit 1
fi
# Without a window manager the window sits in the corner; cut away the bare screen.
convert "$shot.a.png" -trim +repage "$shot"
kill -TERM "$node"
for ((i = 0; i < bound * 4; i++)); do
    kill -0 "$node" 2>/dev/null || break
    sleep 0.25
done
if kill -0 "$node" 2>/dev/null; then
    echo "screenshot: the node did not stop on SIGTERM" >&2
    kill -KILL "$node"
    exit 1
fi
wait "$node"
INSIDE
chmod +x "$work/inside.sh"

mkdir -p "$(dirname "$out")"
xvfb-run --auto-servernum --server-args="-screen 0 $screen" \
    "$work/inside.sh" "$exe" "$profile" "$work/shot.png" "$bound"
cp "$work/shot.png" "$out"
echo "screenshot: $out"
