#!/usr/bin/env bash
# Checks what the device code (everything under src/) includes:
#   - from the standard library only <string.h>/<cstring>, <stddef.h>/<cstddef>,
#     <limits.h>/<climits> and <new> (placement new); src/platform/portable.h may also include
#     <stdint.h>, the trace's sink in src/platform/trace.cpp <stdarg.h> (its arguments are C
#     varargs), and the Win32 code (the backend in src/platform/win32/ and the programs' entry
#     points in src/programs/) the platform's own <windows.h>, <mmsystem.h> and <storemgr.h>;
#   - in quotes only headers of src/ itself (and the generated qelm/build_config.h): nothing from
#     sim/, tools/, tests/, bench/ or fuzz/;
#   - in src/platform/, the lowest layer, only headers of src/platform/ itself: the platform
#     knows nothing of the code that runs over it;
#   - shell/ only from shell/ itself and from the entry point that runs it
#     (src/programs/qelmshell_main.cpp): no subsystem depends on the boot sequence.
# Prints one line per violation and exits 1 when there is any.
#
#   scripts/check-includes.sh [ROOT]      ROOT: the tree to check (default: this repository)
set -euo pipefail

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
src="$root/src"
if [ ! -d "$src" ]; then
  echo "check-includes: no src/ folder in $root" >&2
  exit 2
fi

standard=(string.h cstring stddef.h cstddef limits.h climits new)
portable_extra=(stdint.h)
trace_extra=(stdarg.h)
platform_headers=(windows.h mmsystem.h storemgr.h)
entry_point="programs/qelmshell_main.cpp"

contains() {
  local needle="$1"
  shift
  local item
  for item in "$@"; do [ "$item" = "$needle" ] && return 0; done
  return 1
}

# An include directive, with any spacing the preprocessor allows.
directive='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"]'

violations=0
report() {
  echo "$1"
  violations=$((violations + 1))
}

while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  line_no=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_no=$((line_no + 1))
    [[ "$line" =~ $directive ]] || continue
    kind="${BASH_REMATCH[1]}"
    name="${BASH_REMATCH[2]}"
    where="src/$rel:$line_no"
    if [ "$kind" = "<" ]; then
      if contains "$name" "${standard[@]}"; then continue; fi
      if [ "$rel" = "platform/portable.h" ] && contains "$name" "${portable_extra[@]}"; then
        continue
      fi
      if [ "$rel" = "platform/trace.cpp" ] && contains "$name" "${trace_extra[@]}"; then
        continue
      fi
      if [[ "$rel" == platform/win32/* || "$rel" == programs/* ]] &&
        contains "$name" "${platform_headers[@]}"; then
        continue
      fi
      report "$where: device code includes <$name>, which the device's C runtime may not have"
      continue
    fi
    case "$name" in
      sim/* | tools/* | tests/* | bench/* | fuzz/* | ../*)
        report "$where: device code includes \"$name\" from outside src/"
        continue
        ;;
    esac
    if [ "$name" != "qelm/build_config.h" ] && [ ! -f "$src/$name" ]; then
      report "$where: \"$name\" is no header of src/"
      continue
    fi
    if [[ "$rel" == platform/* ]] && [[ "$name" != platform/* ]] &&
      [ "$name" != "qelm/build_config.h" ]; then
      report "$where: \"$name\" is above the platform layer, which src/platform never includes"
      continue
    fi
    if [[ "$name" == shell/* ]] && [[ "$rel" != shell/* ]] && [ "$rel" != "$entry_point" ]; then
      report "$where: \"$name\" is the boot sequence, which no other part of the core includes"
    fi
  done <"$file"
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$violations" -gt 0 ]; then
  echo "check-includes: $violations violation(s)"
  exit 1
fi
echo "check-includes: the device code's includes are in order"
