#!/bin/sh
# Installs the Debian 12 packages that building (and, with --test, testing) the game needs, where missing.
# Runs apt-get through sudo when not root.
set -eu

packages="cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-mixer-dev timgm6mb-soundfont"
if [ "${1:-}" = "--test" ]; then
  packages="$packages libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libstb-dev
    xvfb xauth xdotool openbox wmctrl x11-utils x11-apps imagemagick clang libclang-rt-14-dev valgrind"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
echo "Installing:$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing </dev/null
