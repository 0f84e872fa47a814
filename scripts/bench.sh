#!/usr/bin/env bash
# The shell's heavy work against what a person would otherwise use for the same bytes, side by
# side in one run: the CRC against zlib, SHA-256 against sha256sum and Ed25519 verification
# against libsodium, the BIN load against cat, the OS update against dd into a file of the NAND
# image's size and a signed package's OS update against the same package unsigned, the
# application update against cp -r and cmp (and, with 20,000 files of 1 KiB in one folder,
# against cp -r and diff -r). Every comparison is run several times
# with subject and reference interleaved; each run gives a ratio (subject / reference), and the
# medians and ranges of those are printed, each with its target and the machine's load average
# over its rounds, with the peak memory of each step and then the micro-benchmarks.
#
#   scripts/bench.sh [--runs N] [--jobs N] [--no-micro] [--no-sweep] [--sweep-step N]
#
# Builds the "bench" preset into build-bench/ (with --jobs, default 4). All data lives in one
# temporary folder that is removed at the end. About two minutes once built, on an idle machine,
# and then the power-cut sweep of a 40 MiB OS image with a small application against doing
# its cuts by hand: about a minute with every processor (--no-sweep leaves it out, --sweep-step N
# tries every N-th cut only).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7
jobs=4
micro=1
sweep=1
sweep_step=1
while [ "$#" -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --no-micro) micro=0; shift ;;
    --no-sweep) sweep=0; shift ;;
    --sweep-step) sweep_step=$2; shift 2 ;;
    -h|--help) awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$runs" in ''|*[!0-9]*|0) echo "bench.sh: --runs needs a positive number" >&2; exit 2 ;; esac
case "$sweep_step" in ''|*[!0-9]*|0) echo "bench.sh: --sweep-step needs a positive number" >&2; exit 2 ;; esac

scripts/setup-deps.sh libbenchmark-dev time

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qelm-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

echo "building the bench preset (build-bench/) ..."
if ! { cmake --preset bench && cmake --build --preset bench -j "$jobs"; } >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log" >&2
  exit 1
fi
B=$PWD/build-bench
tool=$B/qelmtool
shell=$B/qelmshell
step=$B/qelm_bench_step

# Microseconds of one command, its output discarded; a failing command stops the script.
elapsed_us() {
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null
  local t1=${EPOCHREALTIME/./}
  echo $((t1 - t0))
}

# "median min max" of the numbers on stdin.
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan nan nan"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.6g %.6g %.6g\n", m, v[1], v[NR] }'
}

# The machine's load average over the last minute, noted after every round of a comparison
# (file name stem), so that each ratio is printed with the load it was measured under.
note_load() { cut -d' ' -f1 /proc/loadavg >>"$tmp/$1.loadavg"; }
# "lowest..highest" of the loads noted for a comparison.
load_range() { sort -g "$tmp/$1.loadavg" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s..%s", lo, hi }'; }

# One line of the table from two files of per-run times (same unit, same order of runs).
# Arguments: label, subject file, reference file, unit divisor to ms, target ratio, the stem of
# the comparison's noted loads.
report() {
  local label=$1 subj=$2 ref=$3 div=$4 target=$5 loads=$6
  read -r sm smin smax < <(awk -v d="$div" '{ print $1 / d }' "$subj" | stats)
  read -r rm rmin rmax < <(awk -v d="$div" '{ print $1 / d }' "$ref" | stats)
  read -r qm qmin qmax < <(paste "$subj" "$ref" | awk '{ print $1 / $2 }' | stats)
  local verdict="-"
  if [ "$target" != "-" ]; then
    verdict=$(awk -v q="$qm" -v t="$target" 'BEGIN { print (q <= t) ? "met" : "MISSED" }')
    target="<= $target"
  fi
  printf "%-40s %8.1f [%6.1f..%6.1f] %8.1f [%6.1f..%6.1f] %6.2f [%5.2f..%5.2f]  %-7s %-6s %s\n" \
    "$label" "$sm" "$smin" "$smax" "$rm" "$rmin" "$rmax" "$qm" "$qmin" "$qmax" "$target" "$verdict" \
    "$(load_range "$loads")"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# Peak resident memory in KiB of one command. GNU time writes "Command exited with non-zero
# status N" above the number when the command fails, so only the last line is the number; the
# command's exit status is left in $tmp/peak.status for the callers that judge it.
peak_kib() {
  local status=0
  /usr/bin/time -f '%M' -o "$tmp/peak" "$@" >/dev/null || status=$?
  echo "$status" >"$tmp/peak.status"
  tail -n 1 "$tmp/peak"
}

echo "preparing the data in $tmp ..."
# --- The OS update packages: a 40 MiB image in 64 KiB records, signed, and a 256 KiB bootloader.
# Two of them, of other bytes, take turns, so that every update changes every block of the image
# as a real update does (the simulated flash writes nothing back over a block that already holds
# the bytes written).
image_bytes=$((40 << 20))
head -c $((256 << 10)) /dev/urandom >"$tmp/eboot.nb0"
for p in 1 2; do
  head -c "$image_bytes" /dev/urandom >"$tmp/nk.raw"
  "$tool" bin make "$tmp/nk.raw@0x80020000" -o "$tmp/nk$p.bin" --launch 0x8022C490 >/dev/null
  "$tool" sign "$tmp/nk$p.bin" --image-version 1.0 --language ENU >/dev/null
  "$tool" package -o "$tmp/pkg$p" --os "$tmp/nk$p.bin" --eboot "$tmp/eboot.nb0" \
    --tag 260101 >/dev/null
done
rm -f "$tmp/nk.raw"
"$tool" init "$tmp/osdev" >/dev/null
osdir=$tmp/osdev/fs/flashdisk/TX90R-Update
nk_device='\flashdisk\TX90R-Update\X7nk_260101.bin'
nk_host=$osdir/X7nk_260101.bin
# The reference's target: a file as large as the device's NAND image.
cp "$tmp/osdev/nand.img" "$tmp/nand-copy.img"
# Places the next package of the two; $turn is the one placed (1 or 2).
turn=2
put_package() {
  turn=$((3 - turn))
  rm -rf "$osdir"
  cp -r "$tmp/pkg$turn" "$osdir"
}
# --- The same packages signed, on a device that holds the key: a throwaway key pair of this run.
"$tool" keygen "$tmp/benchkey" >/dev/null 2>&1
for p in 1 2; do
  cp -r "$tmp/pkg$p" "$tmp/signed-pkg$p"
  "$tool" sign-package "$tmp/signed-pkg$p" --key "$tmp/benchkey.sec" >/dev/null
done
"$tool" init "$tmp/signed-dev" >/dev/null
sed -i "s|^keys = \[\]|keys = [\"$(sed -n 2p "$tmp/benchkey.pub")\"]|" "$tmp/signed-dev/device.toml"
signed_dir=$tmp/signed-dev/fs/flashdisk/TX90R-Update
# The signed package of the one put_package placed last.
put_signed() { rm -rf "$signed_dir"; cp -r "$tmp/signed-pkg$turn" "$signed_dir"; }

# --- The application data: one 120 MiB file and 640 files of 128 KiB in 8 folders (200 MiB).
make_small_files() {  # folder
  local d
  for d in 0 1 2 3 4 5 6 7; do
    mkdir -p "$1/part$d"
    head -c $((80 * 128 << 10)) /dev/urandom | split -b 128K -d -a 3 - "$1/part$d/f"
  done
}
"$tool" init "$tmp/appdev" --blocks 16 >/dev/null
apps=$tmp/appdev/fs/flashdisk/TX90R-Update/APP_DATA/apps
mkdir -p "$apps"
head -c $((120 << 20)) /dev/urandom >"$apps/big.bin"
make_small_files "$apps"
# The same small files beside an 8 MiB largest file: the update's memory must not depend on it.
"$tool" init "$tmp/appdev8" --blocks 16 >/dev/null
apps8=$tmp/appdev8/fs/flashdisk/TX90R-Update/APP_DATA/apps
mkdir -p "$apps8"
head -c $((8 << 20)) /dev/urandom >"$apps8/big.bin"
cp -r "$apps"/part* "$apps8/"
cp "$tmp/appdev/fs/NAND/apps/ZunTask.exe" "$tmp/ZunTask.exe"
# --- A 64 MiB file for SHA-256, as large as the biggest file of a package.
head -c $((64 << 20)) /dev/urandom >"$tmp/sha.bin"
# --- The simulated file system at real sizes: 20,000 files of 1 KiB in one folder.
many_files=20000
"$tool" init "$tmp/manydev" --blocks 16 >/dev/null
many=$tmp/manydev/fs/flashdisk/TX90R-Update/APP_DATA/apps
mkdir -p "$many"
head -c $((many_files << 10)) /dev/urandom | split -b 1K -d -a 5 - "$many/f"
# Every update starts from a device whose application folder holds only its program.
reset_nand() {  # device folder
  rm -rf "$1/fs/NAND/apps" "$1/fs/NAND/apps_bk"
  mkdir -p "$1/fs/NAND/apps"
  cp "$tmp/ZunTask.exe" "$1/fs/NAND/apps/"
}
cp_and_cmp() {  # source, target: cp -r, then cmp of every file; fails on any difference
  cp -r "$1" "$2"
  local diffs
  diffs=$(cd "$1" && find . -type f ! -exec cmp -s {} "$2/{}" \; -print)
  [ -z "$diffs" ]
}
cp_and_diff() {  # source, target: cp -r, then one diff -r over both trees
  cp -r "$1" "$2"
  diff -rq "$1" "$2"
}
app_update() {  # device folder
  "$step" app "$1"
}
os_update() { "$shell" --device "$tmp/osdev" --quiet >"$tmp/os.out"; }
os_update_signed() { "$shell" --device "$tmp/signed-dev" --quiet >"$tmp/os-signed.out"; }
# The update must have written the image (the shell then asks for a reboot) and kept every rule.
os_update_ok() {  # [output file]
  local out=${1:-$tmp/os.out}
  grep -q '^reboot requested: yes$' "$out" && grep -q '^violations: 0$' "$out" ||
    { echo "bench.sh: the OS update did not succeed:" >&2; cat "$out" >&2; exit 1; }
}
# The load as a process is timed on its own; the in-process figures come from a second run of
# each round that also reads the file plainly into the same memory (which the process time must
# not include).
load_step() { "$step" load "$tmp/osdev" "$nk_device"; }
load_inproc() { "$step" load "$tmp/osdev" "$nk_device" "$nk_host" >>"$tmp/load.inproc"; }
# Warm the page cache for both sides.
cat "$nk_host" "$tmp/nk1.bin" "$tmp/nk2.bin" "$apps/big.bin" "$tmp/sha.bin" >/dev/null 2>&1 || true
find "$many" -type f -exec cat {} + >/dev/null
put_package
cat "$nk_host" >/dev/null

echo "running $runs rounds ..."
# --- CRC of a 64 MiB buffer, both in one process, interleaved round by round.
note_load crc
"$step" crc 64 "$runs" >"$tmp/crc.both"
note_load crc
awk '{ print $1 }' "$tmp/crc.both" >"$tmp/crc.shell"
awk '{ print $2 }' "$tmp/crc.both" >"$tmp/crc.zlib"

# --- SHA-256 of a 64 MiB file, both as processes that read the file and hash it, once checked to
# agree; Ed25519 verification against libsodium's in one process, interleaved.
if [ "$("$step" sha256 "$tmp/sha.bin" | cut -d' ' -f1)" != "$(sha256sum "$tmp/sha.bin" | cut -d' ' -f1)" ]; then
  echo "bench.sh: the shell's SHA-256 differs from sha256sum's" >&2
  exit 1
fi
for ((r = 1; r <= runs; r++)); do
  if ((r % 2)); then
    elapsed_us sha256sum "$tmp/sha.bin" >>"$tmp/sha.ref"
    elapsed_us "$step" sha256 "$tmp/sha.bin" >>"$tmp/sha.subj"
  else
    elapsed_us "$step" sha256 "$tmp/sha.bin" >>"$tmp/sha.subj"
    elapsed_us sha256sum "$tmp/sha.bin" >>"$tmp/sha.ref"
  fi
  note_load sha
done
note_load ed25519
"$step" ed25519 "$runs" >"$tmp/ed.both"
note_load ed25519
awk '{ print $1 }' "$tmp/ed.both" >"$tmp/ed.shell"
awk '{ print $2 }' "$tmp/ed.both" >"$tmp/ed.sodium"

: >"$tmp/load.inproc"
for ((r = 1; r <= runs; r++)); do
  # Odd rounds run the reference first, even ones the subject, so that neither always finds the
  # caches and the clock as the other left them.
  if ((r % 2)); then
    elapsed_us cat "$nk_host" >>"$tmp/load.ref"
    elapsed_us load_step >>"$tmp/load.subj"
    elapsed_us "$step" read "$nk_host" >>"$tmp/load.read"
  else
    elapsed_us "$step" read "$nk_host" >>"$tmp/load.read"
    elapsed_us load_step >>"$tmp/load.subj"
    elapsed_us cat "$nk_host" >>"$tmp/load.ref"
  fi
  load_inproc
  note_load load
done
# The in-process figures of the load step: the load itself and a plain read into the same memory.
awk '{ print $1 / 1000 }' "$tmp/load.inproc" >"$tmp/load.alone"
awk '{ print $2 / 1000 }' "$tmp/load.inproc" >"$tmp/load.plain"

# The image the round's update writes, as dd writes it.
dd_copy() { dd if="$tmp/nk$turn.bin" of="$tmp/nand-copy.img" bs=1M conv=notrunc status=none; }
for ((r = 1; r <= runs; r++)); do
  put_package
  if ((r % 2)); then
    elapsed_us dd_copy >>"$tmp/os.ref"
    elapsed_us os_update >>"$tmp/os.subj"
  else
    elapsed_us os_update >>"$tmp/os.subj"
    elapsed_us dd_copy >>"$tmp/os.ref"
  fi
  os_update_ok
  note_load os
  # Where the update's time goes: its three big steps timed inside one process.
  put_package
  "$step" os "$tmp/osdev" "$nk_device" >>"$tmp/os.phases"
done

# The signed package on a device with its key against the same package unsigned on one without:
# the hashes the device takes (before anything is written, and over the bytes it loads) and
# the signature check.
for ((r = 1; r <= runs; r++)); do
  put_package
  put_signed
  if ((r % 2)); then
    elapsed_us os_update >>"$tmp/os-unsigned.ref"
    elapsed_us os_update_signed >>"$tmp/os-signed.subj"
  else
    elapsed_us os_update_signed >>"$tmp/os-signed.subj"
    elapsed_us os_update >>"$tmp/os-unsigned.ref"
  fi
  os_update_ok
  os_update_ok "$tmp/os-signed.out"
  note_load signed
done

for ((r = 1; r <= runs; r++)); do
  reset_nand "$tmp/appdev"
  rm -rf "$tmp/cp-target" "$tmp/diff-target"
  if ((r % 2)); then
    elapsed_us cp_and_cmp "$apps" "$tmp/cp-target" >>"$tmp/app.ref"
    elapsed_us app_update "$tmp/appdev" >>"$tmp/app.subj"
    elapsed_us cp_and_diff "$apps" "$tmp/diff-target" >>"$tmp/app.diff"
  else
    elapsed_us cp_and_diff "$apps" "$tmp/diff-target" >>"$tmp/app.diff"
    elapsed_us app_update "$tmp/appdev" >>"$tmp/app.subj"
    elapsed_us cp_and_cmp "$apps" "$tmp/cp-target" >>"$tmp/app.ref"
  fi
  note_load app
done
rm -rf "$tmp/cp-target" "$tmp/diff-target"

# --- Many small files: the update against one cp -r and one diff -r of the same tree.
for ((r = 1; r <= runs; r++)); do
  reset_nand "$tmp/manydev"
  rm -rf "$tmp/many-target"
  if ((r % 2)); then
    elapsed_us cp_and_diff "$many" "$tmp/many-target" >>"$tmp/many.ref"
    elapsed_us app_update "$tmp/manydev" >>"$tmp/many.subj"
  else
    elapsed_us app_update "$tmp/manydev" >>"$tmp/many.subj"
    elapsed_us cp_and_diff "$many" "$tmp/many-target" >>"$tmp/many.ref"
  fi
  note_load many
done
rm -rf "$tmp/many-target"

echo "measuring peak memory ..."
put_package
os_peak=$(peak_kib "$shell" --device "$tmp/osdev" --quiet)
put_package
load_peak=$(peak_kib "$step" load "$tmp/osdev" "$nk_device")
reset_nand "$tmp/appdev"
app_peak=$(peak_kib "$step" app "$tmp/appdev")
reset_nand "$tmp/appdev8"
app8_peak=$(peak_kib "$step" app "$tmp/appdev8")
reset_nand "$tmp/manydev"
many_peak=$(peak_kib "$step" app "$tmp/manydev")
ram_image_kib=$((0x2AE0000 / 1024))

load_avg=$(cut -d' ' -f1-3 /proc/loadavg)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
echo
echo "QelmShell benchmarks: $runs rounds, subject and reference interleaved; ratio = subject / reference"
echo "machine: ${cpu:-unknown CPU}, $(nproc) CPUs, $mem, load average $load_avg"
echo
printf "%-40s %-26s %-26s %-21s  %-14s %s\n" "comparison (times in ms: median [range])" "subject" \
  "reference" "ratio" "target" "load average"
report "CRC 64 MiB / zlib crc32" "$tmp/crc.shell" "$tmp/crc.zlib" 1000000 1.0 crc
report "SHA-256 64 MiB, process / sha256sum" "$tmp/sha.subj" "$tmp/sha.ref" 1000 1.3 sha
report "Ed25519 verify (times in us) / libsodium" "$tmp/ed.shell" "$tmp/ed.sodium" 1000 - ed25519
report "BIN load 40 MiB, process / cat FILE" "$tmp/load.subj" "$tmp/load.ref" 1000 1.5 load
report "  process / plain read, process" "$tmp/load.subj" "$tmp/load.read" 1000 2.0 load
report "  load step alone / plain read, process" "$tmp/load.alone" "$tmp/load.read" 1000 - load
report "  load step alone / read into RAM image" "$tmp/load.alone" "$tmp/load.plain" 1000 - load
report "OS update 40 MiB / dd to NAND-size file" "$tmp/os.subj" "$tmp/os.ref" 1000 3.5 os
report "OS update 40 MiB signed / unsigned" "$tmp/os-signed.subj" "$tmp/os-unsigned.ref" 1000 1.5 \
  signed
report "App update 200 MiB / cp -r + cmp each" "$tmp/app.subj" "$tmp/app.ref" 1000 1.3 app
report "  / cp -r + one diff -r" "$tmp/app.subj" "$tmp/app.diff" 1000 - app
report "App update $many_files x 1 KiB / cp -r + diff -r" "$tmp/many.subj" "$tmp/many.ref" 1000 3.0 \
  many
read -r alloc_ms _ < <(awk '{ print $1 / 1e6 }' "$tmp/os.phases" | stats)
read -r nkload_ms _ < <(awk '{ print $2 / 1e6 }' "$tmp/os.phases" | stats)
read -r write_ms _ < <(awk '{ print $3 / 1e6 }' "$tmp/os.phases" | stats)
printf "OS update steps in process (medians): RAM image allocated and zeroed %.1f ms, BIN load %.1f ms,\n  NAND write and TOC %.1f ms\n" \
  "$alloc_ms" "$nkload_ms" "$write_ms"
echo
echo "peak memory (resident):"
echo "  OS update (qelmshell)     $(mib "$os_peak"), RAM image $(mib "$ram_image_kib") ($(awk -v a="$os_peak" -v b="$ram_image_kib" 'BEGIN { printf "%.2f", a / b }')x)"
echo "  BIN load (process)        $(mib "$load_peak")"
echo "  App update, largest 120 MiB  $(mib "$app_peak")"
echo "  App update, largest 8 MiB    $(mib "$app8_peak")"
echo "  App update, $many_files files      $(mib "$many_peak")"

# --- The power-cut sweep: a 40 MiB OS image with a small application, swept with every processor,
# against the same cuts done by hand (a copy of the device with the package, a boot with
# [power_cut] after_ops = k, a boot without it): the plain way is timed for $runs cuts spread over
# the sweep, half before the sweep and half after it, and its median times the number of cuts
# is set against the sweep's wall time. The load averages printed are those after each cut by
# hand and at the sweep's end.
if [ "$sweep" -eq 1 ]; then
  echo
  echo "preparing the power-cut sweep ..."
  mkdir -p "$tmp/sweep-app/apps" "$tmp/sweep-app/manual"
  head -c 300000 /dev/urandom >"$tmp/sweep-app/apps/ZunTask.exe"
  head -c 50000 /dev/urandom >"$tmp/sweep-app/apps/helper.dll"
  echo "the manual" >"$tmp/sweep-app/manual/index.txt"
  "$tool" package -o "$tmp/sweep-pkg" --os "$tmp/nk1.bin" --app-data "$tmp/sweep-app" \
    --tag 260101 >/dev/null 2>&1
  "$tool" init "$tmp/sweepdev" >/dev/null
  cp -r "$tmp/sweepdev" "$tmp/sweep-prepared"
  mkdir -p "$tmp/sweep-prepared/fs/flashdisk"
  cp -r "$tmp/sweep-pkg" "$tmp/sweep-prepared/fs/flashdisk/TX90R-Update"
  "$tool" try "$tmp/sweep-pkg" --device "$tmp/sweepdev" --no-map --json >"$tmp/sweep-ref.json"
  sweep_ops=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["boot"]["ops"])' \
    "$tmp/sweep-ref.json")
  sweep_cuts=$(( (sweep_ops - 2) / sweep_step + 1 ))
  cores=$(nproc)
  plain_cut() {  # k: one cut done by hand, and the recovery boot after it
    rm -rf "$tmp/cut"
    cp -r "$tmp/sweep-prepared" "$tmp/cut"
    sed -i "s/^after_ops = .*/after_ops = $1/" "$tmp/cut/device.toml"
    "$shell" --device "$tmp/cut" --quiet >/dev/null && return 1  # exit 3: the power went
    sed -i "s/^after_ops = .*/after_ops = 0/" "$tmp/cut/device.toml"
    "$shell" --device "$tmp/cut" --quiet >/dev/null
  }
  plain_k() { echo $(( (2 * $1 - 1) * (sweep_ops - 1) / (2 * runs) + 1 )); }
  : >"$tmp/plain.us"
  echo "timing $runs cuts done by hand and the whole sweep ($sweep_cuts cuts, --jobs $cores) ..."
  for ((r = 1; r <= runs; r += 2)); do
    elapsed_us plain_cut "$(plain_k "$r")" >>"$tmp/plain.us"
    note_load sweep
  done
  # The sweep's exit code 1 (a cut that leaves neither the old nor the new content) is a finding,
  # not a failure of the benchmark; the figures stand either way.
  t0=${EPOCHREALTIME/./}
  sweep_rc=0
  /usr/bin/time -f '%M' -o "$tmp/sweep.peak" "$tool" try "$tmp/sweep-pkg" --device "$tmp/sweepdev" \
    --power-cut-sweep --sweep-step "$sweep_step" --jobs "$cores" --no-map --quiet --json \
    >"$tmp/sweep.json" 2>"$tmp/sweep.err" || sweep_rc=$?
  t1=${EPOCHREALTIME/./}
  note_load sweep
  if [ "$sweep_rc" -gt 1 ]; then cat "$tmp/sweep.err" >&2; exit 1; fi
  for ((r = 2; r <= runs; r += 2)); do
    elapsed_us plain_cut "$(plain_k "$r")" >>"$tmp/plain.us"
    note_load sweep
  done
  # One worker alone over a sample of the cuts: what a cut costs the sweep on one processor.
  one_step=$(( sweep_ops / (10 * runs) + 1 ))
  one_us=$(elapsed_us "$tool" try "$tmp/sweep-pkg" --device "$tmp/sweepdev" --power-cut-sweep \
    --sweep-step "$one_step" --jobs 1 --no-map --quiet || true)
  one_cuts=$(( (sweep_ops - 2) / one_step + 1 ))
  rm -rf "$tmp/cut"

  read -r pm pmin pmax < <(awk '{ print $1 / 1000 }' "$tmp/plain.us" | stats)
  tried=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["sweep"]["cuts_tried"])' \
    "$tmp/sweep.json")
  faulty=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["sweep"]["faulty_cuts"])' \
    "$tmp/sweep.json")
  wall_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
  speedup=$(awk -v n="$tried" -v p="$pm" -v w="$wall_s" 'BEGIN { printf "%.1f", n * p / 1000 / w }')
  sweep_peak=$(cat "$tmp/sweep.peak")
  limit_kib=$((ram_image_kib + 16 * 1024))
  echo
  echo "power-cut sweep of a 40 MiB OS image with a small application: $sweep_ops operations," \
    "$tried cuts tried ($faulty faulty)"
  printf "  one cut by hand (copy, cut boot, recovery boot), %d cuts: median %.0f ms [%.0f..%.0f]\n" \
    "$runs" "$pm" "$pmin" "$pmax"
  printf "  the sweep with --jobs %d: %s s wall, %.1f cuts/s\n" "$cores" "$wall_s" \
    "$(awk -v n="$tried" -v w="$wall_s" 'BEGIN { print n / w }')"
  printf "  one worker (--jobs 1, every %d-th cut, %d cuts): %.0f ms per cut\n" "$one_step" \
    "$one_cuts" "$(awk -v u="$one_us" -v n="$one_cuts" 'BEGIN { print u / 1000 / n }')"
  printf "  speed-up: cuts x one cut by hand / sweep wall = %s   target >= 40  %s   load average %s\n" \
    "$speedup" "$(awk -v s="$speedup" 'BEGIN { print (s >= 40) ? "met" : "MISSED" }')" \
    "$(load_range sweep)"
  printf "  peak memory of a sweep process: %s   target <= RAM image + 16 MiB = %s  %s\n" \
    "$(mib "$sweep_peak")" "$(mib "$limit_kib")" \
    "$([ "$sweep_peak" -le "$limit_kib" ] && echo met || echo MISSED)"
fi

# --- qelmtool compare over a 200 MiB capture of ordinary boots: its peak memory against the
# capture's size (the capture repeats one boot's trace, each line with a time stamp).
echo
echo "qelmtool compare over a 200 MiB capture ..."
"$tool" init "$tmp/comparedev" --blocks 16 >/dev/null
"$shell" --device "$tmp/comparedev" --quiet >/dev/null
compare_trace=$tmp/comparedev/log/trace.log
awk -v want=$((200 << 20)) '{ sub(/\r$/, ""); line[NR] = $0 } END {
  for (size = 0; size < want; )
    for (i = 1; i <= NR; i++) {
      s = sprintf("[12:00:01.%03d] %s\r\n", i % 1000, line[i]); printf "%s", s; size += length(s)
    } }' "$compare_trace" >"$tmp/capture.log"
capture_kib=$(($(stat -c %s "$tmp/capture.log") / 1024))
compare_t0=${EPOCHREALTIME/./}
compare_peak=$(peak_kib "$tool" compare "$compare_trace" "$tmp/capture.log")
compare_t1=${EPOCHREALTIME/./}
# 1 only says that the captures differ; 2 and above mean that compare did not read them through,
# and its peak would then measure something else.
compare_status=$(cat "$tmp/peak.status")
if [ "$compare_status" -ge 2 ]; then
  echo "bench.sh: qelmtool compare failed over the capture (exit status $compare_status)" >&2
  exit 1
fi
rm -f "$tmp/capture.log"
printf "  %s in %.1f s, peak memory %s = %.1fx the capture   target <= 8x  %s\n" \
  "$(mib "$capture_kib")" "$(awk -v a="$compare_t0" -v b="$compare_t1" 'BEGIN { print (b - a) / 1e6 }')" \
  "$(mib "$compare_peak")" "$(awk -v a="$compare_peak" -v b="$capture_kib" 'BEGIN { print a / b }')" \
  "$(awk -v a="$compare_peak" -v b="$capture_kib" 'BEGIN { print (a <= 8 * b) ? "met" : "MISSED" }')"

if [ "$micro" -eq 1 ]; then
  echo
  echo "micro-benchmarks (Google Benchmark, medians of 5 repetitions run in random order):"
  # Their scratch devices go into the same temporary folder.
  TMPDIR=$tmp "$B/qelm_bench" --benchmark_filter='Crc|Record|Braille|Progress|Compare|Sha|Ed25519' \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 2>/dev/null |
    awk '/^(---|Benchmark)/ { print; next } /_median|_BigO|_RMS/ { print | "sort" }'
fi
