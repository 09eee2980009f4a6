#!/bin/sh
# Measures the real program in a real window under Xvfb: launch to first frame, frame intervals, processor
# use and wake-ups while playing and while waiting on the title, peak resident set. Builds what it needs.
#
#   bench/measure_window.sh [build-folder] [--launches N] [--idle-seconds S] [--audio-driver dummy|none]
#                            [--look-ms N] [--scale K] [--fullscreen]
#
# SDL's dummy audio driver stands in for a sound device; "none" (a driver SDL does not have) runs the
# program without sound, to tell its own cost from the audio thread's. --look-ms is how often the player
# reads the screen (15 ms by default; faster reading loads the X server and delays the frames it measures).
# --fullscreen starts openbox on a 3840 x 2160 screen and measures after Alt+Enter (scale 15); reading the
# whole 4K window every look then costs the X server enough to delay frames while playing.
# The build folder defaults to build/default (the release preset); it is configured if it does not exist.
# Needs the packages of tools/setup-debian.sh --test (Xvfb, xdotool, libxdamage-dev).
set -eu
cd "$(dirname "$0")/.."
build=build/default
case "${1:-}" in
  ""|--*) ;;
  *) build=$1; shift ;;
esac
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target measure_window
exec "$build/measure_window" "$@"
