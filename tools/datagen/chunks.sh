#!/usr/bin/env bash
# Self-play data in chunks that survive a lost machine: each chunk is a
# separate file of a fixed game range of one seed, named by the folder and its
# first game (data/gen3/gen3-0013000.bin.xz), compressed with xz -9 and
# listed in the folder's MANIFEST once it is whole. A chunk cut short by a
# killed run is continued (--append) the next time the script runs, so
# running the same command again simply goes on where it stopped.
#
#   tools/datagen/chunks.sh DIR CHUNKS GAMES_PER_CHUNK [tevo-datagen options...]
#
# Example: tools/datagen/chunks.sh data/hce 20 1000 --eval hce --nodes 5000 --seed 1
# DATAGEN and DATATOOL name other builds of tevo-datagen and tevo-data.
# The options must name --seed and must be the same on every run into DIR.
# With COMMIT=1 each finished chunk is committed to git at once.
#
# A chunk's .xz and its MANIFEST line appear together or not at all: both are
# written under temporary names and renamed into place, the .xz first. The
# one leftover a kill can cause, an .xz that no line lists, is settled at the
# next start: compressed again from its file when that is still there,
# else its line is computed from the .xz. MANIFEST's first line names the
# columns (tab separated, after "# "); readers go by those names. The
# network_sha256 column holds the sha256 of the image that played (--net), of
# the built-in one (src/dist/tevo.net), or "hce" for --eval hce.
set -euo pipefail
if [ $# -lt 3 ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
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
seed=1 nodes=5000 evaluator=builtin network=$here/src/dist/tevo.net
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    --seed) seed=${args[$((i + 1))]} ;;
    --nodes) nodes=${args[$((i + 1))]} ;;
    --eval) evaluator=${args[$((i + 1))]} network= ;;
    --net) evaluator=$(basename "${args[$((i + 1))]}") network=${args[$((i + 1))]} ;;
  esac
done
if [ -n "$network" ]; then
  network_sha=$(sha256sum "$network" | cut -d' ' -f1)
else
  network_sha=$evaluator
fi
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)

columns=(file commit evaluator nodes seed first_game last_game games positions sha256_uncompressed network_sha256)
mkdir -p "$dir"
manifest=$dir/MANIFEST
[ -f "$manifest" ] || { IFS=$'\t'; printf '# %s\n' "${columns[*]}" > "$manifest"; unset IFS; }
# The manifest's own column order, from its header.
IFS=$'\t' read -r -a header < <(head -n 1 "$manifest" | sed 's/^# *//')
for c in "${columns[@]}"; do
  case " ${header[*]} " in *" $c "*) ;; *)
    echo "chunks.sh: $manifest has no column $c (its header: ${header[*]}): add it first" >&2; exit 1 ;;
  esac
done
file_column=0
for ((i = 0; i < ${#header[@]}; i++)); do [ "${header[$i]}" = file ] && file_column=$((i + 1)); done

listed() { awk -F'\t' -v column="$file_column" -v name="$1" 'NR > 1 && $column == name { found = 1 } END { exit !found }' "$manifest"; }

# Appends a chunk's line (values by column name) through a temporary copy of
# the manifest renamed over it, after renaming the chunk's .xz into place.
publish() {
  local xz_tmp=$1 xz_final=$2 line="" c
  declare -n values=$3
  for c in "${header[@]}"; do line+=${line:+$'\t'}${values[$c]:-}; done
  cp "$manifest" "$manifest.tmp"
  printf '%s\n' "$line" >> "$manifest.tmp"
  [ -n "$xz_tmp" ] && mv "$xz_tmp" "$xz_final"
  mv "$manifest.tmp" "$manifest"
}

# What a kill leaves: temporary files, and an .xz without its line.
rm -f "$dir"/*.tmp
for xz_file in "$dir"/*.bin.xz; do
  [ -e "$xz_file" ] || continue
  name=$(basename "$xz_file")
  listed "$name" && continue
  if [ -f "${xz_file%.xz}" ]; then
    echo "chunks.sh: $name has no MANIFEST line: compressing it again" >&2
    rm -f "$xz_file"
    continue
  fi
  echo "chunks.sh: $name has no MANIFEST line: computing it from the .xz" >&2
  first=${name%.bin.xz}
  first=$((10#${first##*-}))
  games=$("$datatool" stats "$xz_file" | awk '/^games/ {print $2}')
  declare -A row=([file]=$name [commit]=$commit [evaluator]=$evaluator [nodes]=$nodes [seed]=$seed
                  [first_game]=$first [last_game]=$((first + games - 1)) [games]=$games
                  [positions]=$("$datatool" stats "$xz_file" | awk '/^positions/ {print $2}')
                  [sha256_uncompressed]=$(xz -dc "$xz_file" | sha256sum | cut -d' ' -f1) [network_sha256]=$network_sha)
  publish "" "" row
done

for ((c = 0; c < chunks; c++)); do
  first=$((c * per_chunk))
  name=$(printf '%s-%07d.bin' "$(basename "$dir")" "$first")
  if [ -f "$dir/$name.xz" ]; then
    rm -f "$dir/$name"  # the file of a chunk that was compressed and listed
    continue
  fi
  "$datagen" --out "$dir/$name" --append --first-game "$first" --games "$per_chunk" "$@"
  positions=$("$datatool" stats "$dir/$name" | awk '/^positions/ {print $2}')
  sha=$(sha256sum "$dir/$name" | cut -d' ' -f1)
  xz -9 -T1 -c "$dir/$name" > "$dir/$name.xz.tmp"
  declare -A row=([file]=$name.xz [commit]=$commit [evaluator]=$evaluator [nodes]=$nodes [seed]=$seed
                  [first_game]=$first [last_game]=$((first + per_chunk - 1)) [games]=$per_chunk
                  [positions]=$positions [sha256_uncompressed]=$sha [network_sha256]=$network_sha)
  publish "$dir/$name.xz.tmp" "$dir/$name.xz" row
  rm -f "$dir/$name"
  echo "chunks.sh: $name.xz: $per_chunk games, $positions positions" >&2
  if [ "${COMMIT:-0}" = 1 ]; then
    # A failed commit (another commit holding the index) is retried by hand.
    { git -C "$here" add "$dir/$name.xz" "$manifest" &&
      git -C "$here" commit -q -m "Self-play data: $name.xz ($per_chunk games, $positions positions, $evaluator, $nodes nodes)" -- "$dir/$name.xz" "$manifest"; } ||
      echo "chunks.sh: committing $name.xz failed; commit it by hand" >&2
  fi
done
