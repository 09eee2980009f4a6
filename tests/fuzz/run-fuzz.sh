#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in a build
# folder of their own, then runs each one for a bounded time or number of executions on a working copy of
# its seed corpus (tests/fuzz/corpus/<target>/). Exits 0 when no target found anything, 1 when one did
# (the input is kept under <build>/artifacts/), 77 when clang with libFuzzer is not installed.
#
#   run-fuzz.sh [-b build-folder] [-r executions] [-p] [seconds-per-target] [target...]
#
# Without -r each target runs for the given seconds (default 45); -p runs the targets side by side. The build folder defaults to build-fuzz
# in the checkout. Targets: records_load tag_reader tga sound_file history_reader report (default: all).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-fuzz"
runs=""
parallel=no
while [ $# -gt 0 ]; do
    case $1 in
        -b) build=$2; shift 2 ;;
        -r) runs=$2; shift 2 ;;
        -p) parallel=yes; shift ;;
        -*) echo "usage: $0 [-b build-folder] [-r executions] [-p] [seconds] [target...]" >&2; exit 2 ;;
        *) break ;;
    esac
done
seconds=${1:-45}
[ $# -gt 0 ] && shift
targets=${*:-records_load tag_reader tga sound_file history_reader report}

cxx=""
for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null 2>&1; then cxx=$candidate; break; fi
done
cc=$(echo "$cxx" | sed 's/clang++/clang/')
if [ -z "$cxx" ] || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' |
        "$cxx" -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
    echo "clang with libFuzzer is not installed: nothing fuzzed"
    exit 77
fi

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags="-O1 -g $sanitizers"
mkdir -p "$build"
build=$(cd "$build" && pwd)

# The system libraries and the headless platform, instrumented for coverage.
cmake -S "$root" -B "$build/system" -G Ninja -DCMAKE_BUILD_TYPE= \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$flags -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" \
    -DTOVELMI_TESTS=OFF -DTOVELMI_BENCH=OFF -DTOVELMI_SDL=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build/system" --target tovelmi_app platform_headless tovelmi_resources >"$build/build.log" 2>&1 ||
    { tail -50 "$build/build.log"; exit 1; }

# Every library of the system and the headless platform; the link takes them as one group, in any order.
libraries=$(find "$build/system" -name 'lib*.a' | sort | tr '\n' ' ')

# Builds one target, runs it, and leaves one summary line in $build/summary-<target>.
run_target() {
    target=$1
    summary="$build/summary-$target"
    rm -f "$summary"
    if ! "$cxx" -std=c++20 $flags -fsanitize=fuzzer -I"$root" -I"$here" "$here/fuzz_$target.cpp" \
            -Wl,--start-group $libraries -Wl,--end-group -o "$build/fuzz_$target"; then
        echo "$target: FAILED to build" >"$summary"
        return
    fi
    corpus="$build/corpus/$target"
    mkdir -p "$corpus" "$build/artifacts"
    if [ -n "$runs" ]; then limit="-runs=$runs"; else limit="-max_total_time=$seconds"; fi
    log="$build/fuzz_$target.log"
    set +e
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$build/fuzz_$target" $limit -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$target-" "$corpus" "$here/corpus/$target" >"$log" 2>&1
    result=$?
    set -e
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    seconds_taken=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    if [ $result -ne 0 ]; then
        echo "$target: FOUND a fault after ${executions:-?} executions (log: $log)" >"$summary"
        grep -E "ERROR|SUMMARY|records load|tag reader|LoadTga|sound file|history reader|report maker|Test unit written" "$log" | head -20 >>"$summary"
    else
        echo "$target: ${executions:-?} executions in ${seconds_taken:-?} s, nothing found" >"$summary"
    fi
}

for target in $targets; do
    if [ "$parallel" = yes ]; then run_target "$target" & else run_target "$target"; fi
done
wait

status=0
for target in $targets; do
    cat "$build/summary-$target"
    grep -q "nothing found" "$build/summary-$target" || status=1
done
exit $status
