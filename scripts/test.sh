#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, stage by
# stage:
#   layers     the include lines between the subsystems' folders point the
#              way the order of building allows (scripts/check_layers.py)
#   unit       the GoogleTest suites under CTest (plain build, with the client)
#   whole      each client test program once as one process, so tests that
#              share a program cannot lean on each other's state
#   bench      each benchmark once as a smoke run
#   tsan       the tests labelled "tsan" under ThreadSanitizer
#   asan       the tests labelled "asan" under AddressSanitizer
#   transport  the tests labelled "transport" under AddressSanitizer, each
#              repeated until it fails, up to LC_TRANSPORT_REPEAT times
#              (2.5 per core: 20 on 8 cores, 5 on 2), in random order
#   fuzz       every libFuzzer target, all cores at once, for a bounded time,
#              from tests/fuzz-seeds/<name>/ with tests/fuzz-dicts/<name>.dict
# LC_STAGES="unit fuzz" picks stages (all by default). A stage fails when it
# builds or runs less than the configuration registers (lc-*.list in the
# build tree) or runs nothing at all.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh"

STAGES="${LC_STAGES:-layers unit whole bench tsan asan transport fuzz}"
FUZZ_STAGE_SECONDS="${LC_FUZZ_STAGE_SECONDS:-240}"  # wall time of the fuzz stage
FUZZ_MIN_SECONDS="${LC_FUZZ_MIN_SECONDS:-10}"       # floor per target
FUZZ_SECONDS="${LC_FUZZ_SECONDS:-}"                 # fixed time per target, if set
TRANSPORT_REPEAT="${LC_TRANSPORT_REPEAT:-$(( JOBS * 5 / 2 > 3 ? JOBS * 5 / 2 : 3 ))}"

PASSED=0
FAILED=0
SUMMARY=()
STAGE=""
STAGE_START=0

finish() {
  local line
  for line in "${SUMMARY[@]}"; do echo "$line"; done
  echo "tests: $PASSED passed, $FAILED failed"
}
fail() {  # fail MESSAGE: the stage did less than asked, or something failed
  echo "FAILED: stage ${STAGE:-setup}: $*" >&2
  SUMMARY+=("stage ${STAGE:-setup}: FAILED: $*")
  finish
  exit 1
}
stage_wanted() { [[ " $STAGES " == *" $1 "* ]]; }
stage_begin() {
  STAGE="$1"; STAGE_START=$(date +%s)
  echo "=== stage $STAGE"
}
stage_end() {  # stage_end "10 targets"
  local line="stage $STAGE: $1, $(( $(date +%s) - STAGE_START )) s"
  echo "$line"; SUMMARY+=("$line")
}

# need_list DIR KIND: the build tree DIR wrote its list of KIND programs.
need_list() {
  [ -f "$ROOT/$1/lc-$2.list" ] || fail "$1 has no lc-$2.list; the configuration registered nothing"
}
# registered DIR KIND [LABEL]: names the build tree DIR registered as KIND
# (gtest, fuzz, bench), only those carrying LABEL when one is given.
registered() {
  local list="$ROOT/$1/lc-$2.list"
  if [ $# -ge 3 ]; then
    awk -F'\t' -v want="$3" '{ n = split($3, l, "+"); for (i = 1; i <= n; i++) if (l[i] == want) print $1 }' "$list"
  else
    cut -f1 "$list"
  fi
}

# require_registered DIR SUBDIR KIND: every program built into DIR/SUBDIR is
# registered as KIND, so none escapes the stage that runs the registered ones.
require_registered() {
  local dir="$1" sub="$2" kind="$3" extra
  extra=$(comm -23 <(find "$ROOT/$dir/$sub" -maxdepth 1 -type f -executable -printf '%f\n' | sort) \
                   <(registered "$dir" "$kind" | sort))
  [ -z "$extra" ] || fail "built in $dir/$sub but not registered as $kind: $extra"
}

# require_built DIR SUBDIR NAMES...: every registered program was built.
require_built() {
  local dir="$1" sub="$2"; shift 2
  local name
  for name in "$@"; do
    [ -x "$ROOT/$dir/$sub/$name" ] || fail "$name is registered but $dir/$sub/$name was not built"
  done
}

# ctest_stage DIR LABEL [ctest options...]: runs CTest on the registered
# programs (those labelled LABEL unless it is "-"); each one must show up
# with at least one test.
ctest_stage() {
  local dir="$1" label="$2"; shift 2
  local programs
  need_list "$dir" gtest
  if [ "$label" = "-" ]; then
    mapfile -t programs < <(registered "$dir" gtest)
  else
    mapfile -t programs < <(registered "$dir" gtest "$label")
  fi
  [ ${#programs[@]} -gt 0 ] || fail "no test programs registered$([ "$label" = "-" ] || echo " with label $label")"
  require_built "$dir" tests/bin "${programs[@]}"
  [ "$label" != "-" ] || require_registered "$dir" tests/bin gtest
  local select=()
  [ "$label" = "-" ] || select=(-L "$label")

  # Every registered program must contribute tests to this run.
  local listing="$ROOT/$dir/ctest-list-$STAGE.json" missing
  (cd "$ROOT/$dir" && ctest --show-only=json-v1 "${select[@]}") >"$listing" \
    || fail "ctest could not list the tests of $dir"
  missing=$(python3 - "$listing" "${programs[@]}" <<'EOF'
import json, os, sys
tests = json.load(open(sys.argv[1])).get("tests", [])
seen = {os.path.basename(t["command"][0]) for t in tests if t.get("command")}
print(" ".join(p for p in sys.argv[2:] if p not in seen))
EOF
)
  [ -z "$missing" ] || fail "registered programs with no tests in this run: $missing"

  local log="$ROOT/$dir/ctest-$STAGE.log" rc=0
  (cd "$ROOT/$dir" && ctest --output-on-failure -j"$JOBS" --timeout 600 "${select[@]}" "$@") 2>&1 \
    | tee "$log" || rc=1
  local total failed
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  total=${total:-0}; failed=${failed:-0}
  PASSED=$((PASSED + total - failed)); FAILED=$((FAILED + failed))
  [ "$total" -gt 0 ] || fail "ctest ran no tests in $dir"
  [ "$rc" = 0 ] && [ "$failed" = 0 ] || fail "$failed of $total tests failed"
  stage_end "$total tests from ${#programs[@]} programs"
}

# build_target DIR TARGET: builds TARGET, which the configuration must have.
build_target() {
  lc_has_target "$1" "$2" || fail "$1 has no target $2: the configuration registered nothing for it"
  lc_make "$1" "$2" || fail "building $2 in $1 failed"
}

# Runs one program to the end with its output in LOG; prints "ok NAME" or
# "FAILED NAME". Used through xargs, so it reads its arguments only.
run_logged() {  # run_logged NAME LOG TIMEOUT COMMAND...
  local name="$1" log="$2" limit="$3"; shift 3
  if timeout --kill-after=30 "$limit" "$@" >"$log" 2>&1; then
    echo "ok $name"
  else
    echo "FAILED $name (exit $?, log $log)"
  fi
}
export -f run_logged

# Runs "NAME LOG TIMEOUT COMMAND..." lines from stdin, JOBS at a time, and
# counts them into PASSED and FAILED; fails the stage on any failure. Call it
# with stdin redirected, not at the end of a pipe, which would run it in a
# subshell whose counts are lost.
run_parallel() {  # run_parallel EXPECTED
  local expected="$1" results ok=0 bad=0 line
  results=$(xargs -P "$JOBS" -L 1 bash -c 'run_logged "$@"' _)
  while IFS= read -r line; do
    case "$line" in
      ok\ *) ok=$((ok + 1)) ;;
      FAILED\ *) bad=$((bad + 1)); echo "$line" ;;
    esac
  done <<<"$results"
  PASSED=$((PASSED + ok)); FAILED=$((FAILED + bad))
  if [ "$bad" -gt 0 ]; then
    local log
    for log in $(sed -n 's/^FAILED .*log \(.*\))$/\1/p' <<<"$results"); do
      echo "--- $log"; tail -n 60 "$log"
    done
    fail "$bad of $expected failed"
  fi
  [ "$ok" = "$expected" ] || fail "ran $ok of $expected"
}

if stage_wanted layers; then
  stage_begin layers
  out=$(python3 "$ROOT/scripts/check_layers.py" 2>&1) || { echo "$out"; fail "an include line points the wrong way"; }
  echo "$out"
  count=$(sed -n 's/^layers: \([0-9]*\) include edges checked.*/\1/p' <<<"$out")
  [ "${count:-0}" -gt 0 ] || fail "the include check read no edges"
  PASSED=$((PASSED + 1))
  stage_end "$count include edges"
fi

# Plain build: the client, every test suite and the benchmarks.
if stage_wanted unit || stage_wanted whole || stage_wanted bench; then
  stage_begin build
  lc_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_BUILD_CLIENT=ON -DLC_BUILD_TESTS=ON \
    -DLC_BUILD_BENCH=ON || fail "configuring build failed"
  lc_make build || fail "the plain build failed"
  stage_end "$(wc -l <"$ROOT/build/lc-gtest.list") test programs, $(wc -l <"$ROOT/build/lc-bench.list") benchmarks"
fi

if stage_wanted unit; then
  stage_begin unit
  ctest_stage build -
fi

if stage_wanted whole; then
  stage_begin whole
  need_list build gtest
  mapfile -t whole < <(awk -F'\t' '$2 ~ /^tests\/(client|platform)(\/|$)/ { print $1 }' "$ROOT/build/lc-gtest.list")
  [ ${#whole[@]} -gt 0 ] || fail "no client test programs registered"
  require_built build tests/bin "${whole[@]}"
  mkdir -p "$ROOT/build/whole"
  for name in "${whole[@]}"; do
    echo "$name $ROOT/build/whole/$name.log 900 $ROOT/build/tests/bin/$name"
  done >"$ROOT/build/whole/jobs.txt"
  run_parallel "${#whole[@]}" <"$ROOT/build/whole/jobs.txt"
  stage_end "${#whole[@]} programs"
fi

if stage_wanted bench; then
  stage_begin bench
  need_list build bench
  mapfile -t benches < <(registered build bench)
  [ ${#benches[@]} -gt 0 ] || fail "no benchmarks registered"
  require_built build bench-bin "${benches[@]}"
  require_registered build bench-bin bench
  for name in "${benches[@]}"; do
    out="$ROOT/build/$name.bench.txt"
    echo "bench: $name"
    if "$ROOT/build/bench-bin/$name" --benchmark_min_time=0.05 >"$out" 2>&1; then
      cat "$out"; PASSED=$((PASSED + 1))
    else
      cat "$out"; FAILED=$((FAILED + 1)); fail "benchmark $name failed"
    fi
  done
  stage_end "${#benches[@]} benchmarks"
fi

# Sanitizer builds take only the labelled programs.
if stage_wanted tsan; then
  stage_begin tsan
  lc_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_SANITIZE_THREAD=ON \
    -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF || fail "configuring build-tsan failed"
  build_target build-tsan lc_tests_tsan
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan_openssl.supp" ctest_stage build-tsan tsan
fi

if stage_wanted asan || stage_wanted transport; then
  STAGE=asan
  lc_configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_SANITIZE_ADDRESS=ON \
    -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF || fail "configuring build-asan failed"
fi
export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
if stage_wanted asan; then
  stage_begin asan
  build_target build-asan lc_tests_asan
  ctest_stage build-asan asan
fi

if stage_wanted transport; then
  stage_begin transport
  build_target build-asan lc_tests_transport
  ctest_stage build-asan transport --repeat until-fail:"$TRANSPORT_REPEAT" --schedule-random
fi
unset ASAN_OPTIONS UBSAN_OPTIONS

# Fuzz targets: clang with libFuzzer and AddressSanitizer. All of them run at
# once, JOBS at a time, each for the stage's wall time divided by the number
# of rounds, so the stage's time does not grow with the number of targets.
if stage_wanted fuzz; then
  stage_begin fuzz
  CC=clang CXX=clang++ lc_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_FUZZ=ON \
    -DLC_BUILD_TESTS=OFF -DLC_BUILD_BENCH=OFF || fail "configuring build-fuzz failed"
  build_target build-fuzz lc_fuzzers
  need_list build-fuzz fuzz
  mapfile -t fuzzers < <(registered build-fuzz fuzz)
  [ ${#fuzzers[@]} -gt 0 ] || fail "no fuzz targets registered"
  require_built build-fuzz fuzzers "${fuzzers[@]}"
  built=$(find "$ROOT/build-fuzz/fuzzers" -maxdepth 1 -type f -executable | wc -l)
  [ "$built" -ge ${#fuzzers[@]} ] || fail "$built fuzz targets built, ${#fuzzers[@]} registered"
  rounds=$(( (${#fuzzers[@]} + JOBS - 1) / JOBS ))
  seconds="${FUZZ_SECONDS:-$(( FUZZ_STAGE_SECONDS / rounds ))}"
  [ "$seconds" -ge "$FUZZ_MIN_SECONDS" ] || seconds="$FUZZ_MIN_SECONDS"
  echo "fuzz: ${#fuzzers[@]} targets, $JOBS at a time, ${seconds}s each"
  export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan_qt.supp:print_suppressions=0"
  while IFS=$'\t' read -r name folder dict; do
    corpus="$ROOT/build-fuzz/corpus/$name"; mkdir -p "$corpus"
    args=(-max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=30)
    [ "$dict" != "-" ] || [ ! -f "$ROOT/tests/fuzz-dicts/$name.dict" ] || dict="$ROOT/tests/fuzz-dicts/$name.dict"
    [ "$dict" = "-" ] || args+=(-dict="$dict")
    dirs=("$corpus")
    [ -d "$ROOT/tests/fuzz-seeds/$name" ] && dirs+=("$ROOT/tests/fuzz-seeds/$name")
    echo "$name $ROOT/build-fuzz/$name.log $((seconds + 120)) $ROOT/build-fuzz/fuzzers/$name ${args[*]} ${dirs[*]}"
  done <"$ROOT/build-fuzz/lc-fuzz.list" >"$ROOT/build-fuzz/jobs.txt"
  run_parallel "${#fuzzers[@]}" <"$ROOT/build-fuzz/jobs.txt"
  unset LSAN_OPTIONS
  stage_end "${#fuzzers[@]} targets"
fi

STAGE=""
[ ${#SUMMARY[@]} -gt 0 ] || fail "no stage ran (LC_STAGES=\"$STAGES\")"
finish
