#!/usr/bin/env bash
# Holds the device code to .clang-tidy (its bug-prone and slow constructs), by clang-tidy 14: every
# file of src/ that the build compiles, as compile_commands.json of that build gives its flags,
# with the headers of src/ it includes. The Win32 backend is not in a host build's list; the
# device proxies compile it (scripts/device-proxies.sh). Prints each finding and exits 1 when
# there is any.
#
#   scripts/check-tidy.sh BUILD      BUILD: a build folder with compile_commands.json (the default
#                                    build's, build/)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: scripts/check-tidy.sh BUILD}"
tidy=run-clang-tidy-14
if ! command -v "$tidy" >/dev/null || ! command -v clang-tidy-14 >/dev/null; then
  echo "check-tidy: clang-tidy 14 is missing (Debian package clang-tidy-14; scripts/setup-deps.sh)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: $build/compile_commands.json is missing (configure the build first)" >&2
  exit 2
fi

# run-clang-tidy takes its files as regular expressions over the list's paths.
# A finding is an error (WarningsAsErrors), so clang-tidy's exit tells as well as its words.
rc=0
out=$("$tidy" -clang-tidy-binary clang-tidy-14 -p "$build" -quiet -j 2 "^$root/src/" 2>&1) || rc=$?
findings=$(grep -E '(warning|error): ' <<<"$out" | sort -u || true)
checked=$(python3 -c 'import json, sys
print(sum(1 for e in json.load(open(sys.argv[1])) if e["file"].startswith(sys.argv[2])))' \
            "$build/compile_commands.json" "$root/src/")
if [ "$checked" -eq 0 ]; then
  echo "check-tidy: the build compiles no file of $root/src/" >&2
  exit 2
fi
if [ -n "$findings" ] || [ "$rc" -ne 0 ]; then
  # The findings with their code, without run-clang-tidy's own lines.
  sed -e 's/\x1b\[[0-9;]*m//g' <<<"$out" |
    grep -vE '^(clang-tidy-14 |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings)'
  echo "check-tidy: $(grep -c . <<<"$findings") finding(s) in the device code (clang-tidy exit $rc)"
  exit 1
fi
echo "check-tidy: $checked files of src/ hold to .clang-tidy"
