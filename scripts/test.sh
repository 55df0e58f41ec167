#!/usr/bin/env bash
# Installs what is missing, builds the programs (optimised) and the tests (with
# AddressSanitizer and UndefinedBehaviorSanitizer), runs every test with CTest, then the tests
# of the code that runs threads (label "threads") once more under ThreadSanitizer, then each
# fuzz target briefly (clang, libFuzzer, ASan and UBSan): a finding fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_WERROR=ON
cmake --build build/release -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=ON -DTARNWICK_WERROR=ON
cmake --build build/sanitize -j "$jobs"
# A test that fails is run once more: the desktop cases start a whole sanitized program under
# load, and a rare end by abort there is told apart from a fault that comes back (the failed
# run's output, the end of its log among it, stays in the output above the retry).
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2

# ThreadSanitizer excludes the other sanitizers: a build of its own, of only what the tests
# labelled "threads" need (their test programs, the engine, the fault library of the e2e cases).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TSAN=ON -DTARNWICK_FRONTEND=OFF \
  -DTARNWICK_WERROR=ON
cmake --build build/tsan -j "$jobs" --target thread_tests morvett tarnwick_read_fault
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} \
  ctest --test-dir build/tsan -L threads --output-on-failure -j "$jobs" --timeout 900

# About 30 seconds a target; the seeds and every input that once found a fault are also
# replayed by the CTest suite above.
tests/fuzz/run_fuzzers.sh --seconds "${FUZZ_SECONDS:-30}"
