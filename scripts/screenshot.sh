#!/usr/bin/env bash
# Takes docs/screenshot-PANE.png of every pane of the node's window, on a virtual X screen.
#
# Beside the window runs a second node, headless, on this machine: it shares a few files and
# joins the window's node, which searches for them as a user does (Ctrl+F, the words, Enter; then the
# results, Ctrl+A and Enter), and downloads them three at a time, so the Downloads pane shows
# bars part-way, a finished and a failed download and a queued one. curl fetches one of the
# window's own files slowly, for the Uploads pane; the other node searches twice (through its
# web interface), for the Monitor. Nothing leaves this machine: both nodes listen on loopback
# ports only and know no other hosts. Both are stopped with SIGTERM at the end, which closes
# them exactly as closing the window does.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SKARVION_BUILD_DIR:-$root/build}"
out="$root/docs"
screen="1280x900x24"
bound=60  # seconds the window may take to come up, a node to go down, a step to happen

# The virtual screen, the screen grabber, the keyboard and curl, from Debian, when missing.
missing=()
command -v xvfb-run >/dev/null 2>&1 || missing+=(xvfb xauth)
command -v import >/dev/null 2>&1 || missing+=(imagemagick)
command -v xdotool >/dev/null 2>&1 || missing+=(xdotool)
command -v curl >/dev/null 2>&1 || missing+=(curl)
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

# A loopback port nobody listens on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
}

# The files the other node shares; one of them goes before it is asked for.
mkdir -p "$work/shared" "$work/own" "$work/downloads"
make_file() { head -c "$2" /dev/urandom >"$1"; }
make_file "$work/shared/coastal birds at dawn.mp3" $((300 * 1024))
make_file "$work/shared/coastal field recording.wav" $((5 * 1024 * 1024))
make_file "$work/shared/coastal lighthouse tour.avi" $((9 * 1024 * 1024))
make_file "$work/shared/coastal sea shanties.mp3" $((4 * 1024 * 1024))
make_file "$work/shared/coastal ferry horn.wav" $((2 * 1024 * 1024))
make_file "$work/shared/coastal tide tables.zip" $((3 * 1024 * 1024))
make_file "$work/own/harbour webcam.avi" $((12 * 1024 * 1024))

peer_port="$(free_port)"
peer_web="$(free_port)"
window_port="$(free_port)"
mkdir -p "$work/peer" "$work/window"
: >"$work/peer/skarvion.net"
printf '[Skarvion]\nkeepupnet=0\nport=%s\nwebui=1\nwebui_port=%s\ndatabasepath=%s\n' \
    "$peer_port" "$peer_web" "$work/shared" >"$work/peer/Skarvion.ini"
: >"$work/window/skarvion.net"
printf '[Skarvion]\nkeepupnet=0\nport=%s\ndatabasepath=%s\ndownloadpath=%s\nmaxdl=3\n' \
    "$window_port" "$work/own" "$work/downloads" >"$work/window/Skarvion.ini"
printf 'searchmon=1\nSelectedWnd=0\n' >>"$work/window/Skarvion.ini"

cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
# Runs on the virtual screen.
set -euo pipefail
exe="$1" work="$2" out="$3" bound="$4" peer_web="$5" window_port="$6"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# In a sanitizer build, the desktop libraries Qt loads (D-Bus) keep allocations to the end;
# they are not the node's and must not fail the shot.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for ((i = 0; i < bound * 4; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.25
        done
        kill -0 "$pid" 2>/dev/null && { echo "screenshot: a node did not stop" >&2; kill -KILL "$pid"; }
        wait "$pid" 2>/dev/null || true
    done
}
trap stop_all EXIT
fail() { echo "screenshot: $*" >&2; exit 1; }
# Waits until the command succeeds, a quarter of a second at a time.
wait_for() {
    local what="$1"; shift
    for ((i = 0; i < bound * 4; i++)); do
        if "$@"; then return 0; fi
        sleep 0.25
    done
    fail "no $what within ${bound}s"
}

# The other node, and its API for what it does.
"$exe" --headless --profile "$work/peer" 2>"$work/peer.log" &
pids+=($!)
api="http://127.0.0.1:$peer_web/api/v1"
token() { cat "$work/peer/skarvion.token" 2>/dev/null; }
call() { curl -s -H "Authorization: Bearer $(token)" "$@"; }
scanned() { call "$api/config" | grep -q '"filesScanned":6'; }
wait_for "scan of the shared files" scanned

# The window, once it is drawn (two grabs a moment apart agree).
"$exe" --profile "$work/window" 2>"$work/window.log" &
pids+=($!)
window=""
find_window() { window="$(xdotool search --name '^Skarvion v' 2>/dev/null | head -1)"; [ -n "$window" ]; }
wait_for "window" find_window
grab() { import -window "$window" "$1"; }
drawn() {
    grab "$work/a.png"
    sleep 0.25
    grab "$work/b.png"
    cmp -s "$work/a.png" "$work/b.png"
}
wait_for "drawn window" drawn
# The other node dials the window's: neither dials anybody by itself.
call -H "Content-Type: application/json" -d "{\"host\":\"127.0.0.1:$window_port\"}" \
    "$api/hosts/add" >/dev/null
joined() { call "$api/status" | grep -q '"connections":1,'; }
wait_for "connection between the nodes" joined

# Keys go to the window as a user types them.
xdotool windowfocus --sync "$window"
keys() { xdotool key --clearmodifiers "$@"; sleep 0.3; }

# The search, from the keyboard: Ctrl+F, the words, Enter.
keys ctrl+f
xdotool type --delay 40 "coastal"
keys Return
# The other node answers at once; the reply takes a tick or two.
sleep 1.5
# One file goes before it is asked for: its download fails.
rm "$work/shared/coastal ferry horn.wav"
# Every result selected (two Tabs lead from the search box to the results), then Enter.
keys Tab Tab ctrl+a Return
started() { call "$api/tables" | grep -q '"uploads":{"version":[0-9]*,"rows":[3-9]'; }
wait_for "downloads" started

# One of the window's own files fetched slowly, for the uploads.
curl -s --limit-rate 60k -o /dev/null \
    "http://127.0.0.1:$window_port/get/0/harbour%20webcam.avi" &
pids+=($!)
# Two searches of the other node pass through the window's node, for the monitor.
call -H "Content-Type: application/json" -d '{"text":"lighthouse"}' "$api/search" >/dev/null
call -H "Content-Type: application/json" -d '{"text":"harbour webcam"}' "$api/search" >/dev/null

# A few seconds of downloading, then every pane.
sleep 9
shoot() {
    keys "ctrl+$1"
    sleep 0.7
    import -window "$window" "$out/screenshot-$2.png"
}
shoot 3 downloads
shoot 1 network
shoot 2 uploads
shoot 4 search
shoot 5 monitor
shoot 6 config
INSIDE
chmod +x "$work/inside.sh"

mkdir -p "$out"
xvfb-run --auto-servernum --server-args="-screen 0 $screen" \
    "$work/inside.sh" "$exe" "$work" "$out" "$bound" "$peer_web" "$window_port"
ls "$out"/screenshot-*.png
