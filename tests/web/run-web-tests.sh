#!/bin/sh
# Builds the browser program with the web preset into a folder of this build and runs the browser tests in
# Debian's Chromium, driven by browser_test.py through the DevTools protocol (Python's standard library only).
#
#   run-web-tests.sh <source folder> <folder for the web build> [case name words...]
#
# Exits 77 (skipped) when emcc, chromium or python3 is missing, except under CI, where that is a failure.
set -eu
source_dir=$1
web_dir=$2
shift 2

for tool in emcc chromium python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing: $tool (tools/setup-debian.sh --test installs it)"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
done

mkdir -p "$web_dir"
log_dir=$(mktemp -d "${TMPDIR:-/tmp}/tovelmi-web-XXXXXX")
trap 'rm -rf "$log_dir"' EXIT INT TERM

run_step() {
  name=$1
  shift
  if ! "$@" >"$log_dir/$name.log" 2>&1; then
    echo "FAILED: $name" >&2
    tail -n 60 "$log_dir/$name.log" >&2
    exit 1
  fi
}

echo "Building the web program in $web_dir"
cd "$source_dir"
run_step configure cmake --preset web -B "$web_dir/build" -DTOVELMI_WEB_DIR="$web_dir/site"
run_step build cmake --build "$web_dir/build"

TOVELMI_WEB_SITE="$web_dir/site" \
TOVELMI_WEB_ATLAS="$web_dir/build/generated/font_atlas.tga" \
TOVELMI_GOLDEN_DIR="$source_dir/tests/golden" \
TOVELMI_TEST_OUTPUT_DIR="$web_dir/test-output" \
TOVELMI_CHROMIUM="$(command -v chromium)" \
  python3 "$source_dir/tests/web/browser_test.py" "$@"
