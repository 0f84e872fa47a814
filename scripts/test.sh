#!/usr/bin/env bash
# Builds the host tree and the device check, and runs the tests (the normal run: no long sweeps,
# no benchmarks; the wine scenarios run the device check's programs); then builds the host tree
# with the address and undefined-behaviour sanitizers (the asan preset) and runs its tests again
# there, less those that run no host code of that build (the wine scenarios, the fuzz and ARM
# runs, which build their own trees, and the device proxies).
#
#   scripts/test.sh [-j N] [--no-asan] [CTEST_ARGS...]
#
# -j N (or --jobs N) builds with N jobs and runs N tests side by side; without it the build
# honours CMAKE_BUILD_PARALLEL_LEVEL (Ninja's own choice when that is unset) and ctest its
# preset's job count. --no-asan leaves the sanitizer build out (a quicker run while working; CI
# runs it). Other arguments go to ctest, for both builds (for example -R Check or -L tools).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-}
ctest_jobs=()
args=()
asan=1
while [ "$#" -gt 0 ]; do
  case "$1" in
    -j | --jobs) jobs=$2; ctest_jobs=(-j "$2"); shift 2 ;;
    -j*) jobs=${1#-j}; ctest_jobs=(-j "$jobs"); shift ;;
    --no-asan) asan=0; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default ${jobs:+-j "$jobs"}
# The device check: qelmshell.exe from the device code alone, at C++03, as a 32-bit program.
cmake --preset device-check >/dev/null
cmake --build --preset device-check ${jobs:+-j "$jobs"}
ctest --preset default "${ctest_jobs[@]}" "${args[@]}"
if [ "$asan" -eq 1 ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan ${jobs:+-j "$jobs"}
  ctest --preset asan "${ctest_jobs[@]}" "${args[@]}"
fi
