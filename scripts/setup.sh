#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. Uses sudo when
# not run as root. Safe to run again and again.
set -euo pipefail

# curl: the tests fetch shared files with it as an ordinary HTTP client. libmicrohttpd and
# nlohmann-json: the web interface; chromium, its driver and selenium: the browser test of it.
# dpkg-dev builds the Debian package (dpkg-shlibdeps finds its dependencies); dbus-daemon runs
# the bus on which the tests of desktop notices answer as the desktop's notification service;
# desktop-file-utils checks the desktop entry. gstreamer1.0-tools and -plugins-good: a media
# player's HTTP source fetches a shared file from a running node, as "Stream selected" has one do.
# clang-14 and its runtime build the fuzz targets (libFuzzer), whose seeds the tests replay.
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev curl libmicrohttpd-dev nlohmann-json3-dev
          chromium chromium-driver python3-selenium dpkg-dev dbus-daemon desktop-file-utils
          gstreamer1.0-tools gstreamer1.0-plugins-good clang-14 libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
