#!/usr/bin/env bash
# Builds the host tree and runs the tests (the normal run: no long sweeps, no benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default "$@"
