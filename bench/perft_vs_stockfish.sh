#!/usr/bin/env bash
# Perft speed side by side with Stockfish (Debian package stockfish):
# `tevo perft 6` and Stockfish's `go perft 6` from the start position, five
# runs each, alternating; prints each run's CPU seconds. Stockfish's own
# start-up (loading its network) is timed separately with a bare `quit`.
set -euo pipefail
tevo=${1:-./tevo}
sf=${STOCKFISH:-/usr/games/stockfish}
[ -x "$sf" ] || { echo "install stockfish: apt-get install stockfish" >&2; exit 1; }
cpu() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.3f", $1 + $2}'; }
for i in 1 2 3 4 5; do
  t=$(cpu "$tevo" perft 6)
  s=$(cpu sh -c "echo 'go perft 6' | $sf")
  q=$(cpu sh -c "echo quit | $sf")
  echo "run $i: tevo ${t}s  stockfish ${s}s (of which start-up ${q}s)"
done
