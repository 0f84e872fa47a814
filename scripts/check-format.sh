#!/usr/bin/env bash
# Checks that the tracked C++ sources are laid out as .clang-format says, by clang-format 14 (the
# version CI has: another version lays out some constructs otherwise). Prints each file that
# differs with the change clang-format would make, and exits 1 when there is any; with --fix it
# makes the changes instead. The trees of planted faults (tests/layout/fixture,
# tests/device-proxies) are left out: how their includes and bodies are written is their point.
#
#   scripts/check-format.sh [--fix] [ROOT]      ROOT: the checkout (default: this repository)
set -euo pipefail

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format is missing (Debian package clang-format-14; scripts/setup-deps.sh)" >&2
  exit 2
fi
if ! files=$(git -C "$root" ls-files -- '*.cpp' '*.h' ':!tests/layout/fixture/' \
               ':!tests/device-proxies/'); then
  echo "check-format: $root is no git checkout; the check takes the files git tracks" >&2
  exit 2
fi

cd "$root"
if [ "$fix" -eq 1 ]; then
  echo "$files" | xargs -r "$format" -i
  exit 0
fi
# One pass over all files names those that differ; each of them is then shown with its change.
differing=$(echo "$files" | xargs -r "$format" --dry-run 2>&1 |
              sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*-Wclang-format-violations.*/\1/p' | sort -u)
drift=0
while IFS= read -r f; do
  [ -n "$f" ] || continue
  "$format" "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" - || true
  drift=$((drift + 1))
done <<<"$differing"
if [ "$drift" -gt 0 ]; then
  echo "check-format: $drift file(s) differ from clang-format's layout (scripts/check-format.sh --fix)"
  exit 1
fi
echo "check-format: every tracked source is laid out as .clang-format says"
