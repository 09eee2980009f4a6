#!/bin/sh
# Installs the Debian 12 packages that building (and, with --test, testing) the game needs, where missing.
# Runs apt-get through sudo when not root.
set -eu

packages="cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-mixer-dev timgm6mb-soundfont"
if [ "${1:-}" = "--test" ]; then
  packages="$packages libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libstb-dev libx11-dev libxdamage-dev
    xvfb xauth xdotool openbox wmctrl x11-utils x11-apps imagemagick clang libclang-rt-14-dev valgrind
    pulseaudio pulseaudio-utils libpulse-dev libxtst-dev"
  # The Windows build (mingw-w64) and its tests under 32-bit Wine. JACK's jackd2 headers go in the same
  # command: wine32 brings jackd2's library, and without them apt would make room by removing
  # libsdl2-mixer-dev (whose fluidsynth headers need a JACK -dev package).
  # PulseAudio's ALSA hook (pulseaudio, for the cue latency tool) is loaded by 32-bit ALSA under Wine too:
  # without its i386 build ALSA's configuration fails there and Wine finds no sound device at all.
  packages="$packages g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 libjack-jackd2-dev
    libasound2-plugins:i386"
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
