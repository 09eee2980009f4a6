#!/bin/sh
# Cross-builds the Windows executable (the windows-i686 preset) and runs the Wine tests on it in a Wine
# prefix of their own, in a temporary folder that is removed afterwards.
#
#   run-wine-tests.sh <source folder> <cross build folder> <test_wine_window> [GoogleTest options]
#
# Exits 77 (skipped) when Wine, the cross compiler or the X tools are missing.
set -eu
source_dir=$1
cross_dir=$2
test_program=$3
shift 3

for tool in wine wineboot wineserver i686-w64-mingw32-g++ Xvfb xdotool timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (tools/setup-debian.sh --test installs it)"
    exit 77
  fi
done

log_dir=$(mktemp -d "${TMPDIR:-/tmp}/tovelmi-wine-XXXXXX")
prefix="$log_dir/prefix"
cleanup() {
  if [ -d "$prefix" ]; then WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$log_dir"
}
trap cleanup EXIT INT TERM

# Shows a step's log only when the step fails.
run_step() {
  name=$1
  shift
  if ! "$@" >"$log_dir/$name.log" 2>&1; then
    echo "FAILED: $name" >&2
    tail -n 60 "$log_dir/$name.log" >&2
    exit 1
  fi
}

echo "Cross-building tovelmi.exe in $cross_dir"
cd "$source_dir"
run_step configure cmake --preset windows-i686 -B "$cross_dir"
run_step build cmake --build "$cross_dir"

# A new prefix's first boot sets up Wine's own programs; it is bounded, and the server then stays up for
# the tests so that every launch finds it running.
echo "Booting a Wine prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix"
run_step wineboot env WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i
run_step wineserver-wait timeout 120 wineserver -w
wineserver -p

TOVELMI_WINE_EXE="$cross_dir/tovelmi.exe" TOVELMI_WINE_CUE="$cross_dir/seikai01.wav" "$test_program" "$@"
