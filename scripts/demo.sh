#!/usr/bin/env bash
# Builds the host programs, makes a fresh demo device and boots it once, showing what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target qelmshell qelmtool
dev=${1:-demo-device}
./build/qelmtool init "$dev" --force
./build/qelmshell --device "$dev"
