#!/usr/bin/env bash
# Checks what installing Skarvion puts where, from a build directory with the window (and
# without the sanitizers):
#   - `cpack -G DEB` builds skarvion_VERSION_ARCH.deb, whose contents and control fields
#     (dependencies among them) dpkg-deb reads back as they must be;
#   - the package's files, unpacked into a throw-away root, run;
#   - `cmake --install --prefix` into a temporary directory makes the same tree.
#
#   scripts/check_package.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_package: $*" >&2
    exit 1
}

version="$(sed -n 's/^project(skarvion VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || fail "no version in CMakeLists.txt"
arch="$(dpkg --print-architecture)"
app_id="skarvion"

# The tree both ways of installing make, below the prefix.
expected_tree() {
    printf '%s\n' \
        bin/skarvion \
        bin/skarvion-desktop \
        "share/applications/$app_id.desktop" \
        "share/icons/hicolor/scalable/apps/$app_id.svg" \
        share/man/man1/skarvion.1.gz \
        share/man/man1/skarvion-desktop.1.gz | sort
}

check_tree() {
    local prefix="$1" what="$2"
    local found
    found="$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)"
    if [ "$found" != "$(expected_tree)" ]; then
        diff <(expected_tree) <(echo "$found") >&2 || true
        fail "$what: the installed files differ from those expected (above)"
    fi
    [ -x "$prefix/bin/skarvion" ] && [ -x "$prefix/bin/skarvion-desktop" ] ||
        fail "$what: the programs are not executable"
    [ "$(readlink "$prefix/share/man/man1/skarvion-desktop.1.gz")" = "skarvion.1.gz" ] ||
        fail "$what: skarvion-desktop(1) is not the page of skarvion(1)"

    # The programs run from where they were put.
    "$prefix/bin/skarvion" --version | grep -qx "skarvion $version" ||
        fail "$what: skarvion --version does not say $version"
    "$prefix/bin/skarvion-desktop" --help | grep -q -- "--headless" ||
        fail "$what: skarvion-desktop --help says nothing of --headless"

    # The desktop entry starts the node and names the window's application id and icon.
    local entry="$prefix/share/applications/$app_id.desktop"
    for line in "Type=Application" "Exec=skarvion" "Icon=$app_id" "StartupWMClass=$app_id" \
                "Terminal=false"; do
        grep -qx "$line" "$entry" || fail "$what: the desktop entry lacks $line"
    done
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" || fail "$what: the desktop entry does not validate"
    fi

    # The icon is an SVG picture.
    grep -q '<svg[^>]*viewBox=' "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" ||
        fail "$what: the icon is no SVG picture"

    # The manual page is the README's command line, and reads as one.
    local page="$work/page.1"
    gzip -dc "$prefix/share/man/man1/skarvion.1.gz" >"$page" || fail "$what: the page is no gzip"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES; do
        grep -qx "\.SH $section" "$page" || fail "$what: the page has no $section"
    done
    grep -q '\\fB\\-\\-headless\\fR' "$page" || fail "$what: the page names no --headless"
    if command -v man >/dev/null; then
        MANWIDTH=80 man -l "$page" 2>&1 >/dev/null | grep -i "warning" &&
            fail "$what: man warns of the page"
        MANWIDTH=80 man -l "$page" | grep -q -- "--profile DIR" || fail "$what: man shows no --profile"
    fi
}

# --- the Debian package ---------------------------------------------------------------------
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >cpack.log 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb="$work/cpack/skarvion_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/cpack" >&2; fail "no package named $(basename "$deb")"; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "skarvion" ] || fail "the package is not called skarvion"
[ "$(field Version)" = "$version" ] || fail "the package's version is not $version"
[ "$(field Architecture)" = "$arch" ] || fail "the package is not for $arch"
[ -n "$(field Maintainer)" ] || fail "the package has no maintainer"
[ -n "$(field Description)" ] || fail "the package has no description"
depends="$(field Depends)"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 qt6-qpa-plugins; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" ||
        fail "the package does not depend on $package: $depends"
done
# Nothing a user's machine need not have: no build tools, no sanitizer runtime.
if echo "$depends" | tr ',' '\n' | grep -E -- '-dev( |$)|libasan|libubsan|libgtest|libbenchmark'; then
    fail "the package depends on what only a build needs: $depends"
fi
echo "$(field Recommends)" | grep -q "xdg-utils" || fail "the package does not recommend xdg-utils"

# Its files, all under /usr, as the tree below says.
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' >"$work/contents"
grep -v '^usr/' "$work/contents" && fail "the package puts files outside /usr"
dpkg-deb --extract "$deb" "$work/unpacked"
check_tree "$work/unpacked/usr" "the package"

# --- cmake --install ------------------------------------------------------------------------
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
check_tree "$work/prefix" "cmake --install"

echo "check_package: $(basename "$deb") and the installed tree are as they must be"
