#!/usr/bin/env bash
# The include check finds each kind of violation in a small tree made for it, and nothing else.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../../scripts/check-includes.sh"

set +e
got="$("$check" "$here/fixture")"
rc=$?
set -e
want="src/nand/bad.cpp:2: device code includes <vector>, which the device's C runtime may not have
src/nand/bad.cpp:5: \"nand/missing.h\" is no header of src/
src/nand/bad.cpp:6: \"shell/boot.h\" is the boot sequence, which no other part of the core includes
src/nand/bad.cpp:7: device code includes \"sim/device.h\" from outside src/
src/platform/win32/backend.cpp:5: device code includes <stdint.h>, which the device's C runtime may not have
src/platform/win32/backend.cpp:7: \"nand/good.h\" is above the platform layer, which src/platform never includes
src/toc/escape.h:3: device code includes \"../tools/common/cli_parse.h\" from outside src/
src/toc/escape.h:4: device code includes \"tests/support/device_fixture.h\" from outside src/
check-includes: 8 violation(s)"
if [ "$rc" -ne 1 ] || [ "$got" != "$want" ]; then
  echo "the include check said (exit $rc):"
  echo "$got"
  echo "expected (exit 1):"
  echo "$want"
  exit 1
fi
echo "the include check finds every violation of the fixture"
