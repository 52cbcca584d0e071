#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the GoogleTest suites under CTest (plain, ThreadSanitizer and
# AddressSanitizer builds), the fuzz targets for a bounded time and the
# benchmarks once as a smoke run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh"

PASSED=0
FAILED=0
run_ctest() {  # run_ctest DIR [ctest options...]
  local dir="$1"; shift
  local log="$ROOT/$dir/ctest-summary.log" rc=0
  (cd "$ROOT/$dir" && ctest --output-on-failure -j"$JOBS" --timeout 600 "$@") 2>&1 | tee "$log" || rc=1
  local total failed
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  total=${total:-0}; failed=${failed:-0}
  PASSED=$((PASSED + total - failed)); FAILED=$((FAILED + failed))
  if [ "$rc" != 0 ] || [ "$failed" != 0 ]; then
    echo "tests: $PASSED passed, $FAILED failed"
    exit 1
  fi
}

lc_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_BUILD_CLIENT=ON -DLC_BUILD_TESTS=ON -DLC_BUILD_BENCH=ON
run_ctest build

# Thread-sanitized run of the engine's threaded code (tests labelled "tsan").
lc_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_SANITIZE_THREAD=ON \
  -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF
lc_make_if_target build-tsan lc_tests_tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build-tsan -L tsan --no-tests=ignore

# Address-sanitized run of the engine's tests (labelled "asan").
lc_configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_SANITIZE_ADDRESS=ON \
  -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF
lc_make_if_target build-asan lc_tests_asan
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  run_ctest build-asan -L asan --no-tests=ignore

# Fuzz targets: clang with libFuzzer and AddressSanitizer, each for a bounded time.
CC=clang CXX=clang++ lc_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_FUZZ=ON \
  -DLC_BUILD_TESTS=OFF -DLC_BUILD_BENCH=OFF
lc_make_if_target build-fuzz lc_fuzzers
FUZZ_SECONDS="${LC_FUZZ_SECONDS:-30}"
for fuzzer in build-fuzz/fuzzers/*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  corpus="build-fuzz/corpus/$name"; mkdir -p "$corpus"
  dirs=("$corpus")
  [ -d "tests/fuzz-seeds/$name" ] && dirs+=("tests/fuzz-seeds/$name")
  echo "fuzz: $name for ${FUZZ_SECONDS}s"
  if LSAN_OPTIONS="suppressions=$ROOT/tests/lsan_qt.supp:print_suppressions=0" \
    "$fuzzer" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "${dirs[@]}" >"build-fuzz/$name.log" 2>&1; then
    PASSED=$((PASSED + 1))
  else
    tail -n 60 "build-fuzz/$name.log"
    FAILED=$((FAILED + 1)); echo "tests: $PASSED passed, $FAILED failed"; exit 1
  fi
done

# Benchmarks: one short run each, so a broken benchmark fails CI.
for b in build/bench-bin/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  out="build/$(basename "$b").bench.txt"
  echo "bench: $(basename "$b")"
  if "$b" --benchmark_min_time=0.05 >"$out" 2>&1; then
    cat "$out"
  else
    cat "$out"; FAILED=$((FAILED + 1)); echo "tests: $PASSED passed, $FAILED failed"; exit 1
  fi
done

echo "tests: $PASSED passed, $FAILED failed"
