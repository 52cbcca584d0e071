#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the GoogleTest suites under CTest, the fuzz targets for a bounded time
# and the benchmarks once as a smoke run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh"

lc_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j"$JOBS" --timeout 600)

# Thread-sanitized run of the engine's threaded code (tests labelled "tsan").
lc_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DLC_SANITIZE_THREAD=ON \
  -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j"$JOBS" -L tsan --no-tests=ignore)

# Address-sanitized run of the engine's tests (labelled "asan").
lc_build build-asan -DCMAKE_BUILD_TYPE=Debug -DLC_SANITIZE_ADDRESS=ON \
  -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  ctest --output-on-failure -j"$JOBS" -L asan --no-tests=ignore)

# Fuzz targets: clang with libFuzzer and AddressSanitizer.
CC=clang CXX=clang++ lc_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_FUZZ=ON \
  -DLC_BUILD_CLIENT=OFF -DLC_BUILD_TESTS=OFF -DLC_BUILD_BENCH=OFF
FUZZ_SECONDS="${LC_FUZZ_SECONDS:-30}"
shopt -s nullglob
for fuzzer in build-fuzz/fuzzers/*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  corpus="build-fuzz/corpus/$name"; mkdir -p "$corpus"
  seeds="tests/fuzz-seeds/$name"
  echo "fuzz: $name for ${FUZZ_SECONDS}s"
  if [ -d "$seeds" ]; then
    "$fuzzer" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$corpus" "$seeds" >"build-fuzz/$name.log" 2>&1 \
      || { tail -n 60 "build-fuzz/$name.log"; exit 1; }
  else
    "$fuzzer" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$corpus" >"build-fuzz/$name.log" 2>&1 \
      || { tail -n 60 "build-fuzz/$name.log"; exit 1; }
  fi
done

# Benchmarks: one short run each, so a broken benchmark fails CI.
for b in build/bench-bin/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "bench: $(basename "$b")"
  "$b" --benchmark_min_time=0.05 >"build/$(basename "$b").bench.txt" 2>&1 \
    || { cat "build/$(basename "$b").bench.txt"; exit 1; }
  cat "build/$(basename "$b").bench.txt"
done
echo "all tests passed"
