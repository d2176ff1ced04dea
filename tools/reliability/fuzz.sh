#!/usr/bin/env bash
# Each fuzz target of tests/fuzz run to a number of inputs rather than a
# time, growing a corpus that is kept between runs.
#
#   bash tools/reliability/fuzz.sh [--runs N] [--corpus DIR] [TARGET ...]
#
# Targets: line_handler search_lines fen_reader network_parser (all by
# default). The fuzzers are built by tests/fuzz/run.sh (clang's libFuzzer
# with AddressSanitizer and UndefinedBehaviorSanitizer; it also gives each
# target a one-second run and writes the seeds) in TEVO_FUZZ_BUILD (default
# build/fuzz). Each target then runs --runs inputs (10,000,000) from its
# corpus --corpus/<target> (default build/fuzz-corpus/<target>, outside git;
# the new inputs that reach new code are added to it) and the seeds. A fault
# stops that target; its reproducer (crash-*, leak-*, timeout-*, oom-*) is
# kept in --corpus/faults/<target>/ and named in the report. Prints, per
# target, the inputs run, the seconds taken and the corpus size; the exit
# status is 1 when any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

runs=10000000 corpus=build/fuzz-corpus targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    line_handler | search_lines | fen_reader | network_parser) targets+=("$1"); shift ;;
    *) echo "usage: fuzz.sh [--runs N] [--corpus DIR] [line_handler|search_lines|fen_reader|network_parser ...]" >&2
       exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(line_handler search_lines fen_reader network_parser)
build=${TEVO_FUZZ_BUILD:-$root/build/fuzz}
case "$build" in /*) ;; *) build=$root/$build ;; esac
case "$corpus" in /*) ;; *) corpus=$root/$corpus ;; esac

echo "building the fuzzers in $build (tests/fuzz/run.sh 1)"
if ! TEVO_FUZZ_BUILD=$build sh tests/fuzz/run.sh 1 2>"$build.run.log"; then
  echo "fuzz.sh: tests/fuzz/run.sh failed (see $build.run.log):" >&2
  tail -n 20 "$build.run.log" >&2
  exit 1
fi

status=0
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t" "$corpus/faults/$t"
  maxlen=4096
  [ "$t" = network_parser ] && maxlen=900000
  log=$corpus/faults/$t/last-run.log
  start=$(date +%s%N)
  result=ok
  (cd "$corpus/faults/$t" && "$build/fuzz_$t" "$corpus/$t" "$build/seeds/$t" -runs="$runs" -max_len=$maxlen \
     -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$corpus/faults/$t/" 2>"$log") ||
    result=fault
  seconds=$((($(date +%s%N) - start) / 1000000000))
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  size=$(find "$corpus/$t" -type f | wc -l)
  if [ "$result" = fault ]; then
    status=1
    artifacts=$(grep -o "Test unit written to [^ ]*" "$log" | sed 's/Test unit written to //' | tr '\n' ' ')
    printf '%-15s FAULT after %s inputs, %d s: %s(log %s)\n' "$t" "${inputs:-?}" "$seconds" "$artifacts" "$log"
    grep -m 3 -E "ERROR|SUMMARY|runtime error" "$log" | sed 's/^/    /'
  else
    printf '%-15s %s inputs in %d s, corpus %d files\n' "$t" "${inputs:-?}" "$seconds" "$size"
  fi
done
exit $status
