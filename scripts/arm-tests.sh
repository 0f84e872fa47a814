#!/usr/bin/env bash
# Builds the tests of the device code and the simulator for 32-bit ARM Linux (preset "arm") and
# runs them under qemu-arm: a 32-bit, little-endian ARM processor as the device has, with the
# simulator on a 32-bit host.
#
#   scripts/arm-tests.sh [-j N] [--build DIR] [CTEST_ARGS...]
#
# -j N builds with N jobs and runs N tests side by side (default: CMAKE_BUILD_PARALLEL_LEVEL, or
# 2); --build puts the build into DIR instead of build-arm. Further arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
build=build-arm
args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    -j | --jobs) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --build) build=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

scripts/setup-deps.sh
cmake --preset arm -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "${args[@]}"
