#!/usr/bin/env bash
# Stops the self-play generator and the trainer at random moments, the way a
# reboot, an out-of-memory kill or a Ctrl-C does, and checks what they leave.
#
#   bash tools/reliability/interrupt.sh [--stops N] [--games N] [--nodes N]
#        [--epochs N] [--threads N] [--seed N] [--work DIR]
#
# Generator: an uninterrupted run of --games games (40) at --nodes (500) is
# the reference. A second run of the same games is stopped --stops times (20)
# by SIGTERM and SIGKILL in turn, each after a random delay, and started
# again with --append; after every stop `tevo-data check` must accept the
# file (whole games only). The last start runs to the end, and the file must
# then equal the reference byte for byte.
# Trainer: `tevo-train train` on the reference games (a checkpoint each
# epoch) is stopped the same way and resumed (--resume); after every stop
# each checkpoint in the run folder must load (`tevo-train eval CKPT
# startpos`). The last start runs to the end; its best checkpoint must load
# and export to an image that `tevo-train info` reads.
#
# DATAGEN, DATATOOL and TEVO_TRAIN name the programs (default: build/tools/).
# Prints one line per stop and a summary; exit status 1 on any failure.
# --work keeps the files in DIR (default: a temporary folder, removed).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
root=$PWD
datagen=${DATAGEN:-$root/build/tools/tevo-datagen}
datatool=${DATATOOL:-$root/build/tools/tevo-data}
trainer=${TEVO_TRAIN:-$root/build/tools/tevo-train}

stops=20 games=40 nodes=500 epochs=300 threads=1 seed=1 work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --stops) stops=$2 ;;
    --games) games=$2 ;;
    --nodes) nodes=$2 ;;
    --epochs) epochs=$2 ;;
    --threads) threads=$2 ;;
    --seed) seed=$2 ;;
    --work) work=$2 ;;
    *) echo "usage: interrupt.sh [--stops N] [--games N] [--nodes N] [--epochs N] [--threads N] [--seed N] [--work DIR]" >&2
       exit 2 ;;
  esac
  shift 2
done
for tool in "$datagen" "$datatool" "$trainer"; do
  [ -x "$tool" ] || { echo "interrupt.sh: no program $tool (build it, or set DATAGEN, DATATOOL, TEVO_TRAIN)" >&2; exit 2; }
done
if [ -n "$work" ]; then
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
RANDOM=$seed
failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

now_ms() { date +%s%3N; }

# Starts "$@" in the background with its output in $work/log, stops it with
# signal $1 after $2 ms and waits for it. Sets $ended to "signal" when the
# signal reached the program, "hung" when it did not end within 30 s of it
# (it is then killed), else "itself" (it ended first), and $status.
pid=""
run_and_stop() {
  local signal=$1 delay_ms=$2
  shift 2
  "$@" >>"$work/log" 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  ended=itself
  # (bash's note about each killed job is kept off the report)
  {
    if kill -0 "$pid"; then
      kill -s "$signal" "$pid" && ended=signal
      # A program stopped by SIGTERM must end of itself, promptly.
      local waited=0
      while kill -0 "$pid" && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
      if kill -0 "$pid"; then
        ended=hung
        kill -s KILL "$pid"
      fi
    fi
    status=0
    wait "$pid" || status=$?
  } 2>/dev/null
  [ "$ended" = hung ] && fail "$1 still ran 30 s after SIG$signal"
  pid=""
}
trap '[ -n "$pid" ] && kill -s KILL "$pid" 2>/dev/null; exit 130' INT TERM

signal_of() { if [ $(($1 % 2)) = 1 ]; then echo TERM; else echo KILL; fi; }

# -- The generator -----------------------------------------------------------
gen=(--games "$games" --nodes "$nodes" --threads "$threads" --seed "$seed" --report 3600)
echo "== generator: $games games at $nodes nodes, $stops stops"
start=$(now_ms)
if ! "$datagen" --out "$work/reference.bin" "${gen[@]}" >"$work/log" 2>&1; then
  echo "interrupt.sh: the uninterrupted generator run failed: $(tail -n 1 "$work/log")" >&2
  exit 1
fi
reference_ms=$(($(now_ms) - start))
# Delays spread so that the stops come before the run is done: besides the
# start-up, half of the uninterrupted run's time in all on average.
longest=$((reference_ms / stops > 100 ? reference_ms / stops : 100))
gen_signalled=0 gen_checked=0 gen_games=""
rm -f "$work/games.bin"
for i in $(seq 1 "$stops"); do
  signal=$(signal_of "$i")
  delay=$((100 + RANDOM % longest))
  run_and_stop "$signal" "$delay" "$datagen" --out "$work/games.bin" --append "${gen[@]}"
  [ "$ended" != itself ] && gen_signalled=$((gen_signalled + 1))
  if [ "$ended" = itself ] && [ "$status" != 0 ]; then
    fail "generator start $i ended with status $status before its signal: $(tail -n 1 "$work/log")"
  fi
  if [ -e "$work/games.bin" ]; then
    if check=$("$datatool" check "$work/games.bin" 2>&1); then
      gen_checked=$((gen_checked + 1))
      count=$(echo "$check" | sed -n 's/^ok: \([0-9]*\) games.*/\1/p' | tail -n 1)
    else
      fail "generator stop $i (SIG$signal after $delay ms): tevo-data check: $(echo "$check" | tail -n 1)"
      count="?"
    fi
  else
    gen_checked=$((gen_checked + 1))  # stopped before it made the file: nothing to check
    count=0
  fi
  gen_games="$gen_games $count"
  echo "stop $i: SIG$signal after $delay ms ($ended, status $status): $count whole games"
done
if "$datagen" --out "$work/games.bin" --append "${gen[@]}" >>"$work/log" 2>&1; then
  if cmp -s "$work/reference.bin" "$work/games.bin"; then
    gen_equal=yes
  else
    gen_equal=no
    fail "the resumed generator's file differs from the uninterrupted run's ($(cmp "$work/reference.bin" "$work/games.bin" 2>&1 | head -n 1))"
  fi
else
  gen_equal=no
  fail "the last generator start failed: $(tail -n 1 "$work/log")"
fi

# -- The trainer ---------------------------------------------------------------
echo "== trainer: $epochs epochs on the reference games, $stops stops"
train=(train --data "$work/reference.bin" --out "$work/run" --epochs "$epochs" --batch 256 --threads "$threads"
       --seed "$seed" --val-fraction 0.2 --report 3600)
rm -rf "$work/run"
train_finished=0 train_signalled=0 loaded=0 load_failed=0 train_epochs=""
# Starts the run afresh, or resumes it once it has a checkpoint.
train_args() {
  if [ -e "$work/run/latest.ckpt" ]; then echo --resume; fi
}
for i in $(seq 1 "$stops"); do
  signal=$(signal_of "$i")
  delay=$((100 + RANDOM % 1000))
  # shellcheck disable=SC2046
  run_and_stop "$signal" "$delay" "$trainer" "${train[@]}" $(train_args)
  [ "$ended" != itself ] && train_signalled=$((train_signalled + 1))
  if [ "$ended" = itself ] && [ "$status" != 0 ]; then
    fail "trainer start $i ended with status $status before its signal: $(tail -n 1 "$work/log")"
  fi
  [ "$ended" = itself ] && [ "$status" = 0 ] && train_finished=1
  bad=""
  for ckpt in "$work"/run/*.ckpt; do
    [ -e "$ckpt" ] || continue
    if "$trainer" eval "$ckpt" startpos >/dev/null 2>>"$work/log"; then
      loaded=$((loaded + 1))
    else
      load_failed=$((load_failed + 1))
      bad="$bad $(basename "$ckpt")"
    fi
  done
  [ -n "$bad" ] && fail "trainer stop $i (SIG$signal after $delay ms): checkpoints that do not load:$bad"
  done_epochs=0
  [ -e "$work/run/loss.csv" ] && done_epochs=$(tail -n 1 "$work/run/loss.csv" | cut -d , -f 1 | sed 's/^epoch$/0/; s/\.0*$//')
  train_epochs="$train_epochs $done_epochs"
  echo "stop $i: SIG$signal after $delay ms ($ended, status $status): $done_epochs epochs, checkpoints:$(for c in "$work"/run/*.ckpt; do [ -e "$c" ] && printf ' %s' "${c##*/}"; done)"
done
# The last start runs to the end (unless a start already got there).
# shellcheck disable=SC2046
if { [ "$train_finished" = 1 ] || "$trainer" "${train[@]}" $(train_args) >>"$work/log" 2>&1; } &&
  "$trainer" eval "$work/run/best.ckpt" startpos >/dev/null 2>>"$work/log" &&
  "$trainer" export "$work/run/best.ckpt" --out "$work/run/best.net" >>"$work/log" 2>&1 &&
  "$trainer" info "$work/run/best.net" >>"$work/log" 2>&1; then
  train_final=yes
else
  train_final=no
  fail "the resumed trainer did not finish, or its best checkpoint did not load and export: $(tail -n 1 "$work/log")"
fi

echo "== summary"
echo "generator: $gen_signalled of $stops starts stopped by a signal (SIGTERM and SIGKILL in turn), tevo-data check accepted the file $gen_checked times; whole games after each stop:$gen_games; resumed to $games games: equal to the uninterrupted run: $gen_equal"
echo "trainer: $train_signalled of $stops starts stopped by a signal, checkpoints loaded $loaded, not loaded $load_failed; epochs after each stop:$train_epochs; resumed to the end and exported: $train_final"
if [ "$failures" != 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "every stop left whole games and loadable checkpoints"
