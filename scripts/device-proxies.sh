#!/usr/bin/env bash
# The closest this machine comes to the device's compilers and processor, run on the device code
# (every .cpp under src/):
#
#   scripts/device-proxies.sh msvc 15.00|14.00 [--root DIR] [--generated DIR]
#       clang in the dialect of Visual C++ 2008 (15.00) or 2005 (14.00), C++03, syntax only; with
#       14.00 wchar_t is a typedef of unsigned short (/Zc:wchar_t-, as many device projects
#       build). The Win32 backend and the entry points (src/platform/win32/, src/programs/) are
#       compiled as for Windows CE (UNDER_CE) against tests/wince-api, the rest as it stands; the
#       C runtime's headers are the 32-bit mingw-w64 compiler's own.
#   scripts/device-proxies.sh arm --out DIR [--root DIR] [--generated DIR]
#       GCC for ARMv4T, the device's processor, strict C++03, 16-bit wchar_t, as for Windows CE
#       (UNDER_CE, against tests/wince-api), a cast to a type of larger alignment an error;
#       compiled (-O2) into DIR with each function's frame size and the call graph
#       (-fstack-usage, -fcallgraph-info=su).
#   scripts/device-proxies.sh stack --out DIR --budget BYTES [--root DIR]
#       the deepest stack path of the shell from its entry point WinMain, over the call graphs
#       that "arm" left in DIR (everything but the platform probe, a program of its own), held
#       against the budget by scripts/stack-budget.py.
#
# Each prints what its compiler says and exits 1 when any file fails (2 for a usage error or a
# missing compiler). --root names the tree that holds src/ (default: this repository);
# --generated the folder with qelm/build_config.h (default: a scratch one from
# cmake/build_config.h.in with the default values).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"

usage() {
  sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ "$#" -ge 1 ] || usage
mode=$1
shift
version=""
if [ "$mode" = "msvc" ]; then
  [ "$#" -ge 1 ] || usage
  version=$1
  shift
fi
root=$repo
generated=""
out=""
budget=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --root) root=$(cd "$2" && pwd); shift 2 ;;
    --generated) generated=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    *) usage ;;
  esac
done

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "device-proxies: $1 is missing (scripts/setup-deps.sh installs it)" >&2
    exit 2
  fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -z "$generated" ]; then
  # The build's header, with the values the build takes by default.
  mkdir -p "$scratch/generated/qelm"
  sed -e 's/@QELM_UNLOCK_MARKER@/0x5A5A/' -e 's/@QELM_UPDATE_MODE_MARKER@/0x55AA55AA/' \
      -e 's/@QELM_COMPANY_TAG@/QELM/' -e 's/@QELM_PRODUCT_TAG@/TX90R/' \
      "$repo/cmake/build_config.h.in" >"$scratch/generated/qelm/build_config.h"
  generated="$scratch/generated"
fi

mapfile -t sources < <(cd "$root" && find src -name '*.cpp' | LC_ALL=C sort)
wince=(-DUNDER_CE -D_WIN32_WCE=0x600 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -isystem "$repo/tests/wince-api")

failed=0
run() {
  # One compile: its messages go out as they are; a failure counts.
  local file=$1
  shift
  if ! (cd "$root" && "$@" "$file"); then
    echo "device-proxies: $file fails"
    failed=$((failed + 1))
  fi
}

case "$mode" in
  msvc)
    need clang++
    need i686-w64-mingw32-g++
    case "$version" in
      15.00) dialect=(-fms-compatibility-version=15.00) ;;
      # The C runtime's headers make wchar_t a typedef when the compiler does not know it.
      14.00) dialect=(-fms-compatibility-version=14.00 -Xclang -fno-wchar
                      -include "$repo/tests/wince-api/wchar_typedef.h") ;;
      *) usage ;;
    esac
    # The mingw-w64 compiler's C++ headers (for <new>) and its C runtime's; clang's own come
    # first for what it has (<stddef.h>, <limits.h>).
    crt=()
    while IFS= read -r dir; do
      case "$dir" in
        */c++ | */c++/*) crt+=(-isystem "$dir") ;;
        *-mingw32/include) crt+=(-idirafter "$dir") ;;
      esac
    done < <(echo | i686-w64-mingw32-g++ -xc++ -E -v - 2>&1 |
               sed -n '/<...> search starts here/,/End of search list/p' | sed 's/^ *//')
    base=(clang++ --target=i686-pc-windows-msvc -fms-compatibility "${dialect[@]}" -std=c++03
          -fsyntax-only -Werror -Isrc -I"$generated" "${crt[@]}")
    for f in "${sources[@]}"; do
      case "$f" in
        src/platform/win32/* | src/programs/*) run "$f" "${base[@]}" "${wince[@]}" ;;
        *) run "$f" "${base[@]}" ;;
      esac
    done
    ;;
  arm)
    need arm-linux-gnueabi-g++
    [ -n "$out" ] || usage
    mkdir -p "$out"
    rm -f "$out"/*.o "$out"/*.su "$out"/*.ci
    base=(arm-linux-gnueabi-g++ -march=armv4t -marm -mthumb-interwork -std=c++03 -pedantic-errors
          -fshort-wchar -Wcast-align=strict -Wall -Wextra -Werror -fno-exceptions -O2
          -fstack-usage -fcallgraph-info=su -c -Isrc -I"$generated" "${wince[@]}")
    for f in "${sources[@]}"; do
      run "$f" "${base[@]}" -o "$(cd "$out" && pwd)/$(echo "$f" | tr / _).o"
    done
    ;;
  stack)
    need python3
    [ -n "$out" ] && [ -n "$budget" ] || usage
    mapfile -t graphs < <(find "$out" -name '*.ci' ! -name 'src_probe_*' \
                            ! -name 'src_programs_qelmprobe_main.*' | LC_ALL=C sort)
    if [ "${#graphs[@]}" -eq 0 ]; then
      echo "device-proxies: no call graphs in $out (run the arm proxy first)" >&2
      exit 2
    fi
    python3 "$here/stack-budget.py" --root "$root" --budget "$budget" "${graphs[@]}" ||
      failed=1
    ;;
  *) usage ;;
esac

if [ "$failed" -gt 0 ]; then
  echo "device-proxies $mode${version:+ $version}: $failed failure(s)"
  exit 1
fi
if [ "$mode" = "stack" ]; then
  echo "device-proxies stack: the shell's deepest path is within its budget"
else
  echo "device-proxies $mode${version:+ $version}: every file passes"
fi
