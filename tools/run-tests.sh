#!/bin/sh
# Configures, builds and runs every test: the CI build (warnings are errors) and the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. CTest runs inside a virtual X display so the SDL
# backend's own tests get a real window; the real-window tests start X servers of their own.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset ci
cmake --build --preset ci -j "$jobs"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset ci -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset asan -j "$jobs"
