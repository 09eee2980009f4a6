#!/bin/sh
# Cross-builds the Windows executable (the windows-i686 preset), zips the folder to hand out with CPack,
# unpacks the zip and runs the Wine tests on the unpacked tovelmi.exe in a Wine prefix of their own, in a
# temporary folder that is removed afterwards; then the shared message sequences on the Windows backend.
#
#   run-wine-tests.sh <source folder> <cross build folder> <test_wine_window> [GoogleTest options]
#
# Exits 77 (skipped) when Wine, the cross compiler or the X tools are missing.
set -eu
source_dir=$1
cross_dir=$2
test_program=$3
shift 3

for tool in wine wineboot wineserver i686-w64-mingw32-g++ Xvfb xdotool timeout unzip; do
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
run_step package sh -c 'cd "$1" && rm -rf packages && cpack -G ZIP' sh "$cross_dir"

# The zip holds one folder with exactly the program, its cue, the README and the licence.
version=$(sed -n 's/^project(tovelmi VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file="$cross_dir/packages/tovelmi-$version-win32.zip"
unpacked="$log_dir/unpacked"
run_step unzip unzip -q "$zip_file" -d "$unpacked"
folder="$unpacked/tovelmi-$version-win32"
listing=$(cd "$unpacked" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
expected="./tovelmi-$version-win32 ./tovelmi-$version-win32/LICENSE.txt ./tovelmi-$version-win32/README.txt \
./tovelmi-$version-win32/seikai01.wav ./tovelmi-$version-win32/tovelmi.exe "
if [ "$listing" != "$expected" ]; then
  echo "FAILED: the zip holds: $listing" >&2
  echo "        expected:      $expected" >&2
  exit 1
fi
if ! cmp -s "$folder/LICENSE.txt" LICENSE; then
  echo "FAILED: LICENSE.txt in the zip is not the project's LICENSE" >&2
  exit 1
fi

# A new prefix's first boot sets up Wine's own programs; it is bounded, and the server then stays up for
# the tests so that every launch finds it running.
echo "Booting a Wine prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix"
run_step wineboot env WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i
run_step wineserver-wait timeout 120 wineserver -w
wineserver -p

# The options answer on the standard streams and end the program before any window: as on Linux, with
# the version of the project.
check_option() {
  expect_code=$1 expect_out=$2 expect_err=$3
  shift 3
  code=0
  env WINEDEBUG=-all timeout 60 wine "$folder/tovelmi.exe" "$@" >"$log_dir/out.txt" 2>"$log_dir/err.txt" || code=$?
  out=$(tr -d '\r' <"$log_dir/out.txt")
  err=$(tr -d '\r' <"$log_dir/err.txt")
  case "$out" in $expect_out) ;; *) echo "FAILED: tovelmi.exe $*: standard output \"$out\"" >&2; exit 1 ;; esac
  case "$err" in $expect_err) ;; *) echo "FAILED: tovelmi.exe $*: standard error \"$err\"" >&2; exit 1 ;; esac
  if [ "$code" -ne "$expect_code" ]; then
    echo "FAILED: tovelmi.exe $*: exit status $code, expected $expect_code" >&2
    exit 1
  fi
}
check_option 0 "tovelmi $version" "" --version
check_option 0 "Usage: tovelmi [[]--help | --version | --report [[]FILE[]] | --tables LIST | --slowest [[]N[]][]]*%LOCALAPPDATA%*" "" --help
check_option 2 "" "tovelmi: --slowest: '3' is not a number of facts from 5 to 81 (try 'tovelmi --help')" --slowest 3
check_option 2 "" "tovelmi: unknown argument '--fullscreen' (try 'tovelmi --help')" --fullscreen
check_option 2 "" "tovelmi: --class-report needs OUT.html and at least one HISTORY (try 'tovelmi --help')" --class-report
# A class report from a folder of one learner's history and a file that is not there: the page is written.
mkdir -p "$log_dir/class/Ada"
printf 'run_start,outcome,index,first,second,ms,keys,run_ms\n' >"$log_dir/class/Ada/History.csv"
for k in $(seq 0 20); do
  printf '2026-12-01T10:00:00.000Z,abandoned,%d,%d,%d,%d,%d,\n' "$k" $((k / 9 + 1)) $((k % 9 + 1)) $((900 + k)) \
    $(((k / 9 + 1) * (k % 9 + 1))) >>"$log_dir/class/Ada/History.csv"
done
(cd "$log_dir" && check_option 0 "*class.html" "tovelmi: absent.csv: there is no such file" \
  --class-report class.html class absent.csv)
grep -q '<tr class="learner" data-name="Ada" data-finished="0">' "$log_dir/class.html" ||
  { echo "FAILED: tovelmi.exe --class-report: no row for Ada in the page" >&2; exit 1; }
# --report without FILE, from the game's own folder: the page beside History.csv, handed on with ShellExecute
# (Wine's winebrowser passes it to the desktop's xdg-open, here a recorder; web pages are associated with it).
cp "$log_dir/class/Ada/History.csv" "$folder/History.csv"
mkdir -p "$log_dir/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/opened"\n' "$log_dir" >"$log_dir/bin/xdg-open"
chmod 755 "$log_dir/bin/xdg-open"
run_step associate env WINEDEBUG=-all wine reg add 'HKCR\.html' /ve /d htmlfile /f
(PATH="$log_dir/bin:$PATH"; export PATH; check_option 0 "*\\practice-report.html" "" --report)
for _ in $(seq 100); do [ -s "$log_dir/opened" ] && break; sleep 0.1; done
[ "$(cat "$log_dir/opened" 2>/dev/null)" = "file://$folder/practice-report.html" ] ||
  { echo "FAILED: tovelmi.exe --report: opened \"$(cat "$log_dir/opened" 2>/dev/null)\"" >&2; exit 1; }
rm -f "$folder/History.csv" "$folder/practice-report.html"
echo "The options of the unpacked tovelmi.exe answer as on Linux"
# Without a display the first program of a session leaves Wine's desktop process on its null display
# driver: a fresh server session for the windows of the tests.
wineserver -k || true
run_step wineserver-restart timeout 60 wineserver -w
wineserver -p

windows_code=0
TOVELMI_WINE_EXE="$folder/tovelmi.exe" TOVELMI_WINE_CUE="$folder/seikai01.wav" "$test_program" "$@" || windows_code=$?

# The shared message sequences (tests/platform_sequences.h) on the Windows backend: their test cross-built
# with the compilers of the POSIX thread model (GoogleTest's, from libgtest-dev's sources) in a folder of
# its own, and run under Wine, in a fresh server session, on an X server of its own.
echo "Cross-building the message-sequence test of the Windows backend in $cross_dir-sequences"
run_step sequences-configure cmake --preset windows-i686 -B "$cross_dir-sequences" -DTOVELMI_MINGW_THREADS=posix \
  -DTOVELMI_WIN32_SEQUENCES=ON
run_step sequences-build cmake --build "$cross_dir-sequences" --target test_win32_sequences
wineserver -k || true
run_step wineserver-sequences timeout 60 wineserver -w
wineserver -p
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$log_dir/display" >"$log_dir/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; cleanup' EXIT INT TERM
for _ in $(seq 100); do
  [ -s "$log_dir/display" ] && break
  sleep 0.1
done
if [ ! -s "$log_dir/display" ]; then
  echo "FAILED: no X server for the message sequences" >&2
  cat "$log_dir/xvfb.log" >&2
  exit 1
fi
sequences_code=0
DISPLAY=":$(cat "$log_dir/display")" WINEDEBUG=-all timeout 300 wine "$cross_dir-sequences/test_win32_sequences.exe" \
  || sequences_code=$?
if [ "$sequences_code" -ne 0 ]; then
  echo "FAILED: the message sequences on the Windows backend (exit status $sequences_code)" >&2
fi
[ "$windows_code" -eq 0 ] && [ "$sequences_code" -eq 0 ]
