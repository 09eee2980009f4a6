#!/bin/sh
# The long fuzzing pass: every fuzz target side by side until each has run the given number of executions
# (default 10 million) under AddressSanitizer and UndefinedBehaviorSanitizer, in its own build folder
# (build-fuzz-long in the checkout), so that a short pass can run at the same time. The corpus grown there is
# kept for the next long pass; findings land in build-fuzz-long/artifacts/.
#
#   tools/fuzz-long.sh [executions] [target...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
executions=${1:-10000000}
[ $# -gt 0 ] && shift
exec "$root/tests/fuzz/run-fuzz.sh" -b "$root/build-fuzz-long" -r "$executions" -p 0 "$@"
