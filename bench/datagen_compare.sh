#!/usr/bin/env bash
# Self-play positions a second of two builds of tevo-datagen, on the same
# command: each round runs OLD, then NEW (NEW first in even rounds), and
# checks that both wrote the same bytes. Each run is timed by its own CPU
# time (perf stat task-clock, all threads), so other work on a shared machine
# weighs less on the figures; the rate is positions per CPU second times the
# thread count, i.e. what the command would make on that many idle cores.
# Prints per round both rates and NEW/OLD, then the medians and the
# geometric mean of the ratios.
#
#   bench/datagen_compare.sh OLD NEW [ROUNDS] [tevo-datagen options...]
#
# Default options: --games 60 --nodes 5000 --threads 2 --seed 9 with the
# built-in network of generation 4 (networks/gen4/gen4.net).
set -euo pipefail
old=$1 new=$2 rounds=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
here=$(cd "$(dirname "$0")/.." && pwd)
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(--games 60 --nodes 5000 --threads 2 --seed 9 --net "$here/networks/gen4/gen4.net")
threads=2
for ((i = 0; i < ${#options[@]}; i++)); do [ "${options[$i]}" = --threads ] && threads=${options[$((i + 1))]}; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints positions per CPU second x threads; leaves the games in $work/$1.bin.
run() {
  local name=$1 binary=$2
  rm -f "$work/$name.bin"
  perf stat -x, -e task-clock -o "$work/$name.stat" "$binary" --out "$work/$name.bin" --report 3600 "${options[@]}" \
    > "$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; exit 1; }
  local positions ms
  positions=$(grep -o '^done: [0-9]* games, [0-9]* positions' "$work/$name.log" | awk '{print $4}')
  ms=$(awk -F, '/task-clock/ {print $1}' "$work/$name.stat")
  awk -v p="$positions" -v ms="$ms" -v t="$threads" 'BEGIN { printf "%d", p / (ms / 1000) * t }'
}

printf '%8s %10s %10s %7s\n' round "old pos/s" "new pos/s" ratio
for r in $(seq "$rounds"); do
  if (( r % 2 )); then o=$(run old "$old"); n=$(run new "$new"); else n=$(run new "$new"); o=$(run old "$old"); fi
  cmp -s "$work/old.bin" "$work/new.bin" || { echo "round $r: the two builds wrote different games" >&2; exit 1; }
  awk -v r="$r" -v o="$o" -v n="$n" 'BEGIN { printf "%8d %10d %10d %7.3f\n", r, o, n, n / o }'
done | tee "$work/rounds"
awk '{ o[NR] = $2; w[NR] = $3; q[NR] = $4; lr += log($4) }
  function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                     return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END { printf "%8s %10d %10d %7.3f   (medians; geometric mean of the ratios %.3f; same games in every round)\n",
               "median", median(o, NR), median(w, NR), median(q, NR), exp(lr / NR) }' "$work/rounds"
