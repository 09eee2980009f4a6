#!/bin/sh
# Builds the browser program with the web preset into a folder of this build and checks its "Open a class
# report" and "Save my practice file" in Debian's Chromium against the desktop program's own class report.
#
#   run-class-report-in-page.sh <source folder> <build folder> <tovelmi> <chromium>
#
# Exits 77 (skipped) when emcc or chromium is missing, except under CI, where that is a failure.
set -eu
source_dir=$1
web_dir=$2/web-class
tovelmi=$3
chromium=$4
for tool in emcc "$chromium"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing: $tool (tools/setup-debian.sh --test installs it)"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
done
cd "$source_dir"
cmake --preset web -B "$web_dir/build" -DTOVELMI_WEB_DIR="$web_dir/site" >"$2/web-class.log" 2>&1 &&
  cmake --build "$web_dir/build" >>"$2/web-class.log" 2>&1 || { tail -n 60 "$2/web-class.log"; exit 1; }
exec python3 "$source_dir/tests/report/check_class_report.py" --tovelmi "$tovelmi" --chromium "$chromium" \
  --work "$2/test-output/class-report-in-page" --site "$web_dir/site"
