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
# With SCHEDULER=ADDRESS the chunks are played by the workers of that Dask
# scheduler (tools/cluster/worker.sh), the same files as here; options of the
# cluster client: --task-timeout SECONDS (a chunk's time limit on a worker),
# --progress SECONDS, --scheduler-wait SECONDS, --retries N (see
# tools/cluster/chunks_client.py --help).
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
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
dir=$1 chunks=$2 per_chunk=$3
shift 3
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/datagen/manifest.sh"
manifest_tools "$here" || exit 1
if [ -n "${SCHEDULER:-}" ]; then
  python=${CLUSTER_PYTHON:-/usr/bin/python3}
  [ -x "$python" ] && "$python" -c 'import distributed' 2>/dev/null ||
    { echo "chunks.sh: SCHEDULER needs Dask for $python: apt-get install python3-distributed" >&2; exit 1; }
fi

# The cluster client's own options, taken out of the tevo-datagen options.
cluster_options=() datagen_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --task-timeout | --progress | --scheduler-wait | --retries)
      [ $# -ge 2 ] || { echo "chunks.sh: $1 needs a value" >&2; exit 2; }
      cluster_options+=("$1" "$2")
      shift 2 ;;
    *) datagen_options+=("$1"); shift ;;
  esac
done
set -- ${datagen_options[@]+"${datagen_options[@]}"}

manifest_settings "$here" "$@"

columns=(file commit evaluator nodes seed first_game last_game games positions sha256_uncompressed network_sha256)
mkdir -p "$dir"
manifest_open "$dir/MANIFEST" "${columns[@]}" || exit 1

# What a kill leaves: temporary files, and an .xz without its line.
rm -f "$dir"/*.tmp
for xz_file in "$dir"/*.bin.xz; do
  [ -e "$xz_file" ] || continue
  name=$(basename "$xz_file")
  manifest_listed "$name" && continue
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
  manifest_publish "" "" row
done

# Compresses the whole chunk DIR/NAME (game FIRST on), lists it, removes the
# uncompressed file and, with COMMIT=1, commits the .xz and the MANIFEST.
publish_chunk() {
  local first=$1 name=$2 positions sha
  positions=$("$datatool" stats "$dir/$name" | awk '/^positions/ {print $2}')
  sha=$(sha256sum "$dir/$name" | cut -d' ' -f1)
  xz -9 -T1 -c "$dir/$name" > "$dir/$name.xz.tmp"
  declare -A row=([file]=$name.xz [commit]=$commit [evaluator]=$evaluator [nodes]=$nodes [seed]=$seed
                  [first_game]=$first [last_game]=$((first + per_chunk - 1)) [games]=$per_chunk
                  [positions]=$positions [sha256_uncompressed]=$sha [network_sha256]=$network_sha)
  manifest_publish "$dir/$name.xz.tmp" "$dir/$name.xz" row
  rm -f "$dir/$name"
  echo "chunks.sh: $name.xz: $per_chunk games, $positions positions" >&2
  if [ "${COMMIT:-0}" = 1 ]; then
    # A failed commit (another commit holding the index) is retried by hand.
    { git -C "$here" add "$dir/$name.xz" "$manifest" &&
      git -C "$here" commit -q -m "Self-play data: $name.xz ($per_chunk games, $positions positions, $evaluator, $nodes nodes)" -- "$dir/$name.xz" "$manifest"; } ||
      echo "chunks.sh: committing $name.xz failed; commit it by hand" >&2
  fi
}

chunk_name() { printf '%s-%07d.bin' "$(basename "$dir")" "$1"; }

# The chunks still to make, by their first game.
todo=()
for ((c = 0; c < chunks; c++)); do
  first=$((c * per_chunk))
  name=$(chunk_name "$first")
  if [ -f "$dir/$name.xz" ]; then
    rm -f "$dir/$name"  # the file of a chunk that was compressed and listed
    continue
  fi
  todo+=("$first")
done

if [ -z "${SCHEDULER:-}" ]; then
  for first in ${todo[@]+"${todo[@]}"}; do
    name=$(chunk_name "$first")
    "$datagen" --out "$dir/$name" --append --first-game "$first" --games "$per_chunk" "$@"
    publish_chunk "$first" "$name"
  done
  exit 0
fi

# Through the cluster: the client hands each chunk to a worker, checks what
# comes back and writes it whole as DIR/NAME, naming it on its output; each
# is published here as it arrives, in the order the chunks finish. A whole
# chunk file a stopped run left behind is published without playing it again.
remote=()
for first in ${todo[@]+"${todo[@]}"}; do
  name=$(chunk_name "$first")
  if [ -f "$dir/$name" ] && [ "$("$datatool" check "$dir/$name" 2>/dev/null)" = "ok: $per_chunk games, $(
      "$datatool" stats "$dir/$name" | awk '/^positions/ {print $2}') positions" ]; then
    publish_chunk "$first" "$name"
  else
    remote+=("$first")
  fi
done
[ ${#remote[@]} -eq 0 ] && exit 0
firsts=$(IFS=,; echo "${remote[*]}")
while read -r first name; do
  publish_chunk "$first" "$name"
done < <("$python" "$here/tools/cluster/chunks_client.py" --scheduler "$SCHEDULER" --dir "$dir" \
           --games-per-chunk "$per_chunk" --firsts "$firsts" --datatool "$datatool" \
           ${cluster_options[@]+"${cluster_options[@]}"} -- "$@")
wait $! || exit $?
echo "chunks.sh: $dir: all $chunks chunks listed in its MANIFEST" >&2
