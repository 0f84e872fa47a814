#!/usr/bin/env bash
# Checks that every repository path a document names in backticks exists, so that a document
# that describes where things live cannot fall behind a move or a rename unnoticed. A path is a
# backticked word that starts with one of the repository's top folders (src/, sim/, tools/,
# tests/, bench/, fuzz/, docs/, scripts/, cmake/) or is one of its top files; a "*" in it is a
# pattern that must match at least one entry. Words with a placeholder ("<area>", "DIR", "...")
# are not paths. Prints one line per missing path and exits 1 when there is any.
#
#   scripts/check-doc-paths.sh FILE.md...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ "$#" -gt 0 ] || { echo "usage: check-doc-paths.sh FILE.md..." >&2; exit 2; }

top='(src|sim|tools|tests|bench|fuzz|docs|scripts|cmake)/'
files='(CMakeLists\.txt|CMakePresets\.json|README\.md|\.clang-format)'
missing=0
for doc in "$@"; do
  [ -f "$doc" ] || { echo "check-doc-paths: no file $doc" >&2; exit 2; }
  # Every backticked span, one per line with the number of its line; fenced blocks are left out.
  while IFS=$'\t' read -r line word; do
    case "$word" in *'<'* | *'...'* | *DIR* | *' '*) continue ;; esac
    [[ "$word" =~ ^($top|$files$) ]] || continue
    shopt -s nullglob
    # shellcheck disable=SC2206  # the word is meant to be expanded as a pattern
    matches=("$root"/$word)
    shopt -u nullglob
    if [ "${#matches[@]}" -eq 0 ] || [ ! -e "${matches[0]}" ]; then
      echo "$doc:$line: \`$word\` does not exist"
      missing=$((missing + 1))
    fi
  done < <(awk '/^```/ { fenced = !fenced; next }
                !fenced { rest = $0
                          while (match(rest, /`[^`]+`/)) {
                            printf "%d\t%s\n", NR, substr(rest, RSTART + 1, RLENGTH - 2)
                            rest = substr(rest, RSTART + RLENGTH) } }' "$doc")
done
if [ "$missing" -gt 0 ]; then
  echo "check-doc-paths: $missing path(s) named but missing"
  exit 1
fi
