#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build/fuzz, and runs each for a given time. The project's
# own build is g++ with -Werror; clang's further warnings do not fail this one.
#
#   tests/fuzz/run_fuzzers.sh [--seconds N] [--runs N] [--parallel] [--workers N] [--max-len N] [TARGET...]
#
# --seconds  time per target (default 30); --runs stops a target earlier after that many
# executions; --parallel runs the targets at once instead of one after the other; --workers
# runs each target as that many processes over one corpus (libFuzzer's -jobs), whose
# executions are added up; --max-len bounds the inputs libFuzzer makes. Without
# TARGET every target runs. Each target's corpus grows in build/fuzz/corpus/TARGET from its
# seeds in tests/fuzz/corpus/TARGET; an input that crashes, leaks, hangs or runs out of memory
# is a finding, kept in build/fuzz/findings/TARGET/. Any finding fails the script: fix the
# fault, then copy the input into tests/fuzz/regressions/TARGET/, which the normal test build
# replays from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=30 runs=0 parallel=0 workers=1 maxlen=0 targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --parallel) parallel=1; shift ;;
    --workers) workers=$2; shift 2 ;;
    --max-len) maxlen=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(atom_reader h264_nal hevc_nal hevc_reference aac_walker repair)

build=$root/build/fuzz
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_FUZZ=ON -DTARNWICK_SANITIZE=ON -DTARNWICK_TESTS=OFF -DTARNWICK_FRONTEND=OFF \
  -DTARNWICK_WERROR=OFF > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" $(printf ' --target fuzz_%s' "${targets[@]}")

export ASAN_OPTIONS=${FUZZ_ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${FUZZ_UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local target=$1
  local corpus=$build/corpus/$target findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  local args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
              -artifact_prefix="$findings/")
  [ "$runs" -gt 0 ] && args+=(-runs="$runs")
  [ "$maxlen" -gt 0 ] && args+=(-max_len="$maxlen")
  local seeds=("$root/tests/fuzz/corpus/$target")
  [ -d "$root/tests/fuzz/regressions/$target" ] && seeds+=("$root/tests/fuzz/regressions/$target")
  # Each worker writes its own log (fuzz-N.log) in the folder it runs in.
  local logs=$build/logs/$target
  rm -rf "$logs" && mkdir -p "$logs"
  # Workers share what they find through the corpus folder: read again every half minute, not
  # every second, since listing a folder of thousands of units costs a tenth of a small run.
  [ "$workers" -gt 1 ] && args+=(-jobs="$workers" -workers="$workers" -reload=30)
  if (cd "$logs" && "$build/tests/fuzz/fuzz_$target" "${args[@]}" "$corpus" "${seeds[@]}") > "$build/$target.log" 2>&1 &&
     ! grep -qs -E '^==[0-9]+==ERROR|^SUMMARY: |Test unit written' "$logs"/fuzz-*.log; then
    # With workers the main log repeats theirs: only theirs are counted.
    local counted=("$build/$target.log")
    [ "$workers" -gt 1 ] && counted=("$logs"/fuzz-*.log)
    local total
    total=$(grep -h 'stat::number_of_executed_units' "${counted[@]}" | awk '{n += $2} END {print n + 0}')
    echo "$target: $total executions, no finding"
  else
    echo "$target: FINDING, see $build/$target.log and $findings/"
    return 1
  fi
}

failed=0
if [ "$parallel" = 1 ]; then
  pids=()
  for t in "${targets[@]}"; do run_one "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
else
  for t in "${targets[@]}"; do run_one "$t" || failed=1; done
fi
exit $failed
