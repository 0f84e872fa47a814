#!/usr/bin/env bash
# The whole job on a fresh simulated device: an update package made with qelmtool from generated
# data (bootloader, OS image, application folders), checked, then two boots: the update, then a
# normal boot. Shows the braille progress, the NAND map and the TOC.
#
#   scripts/demo.sh [-j N] [DEVICE_DIR]        (default: demo-device)
#
# -j N builds with N jobs; without it the build honours CMAKE_BUILD_PARALLEL_LEVEL (Ninja's own
# choice when that is unset). QELM_BUILD_DIR=path uses an existing build folder instead of the
# default preset's. Colour only when the output is a terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-}
positional=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    -j | --jobs) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    *) positional+=("$1"); shift ;;
  esac
done

if [[ -t 1 ]]; then
  bold=$'\033[1m'
  normal=$'\033[0m'
else
  bold=
  normal=
fi
step() { printf '\n%s== %s%s\n' "$bold" "$*" "$normal"; }

# The build shows its progress: the first one compiles the whole host tree's programs.
build_programs() {
  cmake --build "$1" ${jobs:+-j "$jobs"} --target qelmshell qelmtool
}
if [[ -n "${QELM_BUILD_DIR:-}" ]]; then
  build=$QELM_BUILD_DIR
  step "Building qelmshell and qelmtool in $build"
  build_programs "$build"
else
  scripts/setup-deps.sh
  build=build
  if [[ ! -f $build/build.ninja ]]; then
    step "Building qelmshell and qelmtool (the first build takes a few minutes)"
  else
    step "Building qelmshell and qelmtool"
  fi
  log=$(mktemp)
  cmake --preset default >"$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
  rm -f "$log"
  build_programs "$build"
fi
tool=$build/qelmtool
shell=$build/qelmshell
dev=${positional[0]:-demo-device}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The braille lines of the last boot, as the display showed them and as they read.
braille() {
  grep '"kind":"braille"' "$dev/log/events.jsonl" |
    sed -E 's/.*"text":"([^"]*)".*"plain":"([^"]*)".*/  \1  \2/' || true
}

# The TOC's verdict and its OS slot, from qelmtool toc.
toc() {
  "$tool" toc "$dev" | sed -n -e '/^Slot 3/,/dwJumpAddress/p' -e '/^valid/p' -e '/^not valid/p' ||
    true
}

step "A fresh device"
"$tool" init "$dev" --force --blocks 128 --serial 1234567890 --mac 00:11:22:33:44:55

step "Generated data: two OS image pieces, a bootloader, application folders"
head -c 1500000 /dev/urandom >"$work/kernel.raw"
head -c 200000 /dev/urandom >"$work/fonts.raw"
head -c 60000 /dev/urandom >"$work/eboot.nb0"
mkdir -p "$work/app/apps/lib" "$work/app/manual" "$work/app/sound"
printf 'MZ demo main program, release 2\n' >"$work/app/apps/ZunTask.exe"
head -c 400000 /dev/urandom >"$work/app/apps/lib/core.dll"
printf 'How to use the device.\n' >"$work/app/manual/guide.txt"
head -c 120000 /dev/urandom >"$work/app/sound/chime.wav"
find "$work/app" -type f -printf '  APP_DATA/%P (%s bytes)\n' | sort

step "qelmtool bin make, sign, package"
"$tool" bin make -o "$work/nk.bin" --launch 0x8022C490 \
  "$work/kernel.raw@0x80020000" "$work/fonts.raw@0x80200000"
"$tool" sign "$work/nk.bin" --image-version 2.0.0 --language ENU
"$tool" package -o "$work/TX90R-Update" --os "$work/nk.bin" --eboot "$work/eboot.nb0" \
  --app-data "$work/app" --tag 260101

step "qelmtool check: what a device would do with it"
"$tool" check "$work/TX90R-Update"

step "Before the update: the TOC"
toc

step "Boot 1: the update (the package on the flash disk)"
cp -r "$work/TX90R-Update" "$dev/fs/flashdisk/"
"$shell" --device "$dev" --quiet
echo "braille display:"
braille

step "After the update: the NAND map and the TOC"
"$tool" map "$dev" --svg "$dev/nand-map.svg"
toc

step "Boot 2: a normal boot"
"$shell" --device "$dev" --quiet
echo "update folder: $([[ -e "$dev/fs/flashdisk/TX90R-Update" ]] && echo present || echo gone)"

printf '\nThe device is in %s: its trace in log/trace.log, its events in log/events.jsonl,\n' "$dev"
printf 'the picture of its NAND in nand-map.svg.\n'
