#!/bin/sh
# Builds the browser program with the web preset (the same build folder as the other browser tests) and runs
# the practice check in Debian's Chromium.
#
#   run-practice-check.sh <source folder> <folder for the web build> <chromium>
#
# Exits 77 (skipped) when emcc or chromium is missing, except under CI, where that is a failure.
set -eu
source_dir=$1
web_dir=$2
chromium=$3

for tool in emcc "$chromium"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing: $tool (tools/setup-debian.sh --test installs it)"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
done

cd "$source_dir"
log=$(mktemp "${TMPDIR:-/tmp}/tovelmi-web-practice-XXXXXX")
trap 'rm -f "$log"' EXIT INT TERM
if ! { cmake --preset web -B "$web_dir/build" -DTOVELMI_WEB_DIR="$web_dir/site" &&
       cmake --build "$web_dir/build"; } >"$log" 2>&1; then
  echo "FAILED: the web build" >&2
  tail -n 60 "$log" >&2
  exit 1
fi
exec python3 "$source_dir/tests/web/check_practice_in_chromium.py" --chromium "$(command -v "$chromium")" \
  --site "$web_dir/site" --atlas "$web_dir/build/generated/font_atlas.tga"
