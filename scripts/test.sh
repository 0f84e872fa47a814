#!/usr/bin/env bash
# Builds the host tree and the device check, and runs the tests (the normal run: no long sweeps,
# no benchmarks; the wine scenarios run the device check's program).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
# The device check: qelmshell.exe from the device code alone, at C++03, as a 32-bit program.
cmake --preset device-check >/dev/null
cmake --build --preset device-check
ctest --preset default "$@"
