#!/usr/bin/env bash
# Nodes a second of two builds of the engine, measured side by side: each
# round runs `OLD bench DEPTH` and `NEW bench DEPTH` at the same time, one on
# each of the first two cores, swapping cores every round, and times each by
# its own CPU time (perf stat task-clock), so that other work on a shared
# machine and a faster or slower core weigh on both alike. Prints per round
# both rates and NEW/OLD, then the medians and the geometric mean of the
# ratios. With STOCKFISH set to a Stockfish binary, each round also runs
# `$STOCKFISH bench 16 1 DEPTH` (one thread) and prints its nodes a second.
#
# With DEPTH "games", each round instead feeds both engines the fifteen game
# positions of bench/same_trees.sh through UCI, `go nodes 1000000` each with
# a 16 MiB table (15 million nodes in all); HASH=MIB sets another table size
# (HASH=256 is the table of a game).
#
#   [HASH=MIB] bench/speed_compare.sh OLD NEW [DEPTH] [ROUNDS]   (default depth 15, 6 rounds)
set -euo pipefail
old=$1 new=$2 depth=${3:-15} rounds=${4:-6}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$depth" = games ]; then
  eval "$(sed -n '/^positions=(/,/^)/p' "$here/same_trees.sh")"
  {
    echo "uci"
    echo "setoption name Hash value ${HASH:-16}"
    for fen in "${positions[@]}"; do
      echo "ucinewgame"; echo "position fen $fen"; echo "go nodes 1000000"
    done
    echo "ucinewgame"   # waits for the last search
    echo "quit"
  } > "$work/games.in"
  nodes=$(( ${#positions[@]} * 1000000 ))
  run() { "$@" < "$work/games.in"; }
  [ -z "${STOCKFISH:-}" ] || { echo "STOCKFISH needs a bench depth" >&2; exit 1; }
else
  nodes=$("$old" bench "$depth" 2>&1 | tail -1 | awk '{print $1}')
  [ "$("$new" bench "$depth" 2>&1 | tail -1 | awk '{print $1}')" = "$nodes" ] || { echo "node counts differ" >&2; exit 1; }
  run() { "$@" bench "$depth"; }
fi

cpu_ms() { awk -F, '/task-clock/ {print $1}' "$1"; }
printf '%8s %10s %10s %7s %10s\n' round "old kn/s" "new kn/s" ratio "sf kn/s"
for r in $(seq "$rounds"); do
  core_old=$(( r % 2 )) core_new=$(( (r + 1) % 2 ))
  run perf stat -x, -e task-clock -o "$work/old" taskset -c $core_old "$old" > /dev/null 2>&1 &
  run perf stat -x, -e task-clock -o "$work/new" taskset -c $core_new "$new" > /dev/null 2>&1
  wait
  sf=-
  if [ -n "${STOCKFISH:-}" ]; then
    sf=$(taskset -c $core_new "$STOCKFISH" bench 16 1 "$depth" 2>&1 | awk '/Nodes\/second/ {printf "%d", $3 / 1000}')
  fi
  awk -v r=$r -v n=$nodes -v o="$(cpu_ms "$work/old")" -v w="$(cpu_ms "$work/new")" -v sf=$sf \
    'BEGIN { printf "%8d %10d %10d %7.3f %10s\n", r, n / o, n / w, o / w, sf }'
done | tee "$work/rounds"
awk '{ o[NR] = $2; w[NR] = $3; q[NR] = $4; s[NR] = $5; lr += log($4) }
  function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                     return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END { printf "%8s %10d %10d %7.3f %10s   (medians; geometric mean of the ratios %.3f)\n", "median", median(o, NR), median(w, NR), median(q, NR),
               s[1] == "-" ? "-" : median(s, NR), exp(lr / NR) }' "$work/rounds"
