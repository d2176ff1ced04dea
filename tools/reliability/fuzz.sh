#!/usr/bin/env bash
# Each fuzz target of tests/fuzz run to a number of inputs rather than a
# time, growing a corpus that is kept between runs.
#
#   bash tools/reliability/fuzz.sh [--runs N] [--corpus DIR] [--no-build] [--save] [TARGET ...]
#
# Targets: line_handler search_lines fen_reader network_parser (all by
# default). The fuzzers are built by tests/fuzz/run.sh (clang's libFuzzer
# with AddressSanitizer and UndefinedBehaviorSanitizer; it also gives each
# target a one-second run and writes the seeds) in TEVO_FUZZ_BUILD (default
# build/fuzz; --no-build uses the fuzzers already there). Each target then runs --runs inputs (10,000,000) from its
# corpus --corpus/<target> (default build/fuzz-corpus/<target>, outside git;
# the new inputs that reach new code are added to it) and the seeds. A fault
# stops that target; its reproducer (crash-*, leak-*, timeout-*, oom-*) is
# kept in --corpus/faults/<target>/ and named in the report. Prints, per
# target, the inputs run, the seconds taken and the corpus size; the exit
# status is 1 when any target found a fault. Ctrl-C stops the target that
# is running, prints its line ("interrupted after N inputs") and ends the
# run with status 130.
#
# The corpora travel with the repository: a target whose corpus folder is
# empty starts from tests/fuzz/corpus/<target>.tar.xz when there is one, and
# --save writes that archive again after the target's run (unless it found a
# fault), from the corpus merged down to the inputs that still add coverage.
# A long run can so go on in later runs, on another machine, where it ended.
set -euo pipefail
# Ctrl-C reaches the fuzzer, which stops and prints its figures; this script
# waits for it and reports them instead of dying first.
trap 'true' INT
cd "$(dirname "$0")/../.."
root=$PWD

runs=10000000 corpus=build/fuzz-corpus targets=() build_them=1 save=0
saved=${TEVO_FUZZ_SAVED:-$root/tests/fuzz/corpus}
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --no-build) build_them=0; shift ;;
    --save) save=1; shift ;;
    line_handler | search_lines | fen_reader | network_parser) targets+=("$1"); shift ;;
    *) echo "usage: fuzz.sh [--runs N] [--corpus DIR] [--no-build] [--save] [line_handler|search_lines|fen_reader|network_parser ...]" >&2
       exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(line_handler search_lines fen_reader network_parser)
build=${TEVO_FUZZ_BUILD:-$root/build/fuzz}
case "$build" in /*) ;; *) build=$root/$build ;; esac
case "$corpus" in /*) ;; *) corpus=$root/$corpus ;; esac

if [ "$build_them" = 1 ]; then
  echo "building the fuzzers in $build (tests/fuzz/run.sh 1)"
  if ! TEVO_FUZZ_BUILD=$build sh tests/fuzz/run.sh 1 2>"$build.run.log"; then
    echo "fuzz.sh: tests/fuzz/run.sh failed (see $build.run.log):" >&2
    tail -n 20 "$build.run.log" >&2
    exit 1
  fi
fi
for t in "${targets[@]}"; do
  [ -x "$build/fuzz_$t" ] || { echo "fuzz.sh: no fuzzer $build/fuzz_$t (build it: drop --no-build)" >&2; exit 2; }
done

# libFuzzer's exit status after SIGINT, told apart from a fault's.
INTERRUPTED=72

# The saved corpus of a target into its empty corpus folder.
unpack_saved() {
  local t=$1
  [ -f "$saved/$t.tar.xz" ] || return 0
  [ -z "$(find "$corpus/$t" -type f -print -quit)" ] || return 0
  tar -xJf "$saved/$t.tar.xz" -C "$corpus/$t"
  echo "$t: corpus from $saved/$t.tar.xz ($(find "$corpus/$t" -type f | wc -l) files)"
}

# The corpus merged down (libFuzzer's -merge=1 keeps the inputs that add
# coverage) and archived with fixed names, times and owners.
save_corpus() {
  local t=$1 merged
  merged=$(mktemp -d)
  if ! (cd "$merged" && "$build/fuzz_$t" -merge=1 "$merged" "$corpus/$t" >/dev/null 2>&1); then
    echo "$t: merging the corpus failed; archive not written" >&2
    rm -rf "$merged"
    return 1
  fi
  mkdir -p "$saved"
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$merged" -cJf "$saved/$t.tar.xz.new" .
  mv "$saved/$t.tar.xz.new" "$saved/$t.tar.xz"
  echo "$t: corpus saved to $saved/$t.tar.xz ($(find "$merged" -type f | wc -l) files)"
  rm -rf "$merged"
}
status=0
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t" "$corpus/faults/$t"
  unpack_saved "$t"
  maxlen=4096
  [ "$t" = network_parser ] && maxlen=900000
  log=$corpus/faults/$t/last-run.log
  start=$(date +%s%N)
  result=ok
  code=0
  (cd "$corpus/faults/$t" && "$build/fuzz_$t" "$corpus/$t" "$build/seeds/$t" -runs="$runs" -max_len=$maxlen \
     -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 -interrupt_exit_code=$INTERRUPTED \
     -artifact_prefix="$corpus/faults/$t/" 2>"$log") || code=$?
  # A target stopped by Ctrl-C (or SIGINT) ends the run with what it did so far.
  if [ "$code" = "$INTERRUPTED" ]; then
    result=interrupted
  elif [ "$code" != 0 ]; then
    result=fault
  fi
  seconds=$((($(date +%s%N) - start) / 1000000000))
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  size=$(find "$corpus/$t" -type f | wc -l)
  if [ "$result" = fault ]; then
    status=1
    artifacts=$(grep -o "Test unit written to [^ ]*" "$log" | sed 's/Test unit written to //' | tr '\n' ' ' || true)
    printf '%-15s FAULT after %s inputs, %d s: %s(log %s)\n' "$t" "${inputs:-?}" "$seconds" "$artifacts" "$log"
    grep -m 3 -E "ERROR|SUMMARY|runtime error" "$log" | sed 's/^/    /' || true
  elif [ "$result" = interrupted ]; then
    printf '%-15s interrupted after %s inputs in %d s, corpus %d files\n' "$t" "${inputs:-?}" "$seconds" "$size"
    [ "$save" = 0 ] || save_corpus "$t" || true
    exit 130
  else
    printf '%-15s %s inputs in %d s, corpus %d files\n' "$t" "${inputs:-?}" "$seconds" "$size"
    [ "$save" = 0 ] || save_corpus "$t" || status=1
  fi
done
exit $status
