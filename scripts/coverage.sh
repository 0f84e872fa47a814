#!/usr/bin/env bash
# Line and branch coverage of the core (src/, without the Windows backend) by the tests and the
# sampled sweeps: builds build-cov/ with gcc --coverage, runs the normal test set there and
# prints the per-file table and the totals.
#
#   scripts/coverage.sh              the normal run (no long sweeps, no fuzzing)
#   scripts/coverage.sh --long       with the full sweeps as well
#   scripts/coverage.sh --html DIR   also an HTML report with the lines marked
set -euo pipefail
cd "$(dirname "$0")/.."

exclude_labels='long|fuzz|wine'
html=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --long) exclude_labels='fuzz|wine'; shift ;;
    --html) html="$2"; shift 2 ;;
    -h|--help) awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "coverage.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

scripts/setup-deps.sh gcovr >/dev/null
build=build-cov
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELM_LONG_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=--coverage -O0" "-DCMAKE_C_FLAGS=--coverage -O0" \
    "-DCMAKE_EXE_LINKER_FLAGS=--coverage" >/dev/null
fi
cmake --build "$build" >/dev/null
find "$build" -name '*.gcda' -delete
status=0
( cd "$build" && ctest -j "$(nproc)" -LE "$exclude_labels" --output-on-failure >ctest.log 2>&1 ) ||
  status=1
grep -E 'tests passed|tests failed' "$build/ctest.log"
# The figures still come out when a test failed; the exit status tells.
[ "$status" -eq 0 ] || grep -E '^\s+[0-9]+ - .*\(Failed\)' "$build/ctest.log" >&2 || true

args=(-r . --object-directory "$build" --filter 'src/' --exclude 'src/platform/win32/' --exclude 'src/programs/'
      --exclude-directories "$build/CMakeFiles"
      --exclude-unreachable-branches --exclude-throw-branches
      -j "$(nproc)")
gcovr "${args[@]}" --branches --sort-percentage | sed -n '1,200p'
# The summary goes to a scratch file, never to /dev/null: a tool that replaces its output file
# would replace the device node.
summary=$(mktemp)
gcovr "${args[@]}" --print-summary -o "$summary"
rm -f "$summary"
if [ -n "$html" ]; then
  mkdir -p "$html"
  gcovr "${args[@]}" --html-details -o "$html/index.html"
  echo "HTML report: $html/index.html"
fi
exit "$status"
