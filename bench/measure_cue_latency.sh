#!/bin/sh
# Measures how soon the correct-answer cue is heard through a real sound server (a PulseAudio daemon of the
# tool's own with a null sink), from the last digit's key and from the frame that took it, in quick
# succession and after a pause; and the program's processor share and wake-ups while playing and while the
# title waits. Builds what it needs.
#
#   bench/measure_cue_latency.sh [build-folder] [--quick N] [--paused N] [--pause-seconds S] [--idle-seconds S]
#                                [--think-ms N]
#
# One run of 81 problems: N answers in quick succession, then N after a pause each (60 and 21 by default);
# --think-ms N: each last digit is typed N to N+300 ms after its problem is shown (300 by default).
# The build folder defaults to build/default (the release preset) configured with the benchmarks.
# Needs the packages of tools/setup-debian.sh --test (Xvfb, PulseAudio, libpulse-dev, libxtst-dev).
set -eu
cd "$(dirname "$0")/.."
build=build/default
case "${1:-}" in
  ""|--*) ;;
  *) build=$1; shift ;;
esac
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVELMI_TESTS=ON -DTOVELMI_BENCH=ON
fi
cmake --build "$build" --target measure_cue_latency
exec "$build/measure_cue_latency" "$@"
