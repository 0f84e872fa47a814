#!/usr/bin/env bash
# Each device proxy fails on the fault planted for it in a small tree, and on nothing else there:
# the compilers on a C++11 construct (both), on a function defined twice once wchar_t is a
# typedef (Visual C++ 2005 only) and on a cast to a type of larger alignment (ARM only); the
# stack budget on a frame over the budget, a recursion and a call through an unknown pointer.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
proxies="$here/../../scripts/device-proxies.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Runs a proxy that must fail and compares the files it names with the expected ones.
expect_failures() {
  local name=$1 want=$2
  shift 2
  set +e
  "$proxies" "$@" >"$work/out" 2>&1
  local rc=$?
  set -e
  local got
  got=$(grep '^device-proxies: .* fails$' "$work/out" | sed 's/^device-proxies: //; s/ fails$//' || true)
  if [ "$rc" -ne 1 ] || [ "$got" != "$want" ]; then
    echo "$name: exit $rc, failing files:"
    echo "${got:-(none)}"
    echo "expected exit 1 and:"
    echo "$want"
    cat "$work/out"
    status=1
  else
    echo "$name: finds its planted faults"
  fi
}

expect_failures "msvc 15.00" "src/core/modern.cpp" msvc 15.00 --root "$here/dialect"
expect_failures "msvc 14.00" "src/core/modern.cpp
src/platform/wide.cpp" msvc 14.00 --root "$here/dialect"
expect_failures "armv4t" "src/core/modern.cpp
src/nand/unaligned.cpp" arm --root "$here/dialect" --out "$work/dialect-arm"

# The stack tree compiles; its budget does not hold.
"$proxies" arm --root "$here/stack" --out "$work/stack-arm" >"$work/out" 2>&1 || {
  echo "the stack fixture does not compile:"
  cat "$work/out"
  exit 1
}
set +e
"$proxies" stack --root "$here/stack" --out "$work/stack-arm" --budget 24576 >"$work/out" 2>&1
rc=$?
set -e
for want in "bytes exceed the budget of 24576 bytes" "recursion: Ping -> Pong -> Ping" \
            "an indirect call in CallHook goes to no known function"; do
  if ! grep -q -- "$want" "$work/out"; then
    echo "stack budget: no line with \"$want\":"
    cat "$work/out"
    status=1
  fi
done
if [ "$rc" -ne 1 ]; then
  echo "stack budget: exit $rc, expected 1"
  status=1
fi
[ "$status" -eq 0 ] && echo "stack budget: finds its planted faults"
exit "$status"
