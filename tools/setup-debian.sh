#!/bin/sh
# Installs the Debian 12 packages that building (and, with --test, testing) the game needs, where missing.
# Runs apt-get through sudo when not root.
set -eu

packages="cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-mixer-dev libpulse-dev libx11-dev libxrender-dev libwayland-dev timgm6mb-soundfont libstb-dev"
# Packaging (cpack): dpkg-shlibdeps computes the .deb's dependencies and CPack finds the ELF files with file.
packages="$packages dpkg-dev file"
if [ "${1:-}" = "--test" ]; then
  packages="$packages libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libx11-dev libxdamage-dev
    xvfb xauth xdotool openbox wmctrl x11-utils x11-apps x11-xserver-utils weston imagemagick clang libclang-rt-14-dev valgrind"
  # The cue latency tool: a PulseAudio daemon of its own, its monitor read through libpulse, keys through XTest.
  packages="$packages pulseaudio pulseaudio-utils libpulse-dev libxtst-dev"
  # The practice report opened in headless Chromium (its DevTools protocol driven by python3).
  packages="$packages chromium python3"
  # The Windows build (mingw-w64) and its tests under 32-bit Wine. JACK's jackd2 headers go in the same
  # command: wine32 brings jackd2's library, and without them apt would make room by removing
  # libsdl2-mixer-dev (whose fluidsynth headers need a JACK -dev package).
  packages="$packages g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 libjack-jackd2-dev"
  # A read-only program folder for a Wine test: a private mount namespace (unshare) and a bind mount.
  packages="$packages util-linux mount"
  # The installed program and its packages: validators, lintian, a fresh Debian root, the Windows zip.
  packages="$packages desktop-file-utils appstream man-db lintian mmdebstrap unzip"
fi
# The browser build (Emscripten, which runs on node) and, with --test, its tests in Chromium driven from
# Python's standard library.
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--web" ]; then
  packages="$packages emscripten"
  command -v node >/dev/null 2>&1 || packages="$packages nodejs"
fi
if [ "${1:-}" = "--test" ]; then
  packages="$packages chromium"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
echo "Installing:$missing"
# Packages of another architecture (wine32:i386) need it enabled before the package lists are read.
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $as_root dpkg --add-architecture i386 ;;
esac
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing </dev/null
