#!/usr/bin/env bash
# Self-play data searched again by a newer network: every chunk a source
# folder's MANIFEST lists is re-scored by tevo-datagen --rescore into a file
# of the same name in DEST (same games, same moves and results, the new
# search's scores), compressed with xz -9 and listed in DEST's MANIFEST once
# it is whole. Running the same command again goes on where it stopped: a
# chunk cut short by a killed run is continued (--append).
#
#   tools/datagen/rescore.sh SOURCE DEST [tevo-datagen options...]
#
# Example: tools/datagen/rescore.sh data/hce data/rescored/gen17/hce --net networks/gen17/gen17.net --nodes 5000
# DATAGEN and DATATOOL name other builds of tevo-datagen and tevo-data.
# The options must be the same on every run into DEST. With COMMIT=1 each
# finished chunk is committed to git at once.
#
# DEST's MANIFEST has the source's columns, with the re-scoring network
# and nodes as evaluator, nodes and network_sha256, the source's seed and
# game range, and the source chunk's uncompressed sha256 as
# source_sha256_uncompressed. DEST must not be a folder directly under
# data/: the generations driver trains on those (data/hce, data/genN) and
# would take the same games twice.
set -euo pipefail
if [ $# -lt 2 ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
source_dir=$1 dir=$2
shift 2
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/datagen/manifest.sh"
manifest_tools "$here" || exit 1
[ -f "$source_dir/MANIFEST" ] || { echo "rescore.sh: $source_dir has no MANIFEST" >&2; exit 1; }

manifest_settings "$here" "$@"

# The source's rows, by its header's names.
IFS=$'\t' read -r -a source_header < <(head -n 1 "$source_dir/MANIFEST" | sed 's/^# *//')
source_value() {  # source_value LINE COLUMN
  local -a fields
  IFS=$'\t' read -r -a fields <<< "$1"
  local i
  for ((i = 0; i < ${#source_header[@]}; i++)); do
    [ "${source_header[$i]}" = "$2" ] && { printf '%s' "${fields[$i]}"; return 0; }
  done
  echo "rescore.sh: $source_dir/MANIFEST has no column $2" >&2
  return 1
}

columns=(file commit evaluator nodes seed first_game last_game games positions sha256_uncompressed network_sha256
         source_sha256_uncompressed)
if [ "$(cd "$(dirname "$dir")" 2>/dev/null && pwd)" = "$here/data" ]; then
  echo "rescore.sh: $dir is a folder the generations train on; take one below data/rescored/" >&2
  exit 1
fi
mkdir -p "$dir"
manifest_open "$dir/MANIFEST" "${columns[@]}" || exit 1
rm -f "$dir"/*.tmp
# An .xz that no line lists (a kill between the two renames) is made again.
for xz_file in "$dir"/*.bin.xz; do
  [ -e "$xz_file" ] || continue
  manifest_listed "$(basename "$xz_file")" || rm -f "$xz_file"
done

while IFS= read -r line; do
  name=$(source_value "$line" file)
  name=${name%.xz}
  if [ -f "$dir/$name.xz" ]; then
    rm -f "$dir/$name"
    continue
  fi
  source_file=$source_dir/$name.xz
  [ -f "$source_file" ] || source_file=$source_dir/$name
  # The source must hold what its line says: a damaged chunk is not
  # carried into the new folder under the old chunk's name.
  if [ "$(xz -dcf "$source_file" | sha256sum | cut -d' ' -f1)" != "$(source_value "$line" sha256_uncompressed)" ]; then
    echo "rescore.sh: $source_file does not hold what $source_dir/MANIFEST lists (its sha256 differs)" >&2
    exit 1
  fi
  "$datagen" --out "$dir/$name" --append --rescore "$source_file" "$@" < /dev/null
  read -r games positions < <("$datatool" stats "$dir/$name" | awk '/^games/ {g = $2} /^positions/ {p = $2} END {print g, p}')
  if [ "$games" != "$(source_value "$line" games)" ] || [ "$positions" != "$(source_value "$line" positions)" ]; then
    echo "rescore.sh: $dir/$name holds $games games, $positions positions; $source_dir/MANIFEST lists" \
         "$(source_value "$line" games) and $(source_value "$line" positions)" >&2
    exit 1
  fi
  sha=$(sha256sum "$dir/$name" | cut -d' ' -f1)
  xz -9 -T1 -c "$dir/$name" > "$dir/$name.xz.tmp"
  declare -A row=([file]=$name.xz [commit]=$commit [evaluator]=$evaluator [nodes]=$nodes
                  [seed]=$(source_value "$line" seed) [first_game]=$(source_value "$line" first_game)
                  [last_game]=$(source_value "$line" last_game) [games]=$games [positions]=$positions
                  [sha256_uncompressed]=$sha [network_sha256]=$network_sha
                  [source_sha256_uncompressed]=$(source_value "$line" sha256_uncompressed))
  manifest_publish "$dir/$name.xz.tmp" "$dir/$name.xz" row
  rm -f "$dir/$name"
  echo "rescore.sh: $name.xz: $games games, $positions positions" >&2
  if [ "${COMMIT:-0}" = 1 ]; then
    { git -C "$here" add "$dir/$name.xz" "$manifest" &&
      git -C "$here" commit -q -m "Re-scored data: $dir/$name.xz ($games games, $positions positions, $evaluator, $nodes nodes)" -- "$dir/$name.xz" "$manifest"; } ||
      echo "rescore.sh: committing $name.xz failed; commit it by hand" >&2
  fi
done < <(tail -n +2 "$source_dir/MANIFEST")
