# The MANIFEST of a data folder, for the scripts that write chunks into it
# (sourced by chunks.sh and rescore.sh). A MANIFEST lists one whole chunk a
# line, tab separated; its first line names the columns after "# ", and
# readers go by those names.
#
#   manifest_tools ROOT            set datagen and datatool (DATAGEN and
#                                  DATATOOL, else ROOT's build/tools/) and
#                                  fail when they or xz are missing
#   manifest_settings ROOT OPTION...
#                                  the settings a line records, read back
#                                  from tevo-datagen's options: seed, nodes,
#                                  evaluator, network_sha256 (of --net, of
#                                  ROOT's built-in image, or "hce"), and the
#                                  commit of ROOT
#   manifest_open FILE COLUMN...   create FILE with these columns when it is
#                                  missing; read its header into `header`;
#                                  fail when it lacks one of the columns
#   manifest_listed NAME           whether a line lists the file NAME
#   manifest_publish XZ_TMP XZ ROW add the line of associative array ROW
#                                  (values by column name) after renaming
#                                  XZ_TMP to XZ ("" "" adds the line alone),
#                                  before the first line of a later first game
#
# A chunk's .xz and its line appear together or not at all: the line goes
# into a temporary copy of the MANIFEST that is renamed over it after the
# .xz is renamed into place, so a kill leaves at most an .xz without a line.

manifest_tools() {
  local tool me
  me=$(basename "$0")
  datagen=${DATAGEN:-$1/build/tools/tevo-datagen}
  datatool=${DATATOOL:-$1/build/tools/tevo-data}
  for tool in "$datagen" "$datatool"; do
    [ -x "$tool" ] || { echo "$me: $tool is missing: run 'make tools' first" >&2; return 1; }
  done
  command -v xz >/dev/null || { echo "$me: xz is missing: apt-get install xz-utils" >&2; return 1; }
}

manifest_settings() {
  local root=$1 network i
  shift
  local -a args=("$@")
  seed=1 nodes=5000 evaluator=builtin network=$root/src/dist/tevo.net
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
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
}

manifest_open() {
  manifest=$1
  shift
  local c i
  # Written aside and renamed, so that a kill never leaves a MANIFEST without its header.
  [ -f "$manifest" ] || { IFS=$'\t'; printf '# %s\n' "$*" > "$manifest.tmp"; unset IFS; mv "$manifest.tmp" "$manifest"; }
  IFS=$'\t' read -r -a header < <(head -n 1 "$manifest" | sed 's/^# *//')
  for c in "$@"; do
    case " ${header[*]} " in *" $c "*) ;; *)
      echo "$(basename "$0"): $manifest has no column $c (its header: ${header[*]}): add it first" >&2
      return 1 ;;
    esac
  done
  manifest_file_column=0 manifest_first_column=0
  for ((i = 0; i < ${#header[@]}; i++)); do
    [ "${header[$i]}" = file ] && manifest_file_column=$((i + 1))
    [ "${header[$i]}" = first_game ] && manifest_first_column=$((i + 1))
  done
  return 0
}

manifest_listed() {
  awk -F'\t' -v column="$manifest_file_column" -v name="$1" \
    'NR > 1 && $column == name { found = 1 } END { exit !found }' "$manifest"
}

manifest_publish() {
  local xz_tmp=$1 xz_final=$2 line="" c
  declare -n values=$3
  for c in "${header[@]}"; do line+=${line:+$'\t'}${values[$c]:-}; done
  # In the order of the first games: where the chunks are made in order, at
  # the end; where a cluster finishes them out of order, where a run on one
  # machine would have put the line.
  awk -F'\t' -v column="$manifest_first_column" -v line="$line" -v first="${values[first_game]:-}" '
    !done && NR > 1 && column && first != "" && $column + 0 > first + 0 { print line; done = 1 }
    { print }
    END { if (!done) print line }' "$manifest" > "$manifest.tmp"
  [ -n "$xz_tmp" ] && mv "$xz_tmp" "$xz_final"
  mv "$manifest.tmp" "$manifest"
}
