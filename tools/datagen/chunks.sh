#!/usr/bin/env bash
# Self-play data in chunks that survive a lost machine: each chunk is a
# separate file of a fixed game range of one seed, compressed with xz -9 and
# listed in the folder's MANIFEST once it is whole. A chunk cut short by a
# killed run is continued (--append) the next time the script runs, so
# running the same command again simply goes on where it stopped.
#
#   tools/datagen/chunks.sh DIR CHUNKS GAMES_PER_CHUNK [tevo-datagen options...]
#
# Example: tools/datagen/chunks.sh data/gen0 20 1000 --eval hce --nodes 5000 --seed 1
# DATAGEN and DATATOOL name other builds of tevo-datagen and tevo-data.
# The options must name --seed and must be the same on every run into DIR.
# With COMMIT=1 each finished chunk is committed to git at once.
set -euo pipefail
if [ $# -lt 3 ]; then
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
dir=$1 chunks=$2 per_chunk=$3
shift 3
here=$(cd "$(dirname "$0")/../.." && pwd)
datagen=${DATAGEN:-$here/build/tools/tevo-datagen}
datatool=${DATATOOL:-$here/build/tools/tevo-data}
for tool in "$datagen" "$datatool"; do
  [ -x "$tool" ] || { echo "chunks.sh: $tool is missing: run 'make tools' first" >&2; exit 1; }
done
command -v xz >/dev/null || { echo "chunks.sh: xz is missing: apt-get install xz-utils" >&2; exit 1; }

# The settings the manifest records, read back from the options.
seed=1 nodes=5000 evaluator=builtin
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    --seed) seed=${args[$((i + 1))]} ;;
    --nodes) nodes=${args[$((i + 1))]} ;;
    --eval) evaluator=${args[$((i + 1))]} ;;
    --net) evaluator=$(basename "${args[$((i + 1))]}") ;;
  esac
done
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)

mkdir -p "$dir"
manifest=$dir/MANIFEST
[ -f "$manifest" ] || printf '# file\tcommit\tevaluator\tnodes\tseed\tfirst_game\tlast_game\tgames\tpositions\tsha256_uncompressed\n' > "$manifest"

for ((c = 0; c < chunks; c++)); do
  first=$((c * per_chunk))
  name=$(printf 'games-s%s-%07d.bin' "$seed" "$first")
  [ -f "$dir/$name.xz" ] && continue
  "$datagen" --out "$dir/$name" --append --first-game "$first" --games "$per_chunk" "$@"
  positions=$("$datatool" stats "$dir/$name" | awk '/^positions/ {print $2}')
  sha=$(sha256sum "$dir/$name" | cut -d' ' -f1)
  xz -9 -T1 "$dir/$name"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name.xz" "$commit" "$evaluator" "$nodes" "$seed" \
    "$first" "$((first + per_chunk - 1))" "$per_chunk" "$positions" "$sha" >> "$manifest"
  echo "chunks.sh: $name.xz: $per_chunk games, $positions positions" >&2
  if [ "${COMMIT:-0}" = 1 ]; then
    # A failed commit (another commit holding the index) is retried by hand.
    { git -C "$here" add "$dir/$name.xz" "$manifest" &&
      git -C "$here" commit -q -m "Self-play data: $name.xz ($per_chunk games, $positions positions, $evaluator, $nodes nodes)" -- "$dir/$name.xz" "$manifest"; } ||
      echo "chunks.sh: committing $name.xz failed; commit it by hand" >&2
  fi
done
