#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, stage by
# stage:
#   layers     the include lines between the subsystems' folders point the
#              way the order of building allows (scripts/check_layers.py)
#   unit       the GoogleTest suites under CTest (plain build, with the client)
#   whole      each client test program once as one process, so tests that
#              share a program cannot lean on each other's state
#   bench      each benchmark once as a smoke run; one still running after
#              LC_BENCH_LIMIT seconds (600) fails, with its threads' stacks
#   tsan       the tests labelled "tsan" under ThreadSanitizer
#   asan       the tests labelled "asan" under AddressSanitizer
#   transport  the tests labelled "transport" under AddressSanitizer, each
#              repeated until it fails, up to LC_TRANSPORT_REPEAT times
#              (2.5 per core: 20 on 8 cores, 5 on 2), in random order
#   fuzz       every libFuzzer target, all cores at once, for a bounded time,
#              from tests/fuzz-seeds/<name>/ with tests/fuzz-dicts/<name>.dict
# LC_CTEST_ARGS="-R REGEX" limits the CTest stages to some tests while
# working (their lines say so).
# LC_STAGES="unit fuzz" picks stages (all by default). A stage fails when it
# builds or runs less than the configuration registers (lc-*.list in the
# build tree) or runs nothing at all, when it skips a test that ALLOWED_SKIPS
# does not name, when a benchmark prints no figure or a case of it ends in an
# error, or when a fuzz target executes fewer than LC_FUZZ_MIN_INPUTS inputs
# over its runs (one still short after its first run runs up to twice more).
# Each stage line counts passed, failed and skipped separately. At the end,
# every process the run started that is still running is listed (and ended),
# and the run fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh"

# Everything the stages start inherits the run's mark, peers that leave
# their parent's process group or session too; what still carries it at
# the end was left running by a test (scripts/leftover_processes.py).
export LC_TEST_RUN="lc-test-run-$$-$(date +%s%N)"

STAGES="${LC_STAGES:-layers unit whole bench tsan asan transport fuzz}"
FUZZ_STAGE_SECONDS="${LC_FUZZ_STAGE_SECONDS:-240}"  # wall time of the fuzz stage
FUZZ_MIN_SECONDS="${LC_FUZZ_MIN_SECONDS:-5}"        # floor per target
FUZZ_TOPUP_SECONDS="${LC_FUZZ_TOPUP_SECONDS:-10}"   # a further run of a target still short of inputs, at least
FUZZ_TOPUP_MAX_SECONDS="${LC_FUZZ_TOPUP_MAX_SECONDS:-60}"  # and at most
FUZZ_SECONDS="${LC_FUZZ_SECONDS:-}"                 # fixed time per target, if set
TRANSPORT_REPEAT="${LC_TRANSPORT_REPEAT:-$(( JOBS * 5 / 2 > 3 ? JOBS * 5 / 2 : 3 ))}"
FUZZ_MIN_INPUTS="${LC_FUZZ_MIN_INPUTS:-5000}"       # inputs each fuzz target must execute
# Tests CTest runs at once, at most 16: many cases run in real time, and
# their bounds were measured with at most that many beside them. The plain
# build's cases mostly wait on timers, peers and pacing, so two run a core;
# sanitized ones compute several times as much, so one a core.
CTEST_JOBS="${LC_CTEST_JOBS:-$(( JOBS * 2 < 16 ? JOBS * 2 : 16 ))}"
SANITIZED_CTEST_JOBS="${LC_CTEST_JOBS:-$(( JOBS < 16 ? JOBS : 16 ))}"
# The serial tests (real-time bounds a loaded machine misses) run after the
# others: two at once where eight cores leave each several of its own, else
# one at a time.
SERIAL_CTEST_JOBS="${LC_SERIAL_CTEST_JOBS:-$(( JOBS >= 8 ? 2 : 1 ))}"
SUMMARY_MACHINE="machine: $(nproc) cores, $(awk '/MemTotal/{printf "%d", $2/1048576}' /proc/meminfo) GiB, jobs $JOBS, CTest $CTEST_JOBS at once ($SANITIZED_CTEST_JOBS sanitized, $SERIAL_CTEST_JOBS serial), load at the start $(cut -d' ' -f1-3 /proc/loadavg)"

# The tests a stage may skip: "stage test-name", each with the reason. A
# stage that skips any test not named here for it fails.
ALLOWED_SKIPS=(
  # the sender cannot fill the shaped link under ThreadSanitizer's slowdown
  "tsan ChannelArs.BitRateFallsUnderABandwidthLimitAndRecovers"
  # a 100 ms bound on the sound after a hold; the plain and asan stages check it
  "tsan ChannelCall.SoundReturnsWithin100MsOfBothSidesLeavingHold"
  # a camera of the machine's own; the fake V4L2 driver's tests run everywhere
  "unit V4l2RealCamera.TheFirstCaptureDeviceStreamsFrames"
  "whole V4l2RealCamera.TheFirstCaptureDeviceStreamsFrames"
  # our MPEG-4 audio decode beside ffmpeg's needs the standard table sets,
  # which the user installs; the tree has only generated test sets
  "unit Mpeg4FfmpegCompare.FfmpegLcAdts"
  "unit Mpeg4FfmpegCompare.FfmpegLcLatm"
  "unit Mpeg4FfmpegCompare.OurMain"
  "unit Mpeg4FfmpegCompare.OurLtp"
  "unit Mpeg4FfmpegCompare.OurLd"
  "unit Mpeg4FfmpegCompare.OurSbr"
  "unit Mpeg4FfmpegCompare.OurPs"
  "unit Hvxc.VoicedFramesSoundAtTheirLag/StandardSet"
  "unit Hvxc.PitchFactorScalesTheFundamental/StandardSet"
  "unit Hvxc.UnvoicedFramesAreNoiseLike/StandardSet"
  "unit Hvxc.OutputFollowsTheLpcEnvelopeOfTheDecodedLsps/StandardSet"
  "unit Hvxc.VariableRateFramesReadTheirBitCounts/StandardSet"
  "unit Hvxc.ClassesReassembleForEachLayout/StandardSet"
  "unit Hvxc.SpeedGivesItsOutputLengthWithinFiveBlocksACall/StandardSet"
  "unit Hvxc.MissingFramesFadeOutAndBackIn/StandardSet"
  "unit Hvxc.LspDecodingBlendsWithTheFlatStartAndSeparates/StandardSet"
  "unit HvxcEntry.InitNeedsTheSetAndEightKilohertzMono/StandardSet"
  "unit HvxcEntry.HvxcStreamsSoundAtTheirLag/StandardSet"
  "unit HvxcEntry.A2kStreamWithLongUnitsTurnsTo4kFrames/StandardSet"
  "unit HvxcEntry.ErClassesInLayersDecodeAsOneUnit/StandardSet"
  "unit HvxcEntry.SwitchedAndMixedStreamsCarryBothDecoders/StandardSet"
  "unit HvxcEntry.LowDelaySynthesisLeadsBy20Samples/StandardSet"
  "unit HvxcEntry.SwitchedAndMixedStreamsLineTheDecodersUpAtTheirDelays/StandardSet"
  "unit HvxcEntry.SwitchedAndMixedUnitsAtTheLowestSpeed/StandardSet"
  # ffmpeg decoding our AAC encoder's streams needs the standard set too
  "unit AacEncoderFfmpeg.DecodesOurMonoAdts"
  "unit AacEncoderFfmpeg.DecodesOurStereoAdts"
  "unit AacEncoderFfmpeg.DecodesOurLtpUnitsInMp4"
  "unit AacEncoderFfmpeg.DecodesOurLdUnitsInMp4"
  # our layer III decode of ffmpeg's MP3 encoders needs the standard mpeg-layer3 and mpeg-filterbank sets
  "unit MpaDecoderTest.FfmpegsLayer3EncodersDecodeLikeFfmpeg"
  "asan MpaDecoderTest.FfmpegsLayer3EncodersDecodeLikeFfmpeg"
  # our layer I/II decode within 70 dB of ffmpeg's needs the standard mpeg-filterbank set
  "unit MpaDecoderTest.Layer1And2DecodeWithinSeventyDbOfFfmpegWithTheStandardWindow"
  "asan MpaDecoderTest.Layer1And2DecodeWithinSeventyDbOfFfmpegWithTheStandardWindow"
  # ffmpeg decoding our layer III streams needs the standard mpeg-layer3 and mpeg-filterbank sets
  "unit Mp3EncoderFfmpeg.DecodesOurStreamsWithTheStandardSets"
  "asan Mp3EncoderFfmpeg.DecodesOurStreamsWithTheStandardSets"
)

PASSED=0
FAILED=0
SKIPPED=0
SUMMARY=("$SUMMARY_MACHINE")
STAGE=""
STAGE_START=0
# Counts of the running stage, for its line.
ST_PASSED=0
ST_FAILED=0
ST_SKIPPED=0

# Lists what the run left running and ends it; false when there was any.
check_leftovers() {
  local left
  left=$(python3 "$ROOT/scripts/leftover_processes.py" --end "$LC_TEST_RUN") && return 0
  echo "processes started by the tests and still running (now ended):" >&2
  echo "$left" >&2
  SUMMARY+=("left running: $(wc -l <<<"$left") processes started by the tests:")
  local line
  while IFS= read -r line; do SUMMARY+=("  $line"); done <<<"$left"
  return 1
}
finish() {
  local line status=0
  check_leftovers || status=1
  for line in "${SUMMARY[@]}"; do echo "$line"; done
  echo "tests: $PASSED passed, $FAILED failed, $SKIPPED skipped"
  return "$status"
}
# Free space where the build trees and the tests' temporary files go: a
# full disk fails tests far from its cause.
disk_free() {
  local tmp="${TMPDIR:-/tmp}"
  echo "disk: $(df -Pm "$ROOT" | awk 'NR==2{print $4}') MB free under $ROOT, $(df -Pm "$tmp" | awk 'NR==2{print $4}') MB under $tmp"
}
fail() {  # fail MESSAGE: the stage did less than asked, or something failed
  echo "FAILED: stage ${STAGE:-setup}: $*" >&2
  SUMMARY+=("stage ${STAGE:-setup}: FAILED: $* ($(counts))")
  SUMMARY+=("$(disk_free)")
  finish || true
  exit 1
}
stage_wanted() { [[ " $STAGES " == *" $1 "* ]]; }
stage_begin() {
  STAGE="$1"; STAGE_START=$(date +%s)
  ST_PASSED=0; ST_FAILED=0; ST_SKIPPED=0
  export LC_TEST_STAGE="$STAGE"
  echo "=== stage $STAGE ($(disk_free))"
}
counts() { echo "$ST_PASSED passed, $ST_FAILED failed, $ST_SKIPPED skipped"; }
# count PASSED FAILED SKIPPED: adds to the stage's counts and the run's.
count() {
  ST_PASSED=$((ST_PASSED + $1)); ST_FAILED=$((ST_FAILED + $2)); ST_SKIPPED=$((ST_SKIPPED + $3))
  PASSED=$((PASSED + $1)); FAILED=$((FAILED + $2)); SKIPPED=$((SKIPPED + $3))
}
stage_end() {  # stage_end "10 targets"
  local line="stage $STAGE: $1"
  [ "$STAGE" = build ] || line+=": $(counts)"
  line+=", $(( $(date +%s) - STAGE_START )) s"
  echo "$line"; SUMMARY+=("$line")
}

# check_skips NAMES...: every test the stage skipped is allowed to it.
check_skips() {
  local name entry unexpected=()
  for name in "$@"; do
    local allowed=false
    for entry in "${ALLOWED_SKIPS[@]}"; do
      [ "$entry" = "$STAGE $name" ] && allowed=true
    done
    $allowed || unexpected+=("$name")
  done
  [ $# -eq 0 ] || echo "skipped in stage $STAGE: $*"
  [ ${#unexpected[@]} -eq 0 ] || \
    fail "$# skipped, ${#unexpected[@]} of them not allowed (ALLOWED_SKIPS in scripts/test.sh): ${unexpected[*]}"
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

  local log="$ROOT/$dir/ctest-$STAGE.log" junit="$ROOT/$dir/ctest-$STAGE.xml" rc=0
  local serial_junit="$ROOT/$dir/ctest-$STAGE-serial.xml" alone_junit="$ROOT/$dir/ctest-$STAGE-alone.xml"
  rm -f "$junit" "$serial_junit" "$alone_junit"
  local limit=()
  [ -z "${LC_CTEST_ARGS:-}" ] || read -ra limit <<<"$LC_CTEST_ARGS"
  local jobs="$CTEST_JOBS"
  [ "$dir" = build ] || jobs="$SANITIZED_CTEST_JOBS"
  # The parallel tests first, then the serial ones (label "serial") apart
  # from them, SERIAL_CTEST_JOBS at once, and last those that run alone
  # (label "alone", RUN_SERIAL): a slot of the pairs' pass never waits for
  # one of them.
  (cd "$ROOT/$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 --output-junit "$junit" "${select[@]}" \
    -LE serial "$@" "${limit[@]}") 2>&1 | tee "$log" || rc=1
  local reports=("$junit") pass
  for pass in serial alone; do
    local pick=(-L serial -LE alone) at_once="$SERIAL_CTEST_JOBS" report="$serial_junit"
    [ "$pass" = serial ] || { pick=(-L alone); at_once=1; report="$alone_junit"; }
    if [ "$(cd "$ROOT/$dir" && ctest --show-only=json-v1 "${select[@]}" "${pick[@]}" "${limit[@]}" \
            | python3 -c 'import json, sys; print(len(json.load(sys.stdin).get("tests", [])))')" != 0 ]; then
      echo "$pass tests, $at_once at once:" | tee -a "$log"
      (cd "$ROOT/$dir" && ctest --output-on-failure -j"$at_once" --timeout 600 --output-junit "$report" \
        "${select[@]}" "${pick[@]}" "$@" "${limit[@]}") 2>&1 | tee -a "$log" || rc=1
      reports+=("$report")
    fi
  done
  # Counted from CTest's JUnit reports: a GoogleTest skip is a CTest skip
  # (lc_add_gtest), not a pass.
  local one
  for one in "${reports[@]}"; do
    [ -s "$one" ] || fail "ctest wrote no report ($one)"
  done
  local report passed failed skipped skips
  report=$(python3 - "${reports[@]}" <<'PY'
import sys, xml.etree.ElementTree as ET
passed = failed = 0
skipped = []
for report in sys.argv[1:]:
    for case in ET.parse(report).getroot().iter("testcase"):
        status = case.get("status")
        if status == "run":
            passed += 1
        elif status == "disabled" or (status == "notrun" and case.find("skipped") is not None):
            skipped.append(case.get("name"))
        else:
            failed += 1
print(passed, failed, len(skipped))
print(" ".join(skipped))
PY
) || fail "could not read ${reports[*]}"
  read -r passed failed skipped <<<"$(head -n 1 <<<"$report")"
  skips=$(sed -n 2p <<<"$report")
  count "$passed" "$failed" "$skipped"
  [ $((passed + failed + skipped)) -gt 0 ] || fail "ctest ran no tests in $dir"
  if [ "$rc" != 0 ] || [ "$failed" != 0 ]; then
    # The end of each failed test's output goes into the summary, which a
    # shortened log still shows.
    local line
    while IFS= read -r line; do SUMMARY+=("$line"); done < <(python3 - "${reports[@]}" <<'PY'
import sys, xml.etree.ElementTree as ET
for report in sys.argv[1:]:
    for case in ET.parse(report).getroot().iter("testcase"):
        if case.get("status") in ("run", "disabled") or case.find("skipped") is not None:
            continue
        out = (case.findtext("system-out") or "").rstrip().splitlines()
        keep = [l[:300] for l in out if "Failure" in l or "Expected" in l or "FAIL" in l or "Which is" in l][:8]
        print("failed: " + (case.get("name") or "?"))
        for l in keep + ["  ..."] + [l[:300] for l in out[-6:]]:
            print("  | " + l)
PY
)
    fail "$failed of $((passed + failed + skipped)) tests failed"
  fi
  # shellcheck disable=SC2086
  check_skips $skips
  if [ ${#limit[@]} -gt 0 ]; then
    stage_end "$((passed + failed + skipped)) tests (limited by LC_CTEST_ARGS=\"$LC_CTEST_ARGS\")"
  else
    stage_end "$((passed + failed + skipped)) tests from ${#programs[@]} programs"
  fi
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

# Runs "NAME LOG TIMEOUT COMMAND..." lines from stdin, JOBS at a time; sets
# RAN_OK and RAN_FAILED to the names that ended well and badly, and shows
# the end of each failed one's log. Call it with stdin redirected, not at
# the end of a pipe, which would run it in a subshell whose results are lost.
run_parallel() {
  local results line
  RAN_OK=(); RAN_FAILED=()
  results=$(xargs -P "$JOBS" -L 1 bash -c 'run_logged "$@"' _)
  while IFS= read -r line; do
    case "$line" in
      ok\ *) RAN_OK+=("${line#ok }") ;;
      FAILED\ *) RAN_FAILED+=("$(cut -d' ' -f2 <<<"$line")"); echo "$line" ;;
    esac
  done <<<"$results"
  local log
  for log in $(sed -n 's/^FAILED .*log \(.*\))$/\1/p' <<<"$results"); do
    echo "--- $log"; tail -n 60 "$log"
  done
}
# ran_all EXPECTED: run_parallel ran every one of them.
ran_all() {
  [ ${#RAN_FAILED[@]} -eq 0 ] || fail "${#RAN_FAILED[@]} of $1 failed: ${RAN_FAILED[*]}"
  [ ${#RAN_OK[@]} -eq "$1" ] || fail "ran ${#RAN_OK[@]} of $1"
}

# gtest_counts LOG: "PASSED FAILED SKIPPED" of a GoogleTest program's output,
# then the skipped tests' names on one line.
gtest_counts() {
  python3 - "$1" <<'PY'
import re, sys
try:
    text = open(sys.argv[1], errors="replace").read()
except OSError:
    text = ""
def total(word):
    m = re.findall(r"^\[  %s  ?\] (\d+) tests?[,.]" % word, text, re.M)
    return int(m[-1]) if m else 0
skipped = sorted(set(re.findall(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$", text, re.M)))
print(total("PASSED"), total("FAILED"), max(total("SKIPPED"), len(skipped)))
print(" ".join(skipped))
PY
}

if stage_wanted layers; then
  stage_begin layers
  out=$(python3 "$ROOT/scripts/check_layers.py" 2>&1) || { echo "$out"; count 0 1 0; fail "an include line points the wrong way"; }
  echo "$out"
  edges=$(sed -n 's/^layers: \([0-9]*\) include edges checked.*/\1/p' <<<"$out")
  [ "${edges:-0}" -gt 0 ] || fail "the include check read no edges"
  count 1 0 0
  stage_end "$edges include edges"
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
  run_parallel <"$ROOT/build/whole/jobs.txt"
  # Counted by test from each program's own summary; a program that failed
  # counts at least one failed test.
  whole_skips=()
  for name in "${whole[@]}"; do
    report=$(gtest_counts "$ROOT/build/whole/$name.log")
    read -r p f k <<<"$(head -n 1 <<<"$report")"
    if [[ " ${RAN_FAILED[*]} " == *" $name "* ]] && [ "$f" = 0 ]; then f=1; fi
    count "$p" "$f" "$k"
    read -ra names <<<"$(sed -n 2p <<<"$report")"
    whole_skips+=("${names[@]}")
  done
  ran_all "${#whole[@]}"
  check_skips "${whole_skips[@]}"
  stage_end "${#whole[@]} programs"
fi

# bench_bounded OUT COMMAND...: COMMAND with its output in OUT, ended after
# LC_BENCH_LIMIT seconds (600); then its threads' stacks and its children
# go into OUT and the status is 124.
bench_bounded() {
  local out="$1" pid start=$SECONDS waited state; shift
  "$@" >"$out" 2>&1 &
  pid=$!
  while state="$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$pid/stat" 2>/dev/null)" && [ "$state" != Z ]; do
    waited=$((SECONDS - start))
    if [ "$waited" -ge "${LC_BENCH_LIMIT:-600}" ]; then
      {
        echo "timed out after $waited s; its processes and its threads' stacks:"
        ps -o pid,stat,etimes,args --ppid "$pid" -p "$pid" 2>&1
        timeout 120 gdb -p "$pid" -batch -ex "thread apply all bt" 2>&1 | grep -aE '^(Thread |#)'
      } >>"$out"
      kill -9 "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 124
    fi
    sleep 0.2
  done
  wait "$pid"
}

if stage_wanted bench; then
  stage_begin bench
  need_list build bench
  mapfile -t benches < <(registered build bench)
  [ ${#benches[@]} -gt 0 ] || fail "no benchmarks registered"
  require_built build bench-bin "${benches[@]}"
  require_registered build bench-bin bench
  bench_met=0 bench_missed=0
  # A benchmark passes when it ran and every case of it gave a figure: a
  # case that ends in an error (SkipWithError) fails it, and so does a
  # program that reports no case at all.
  for name in "${benches[@]}"; do
    out="$ROOT/build/$name.bench.txt" json="$ROOT/build/$name.bench.json"
    echo "bench: $name"
    rm -f "$json"
    rc=0
    bench_bounded "$out" "$ROOT/build/bench-bin/$name" --benchmark_min_time=0.05 \
      --benchmark_out="$json" --benchmark_out_format=json || rc=$?
    cat "$out"
    # Every goal a benchmark says it missed goes into the summary; a miss
    # never fails the stage.
    while IFS= read -r line; do
      SUMMARY+=("bench MISSED: $name: $line"); bench_missed=$((bench_missed + 1))
    done < <(grep -a 'MISSED' "$out")
    bench_met=$((bench_met + $(grep -ac '\bmet\b' "$out" || true)))
    verdict=$(python3 - "$json" "$out" <<'PY'
import json, sys
try:
    runs = json.load(open(sys.argv[1])).get("benchmarks", [])
except (OSError, ValueError) as e:
    print("no report of its cases (%s)" % e); sys.exit(1)
errors = [r.get("name", "?") + ": " + r.get("error_message", "") for r in runs if r.get("error_occurred")]
if "ERROR OCCURRED" in open(sys.argv[2], errors="replace").read() and not errors:
    errors = ["ERROR OCCURRED in its output"]
figures = [r for r in runs if not r.get("error_occurred") and r.get("iterations", 0) > 0]
if errors:
    print("%d cases ended in an error: %s" % (len(errors), "; ".join(errors))); sys.exit(2)
if not figures:
    print("no case gave a figure"); sys.exit(1)
print("%d cases" % len(figures))
PY
) && vrc=0 || vrc=$?
    if [ "$rc" = 124 ]; then
      count 0 1 0; fail "benchmark $name did not end within ${LC_BENCH_LIMIT:-600} s (its stacks above)"
    elif [ "$rc" != 0 ]; then
      count 0 1 0; fail "benchmark $name failed (exit $rc)"
    elif [ "$vrc" = 2 ]; then
      count 0 0 1; fail "benchmark $name skipped: $verdict"
    elif [ "$vrc" != 0 ]; then
      count 0 1 0; fail "benchmark $name: $verdict"
    fi
    echo "bench: $name: $verdict"
    count 1 0 0
  done
  stage_end "${#benches[@]} benchmarks, goals: $bench_met met, $bench_missed MISSED"
fi

# Sanitizer builds take only the labelled programs.
if stage_wanted tsan; then
  stage_begin tsan
  lc_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_SANITIZE_THREAD=ON \
    -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF || fail "configuring build-tsan failed"
  build_target build-tsan lc_tests_tsan
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan_libraries.supp" ctest_stage build-tsan tsan
fi

if stage_wanted asan || stage_wanted transport; then
  STAGE=asan
  lc_configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_SANITIZE_ADDRESS=ON \
    -DLC_BUILD_CLIENT=OFF -DLC_BUILD_BENCH=OFF || fail "configuring build-asan failed"
fi
# The same plug-in asks for hundreds of gigabytes there: answered with null,
# as the C library answers it, not by ending the test.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  LSAN_OPTIONS="suppressions=$ROOT/tests/lsan_alsa.supp:print_suppressions=0"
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
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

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
  run_parallel <"$ROOT/build-fuzz/jobs.txt"
  first_ok=("${RAN_OK[@]}"); failed_fuzzers=("${RAN_FAILED[@]}")
  # A slow target still short of FUZZ_MIN_INPUTS runs again on its grown
  # corpus, up to twice, for the time its last run's rate says the rest
  # takes, half as much again (within the top-up bounds); its inputs are
  # counted over its runs.
  declare -A fuzz_inputs=() fuzz_log=()
  fuzz_units() { sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$1" 2>/dev/null | tail -n 1; }
  fuzz_rate() { sed -n 's/^stat::average_exec_per_sec: *\([0-9]*\).*/\1/p' "$1" 2>/dev/null | tail -n 1; }
  for name in "${fuzzers[@]}"; do
    fuzz_log[$name]="$ROOT/build-fuzz/$name.log"; fuzz_inputs[$name]=$(fuzz_units "${fuzz_log[$name]}")
  done
  for pass in 2 3; do
    while read -r name log timeout rest; do
      [[ " ${failed_fuzzers[*]} " == *" $name "* ]] && continue
      [ "${fuzz_inputs[$name]:-0}" -lt "$FUZZ_MIN_INPUTS" ] || continue
      rate=$(fuzz_rate "${fuzz_log[$name]}")
      topup=$FUZZ_TOPUP_MAX_SECONDS
      [ "${rate:-0}" -gt 0 ] && topup=$(( (FUZZ_MIN_INPUTS - ${fuzz_inputs[$name]:-0}) * 3 / (2 * rate) + 1 ))
      [ "$topup" -ge "$FUZZ_TOPUP_SECONDS" ] || topup=$FUZZ_TOPUP_SECONDS
      [ "$topup" -le "$FUZZ_TOPUP_MAX_SECONDS" ] || topup=$FUZZ_TOPUP_MAX_SECONDS
      echo "$name $ROOT/build-fuzz/$name.$pass.log $((topup + 120)) ${rest/-max_total_time=$seconds /-max_total_time=$topup }"
    done <"$ROOT/build-fuzz/jobs.txt" >"$ROOT/build-fuzz/jobs.$pass.txt"
    [ -s "$ROOT/build-fuzz/jobs.$pass.txt" ] || break
    echo "fuzz: pass $pass for $(awk '{ printf "%s (%ds) ", $1, $3 - 120 }' "$ROOT/build-fuzz/jobs.$pass.txt")"
    run_parallel <"$ROOT/build-fuzz/jobs.$pass.txt"
    failed_fuzzers+=("${RAN_FAILED[@]}")
    while read -r name _; do
      fuzz_log[$name]="$ROOT/build-fuzz/$name.$pass.log"
      fuzz_inputs[$name]=$(( ${fuzz_inputs[$name]:-0} + $(fuzz_units "${fuzz_log[$name]}") + 0 ))
    done <"$ROOT/build-fuzz/jobs.$pass.txt"
  done
  RAN_OK=("${first_ok[@]}"); RAN_FAILED=("${failed_fuzzers[@]}")
  unset LSAN_OPTIONS
  # Each target must have executed at least FUZZ_MIN_INPUTS inputs, from
  # libFuzzer's final statistics.
  short=()
  for name in "${fuzzers[@]}"; do
    inputs=${fuzz_inputs[$name]}
    echo "fuzz: $name: ${inputs:-no} inputs executed"
    if [[ " ${failed_fuzzers[*]} " == *" $name "* ]]; then
      count 0 1 0
    elif [ "${inputs:-0}" -lt "$FUZZ_MIN_INPUTS" ]; then
      count 0 1 0; short+=("$name (${inputs:-no figure})")
    else
      count 1 0 0
    fi
  done
  ran_all "${#fuzzers[@]}"
  [ ${#short[@]} -eq 0 ] || fail "fewer than $FUZZ_MIN_INPUTS inputs executed: ${short[*]}"
  stage_end "${#fuzzers[@]} targets"
fi

STAGE=""
[ ${#SUMMARY[@]} -gt 0 ] || fail "no stage ran (LC_STAGES=\"$STAGES\")"
finish
