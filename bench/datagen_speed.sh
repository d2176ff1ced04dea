#!/usr/bin/env bash
# Self-play speed and record size: plays the same games with the
# hand-crafted evaluation and with the built-in network, on 2 threads at
# 5000 nodes a move, and prints positions a second and bytes a position,
# raw and xz -9. Needs the machine to itself for the speeds to mean much.
#
#   bench/datagen_speed.sh [GAMES] [NODES]     (default 40 games, 5000 nodes)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
datagen=${DATAGEN:-$here/build/tools/tevo-datagen}
[ -x "$datagen" ] || { echo "run 'make tools' first" >&2; exit 1; }
games=${1:-40} nodes=${2:-5000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-10s %8s %10s %10s %12s %12s\n' evaluator games positions "pos/s" "bytes/pos" "xz bytes/pos"
for evaluator in hce builtin; do
  out=$work/$evaluator.bin
  flags=(--out "$out" --games "$games" --nodes "$nodes" --threads 2 --seed 7 --report 3600)
  [ "$evaluator" = hce ] && flags+=(--eval hce)
  start=$(date +%s.%N)
  "$datagen" "${flags[@]}" 2> "$work/$evaluator.log"
  end=$(date +%s.%N)
  positions=$(grep -o 'done: [0-9]* games, [0-9]* positions' "$work/$evaluator.log" | awk '{print $4}')
  raw=$(stat -c %s "$out")
  xz -9 -k "$out"
  packed=$(stat -c %s "$out.xz")
  awk -v e="$evaluator" -v g="$games" -v p="$positions" -v s="$start" -v t="$end" -v r="$raw" -v x="$packed" \
    'BEGIN { printf "%-10s %8d %10d %10.0f %12.2f %12.2f\n", e, g, p, p / (t - s), r / p, x / p }'
done
