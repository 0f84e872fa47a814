#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/, or the folder of --build) and runs
# them side by side for a fixed time, each from the committed seeds in fuzz/corpus/<target>/.
# New inputs go to <build>/corpus/<target>/, findings to <build>/findings/<target>/.
#
#   scripts/fuzz.sh                     10 seconds each
#   scripts/fuzz.sh --minutes 10        the long run
#   scripts/fuzz.sh --seconds 30 toc_read bin_loader
#   scripts/fuzz.sh --build DIR         build and work in DIR (each test tree has its own)
#   scripts/fuzz.sh --runs crypto=5000  at most 5000 executions of that target (the time limit
#                                       holds too; repeat the option for other targets)
#   scripts/fuzz.sh --seeds             regenerate fuzz/corpus/ from the test builders
#
# Prints one line per target (executions, executions per second, corpus size, result) and exits
# 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
regen=0
build=build-fuzz
targets=()
declare -A max_runs=()
all=(bin_loader toc_read toc_dump sys_info_name newest_image trace_format device_config crypto
     signed_list)

while [ "$#" -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --minutes) seconds=$(( $2 * 60 )); shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --runs)
      [[ "$2" =~ ^([a-z_]+)=([1-9][0-9]*)$ ]] ||
        { echo "fuzz.sh: --runs takes TARGET=N, for example crypto=5000" >&2; exit 2; }
      max_runs[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
      shift 2 ;;
    --seeds) regen=1; shift ;;
    -h|--help) awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ "${#targets[@]}" -eq 0 ] && targets=("${all[@]}")
for t in "${targets[@]}" "${!max_runs[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target $t (${all[*]})" >&2; exit 2; }
done

scripts/setup-deps.sh clang libclang-rt-14-dev >/dev/null
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
root=$PWD
mkdir -p "$build"
build=$(cd "$build" && pwd)
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
sanitize+=" -fno-sanitize-recover=undefined"
if [ ! -f "$build/build.ninja" ]; then
  CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQELM_BUILD_FUZZ=ON -DQELM_BUILD_TESTS=OFF -DQELM_WERROR=ON \
    "-DCMAKE_CXX_FLAGS=$sanitize" "-DCMAKE_C_FLAGS=$sanitize" >/dev/null
fi
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
[ "$regen" -eq 1 ] && build_targets+=(fuzz_make_seeds)
cmake --build "$build" --target "${build_targets[@]}" >/dev/null

if [ "$regen" -eq 1 ]; then
  "$build/fuzz_make_seeds" fuzz/corpus
  echo "seeds written to fuzz/corpus/"
fi

# ASan keeps the 42.9 MiB RAM image of the loader target; leak checks are the targets' own.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  limit=()
  if [ -n "${max_runs[$t]:-}" ]; then limit=(-runs="${max_runs[$t]}"); fi
  ( cd "$build" && "./fuzz_$t" -max_total_time="$seconds" "${limit[@]}" -print_final_stats=1 \
      -artifact_prefix="findings/$t/" "corpus/$t" "$root/fuzz/corpus/$t" \
      >"findings/$t/log.txt" 2>&1 ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

failed=0
printf '%-15s %12s %10s %8s  %s\n' target executions exec/s corpus result
for t in "${targets[@]}"; do
  log="$build/findings/$t/log.txt"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/corpus/$t" "fuzz/corpus/$t" -type f | wc -l)
  crash=$(find "$build/findings/$t" -type f ! -name log.txt | head -1)
  if [ -n "$crash" ] || [ -z "$runs" ]; then
    result="FOUND ${crash:-no final stats} (see $log)"
    failed=1
  else
    result="no finding"
  fi
  printf '%-15s %12s %10s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "$corpus" "$result"
done
exit "$failed"
