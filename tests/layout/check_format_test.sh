#!/usr/bin/env bash
# The layout check names the tracked source that clang-format would change, with the change, and
# neither an untracked one nor one laid out as .clang-format says; --fix lays it out.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../../scripts/check-format.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$here/../../.clang-format" "$work/"
printf 'int Fine(int a) {\n  return a + 1;\n}\n' >"$work/fine.cpp"
printf 'int   Drifted( int a ){\nreturn a+1;}\n' >"$work/drifted.cpp"
printf 'int   Untracked( int a ){return a;}\n' >"$work/untracked.cpp"
git -C "$work" init -q
git -C "$work" add .clang-format fine.cpp drifted.cpp

fail() {
  echo "$1"
  exit 1
}
set +e
got="$("$check" "$work")"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "the check ended with $rc, not 1, on a drifted file: $got"
grep -q '^--- drifted.cpp$' <<<"$got" || fail "the check did not name drifted.cpp: $got"
grep -q 'fine.cpp\|untracked.cpp' <<<"$got" && fail "the check named a file it must leave: $got"
grep -q '^check-format: 1 file(s) differ' <<<"$got" || fail "the check miscounted: $got"
"$check" --fix "$work"
"$check" "$work" >/dev/null || fail "the check still fails after --fix"
echo "the layout check finds the drifted file, and --fix mends it"
