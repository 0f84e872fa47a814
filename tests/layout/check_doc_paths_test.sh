#!/usr/bin/env bash
# The path check of the documents reports exactly the named paths that do not exist, with their
# lines, and leaves placeholders, device paths, build outputs and fenced examples alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../../scripts/check-doc-paths.sh"

set +e
got="$("$check" "$here/doc_paths/named.md")"
rc=$?
set -e
want="$here/doc_paths/named.md:6: \`src/core/moved_away.h\` does not exist
$here/doc_paths/named.md:6: \`sim/platform/no_such_*.cpp\` does not exist
check-doc-paths: 2 path(s) named but missing"
if [ "$rc" -ne 1 ] || [ "$got" != "$want" ]; then
  echo "the path check said (exit $rc):"
  echo "$got"
  echo "expected (exit 1):"
  echo "$want"
  exit 1
fi
echo "the path check finds every missing path of the page"
