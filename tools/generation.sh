#!/usr/bin/env bash
# One generation of Tevo's network: self-play data with the current
# built-in network, training on all the data so far, export, an SPRT of the
# new image (loaded with evalfile) against the built-in network at a fixed
# node count, and, when the new network passes, installing it.
#
#   tools/generation.sh [STEP...]    steps: data train export match install
#                                    strength plot (default: all, in that order)
#
#   strength: STRENGTH_GAMES games of the new image against the hand-crafted
#             testing build at SPRT_NODES (networks/genN/vs-hce.json)
#   plot:     docs/loss.png and docs/strength.png (tools/generations/plot.sh)
#   final:    the matches of the README's strength table for the image
#             (not part of the default loop): against the constructed network
#             and the testing build at SPRT_NODES (200 games) and 8+0.08
#             (100), and at 10+0.1 against GNU Chess, Glaurung, Toga II and
#             Ethereal (100 each; Debian's gnuchess, glaurung, toga2 and
#             ethereal-chess). Each match is committed when it ends
#             (networks/genN/final-*.json) and skipped when run again, so
#             the step spans sessions; FINAL_GAMES scales the game counts
#             (percent, [100]).
#
# Settings, from the environment (defaults in brackets):
#   GEN          generation number [1 + the last row of docs/networks.md]
#   RUNNER       match runner [../shared/match/match.py]
#   OPENINGS     openings for the matches [openings.epd beside the runner]
#   CHUNKS, CHUNK_GAMES   new data: chunks of games [10, 1000]
#   NODES        node limit of the self-play moves [5000]
#   EPOCHS       training epochs [40]
#   LAMBDA       share of the search score in the training target [1.0]
#   TRAIN_ARGS   further tevo-train options [none]
#   INIT         checkpoint the training starts from [none: a random start]
#   SPRT_NODES   node limit of the SPRT games [20000]
#   SPRT_GAMES   most games of the SPRT [6000]
#   SPRT_PART    games of each committed part of the SPRT [100]
#   STRENGTH_GAMES   games against the testing build [200]
#
# Data of generation N's games lives in data/gen(N-1) (data/gen0: the
# hand-crafted evaluation's games); the run, the image and the match of
# generation N in networks/genN. A step that fails stops the loop with a
# message and leaves the built-in network as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fail() { echo "generation.sh: $*" >&2; exit 1; }

last_gen=$(grep -oE '^\| *[0-9]+ *\|' docs/networks.md 2>/dev/null | tr -dc '0-9\n' | tail -n 1 || true)
GEN=${GEN:-$(( ${last_gen:-0} + 1 ))}
RUNNER=${RUNNER:-$root/../shared/match/match.py}
OPENINGS=${OPENINGS:-$(dirname "$RUNNER")/openings.epd}
CHUNKS=${CHUNKS:-10} CHUNK_GAMES=${CHUNK_GAMES:-1000} NODES=${NODES:-5000} EPOCHS=${EPOCHS:-40}
LAMBDA=${LAMBDA:-1.0} TRAIN_ARGS=${TRAIN_ARGS:-}
SPRT_NODES=${SPRT_NODES:-20000} SPRT_GAMES=${SPRT_GAMES:-6000} STRENGTH_GAMES=${STRENGTH_GAMES:-200} FINAL_GAMES=${FINAL_GAMES:-100}
SPRT_PART=${SPRT_PART:-100}
dir=networks/gen$GEN
data=data/gen$((GEN - 1))
net=$root/$dir/gen$GEN.net
mkdir -p "$dir"

step_data() {
  # Generation 1 learns from the hand-crafted evaluation's games; later ones
  # from the games of the network built in now.
  local evaluator=(--eval hce) parent=networks/gen$((GEN - 1))/gen$((GEN - 1)).net
  if [ "$GEN" != 1 ]; then
    [ -f "$parent" ] || fail "no image $parent of the previous generation"
    evaluator=(--net "$parent")
  fi
  COMMIT=1 tools/datagen/chunks.sh "$data" "$CHUNKS" "$CHUNK_GAMES" "${evaluator[@]}" \
    --nodes "$NODES" --seed "$GEN" --threads "$(nproc)" --report 60 || fail "self-play failed"
}

step_train() {
  local files=(data/gen*/*.xz) init=()
  [ -e "${files[0]}" ] || fail "no data under data/"
  [ -n "${INIT:-}" ] && init=(--init "$INIT")
  # shellcheck disable=SC2086 # TRAIN_ARGS is a list of options
  build/tools/tevo-train train --data "${files[@]}" --out "$dir/run" --epochs "$EPOCHS" --lambda "$LAMBDA" \
    "${init[@]}" $TRAIN_ARGS --report 30 || fail "training failed"
}

# The built-in image's header: KELPANN4, hidden 512, 8 output buckets, 1 king
# bucket, output scale 128.
header_ok() {
  [ "$(head -c 8 "$1")" = KELPANN4 ] &&
    [ "$(od -An -tu4 -j8 -N16 "$1" | tr -s ' ' | sed 's/^ //')" = "512 8 1 128" ]
}

step_export() {
  build/tools/tevo-train export "$dir/run/best.ckpt" --out "$net" || fail "export failed"
  header_ok "$net" || fail "$net does not have the built-in image's header"
}

# The SPRT is played in parts of SPRT_PART games, each committed when it
# ends, and decided on the sum of the parts (tools/generations/sprt_sum.py),
# so a match cut short by the end of a session goes on where it stopped:
# run the step again. Part k starts at the opening after the last one used.
step_match() {
  [ -f "$net" ] || fail "no image $net: run the export step"
  make >/dev/null || fail "the engine does not build"
  local parts played result
  while :; do
    parts=("$dir"/sprt-part*.json)
    played=0 result=None
    if [ -e "${parts[0]}" ]; then
      python3 tools/generations/sprt_sum.py "$RUNNER" 0,10 "$dir/sprt.json" "${parts[@]}" || fail "the SPRT parts do not add up"
      read -r played result < <(python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s["games"], s["sprt"]["result"])' "$dir/sprt.json")
    else
      parts=()
    fi
    [ "$result" = None ] || break
    [ "$played" -lt "$SPRT_GAMES" ] || break
    local k name
    k=$(printf '%02d' $(( ${#parts[@]} + 1 )))
    name=$dir/sprt-part$k
    python3 "$RUNNER" --engine-a "$root/tevo" --name-a "gen$GEN" --option-a "evalfile=$net" \
      --engine-b "$root/tevo" --name-b builtin --option Hash=16 --option Threads=1 \
      --nodes "$SPRT_NODES" --games "$SPRT_PART" --openings "$OPENINGS" --seed "$GEN" --opening-offset $((played / 2)) \
      --concurrency "$(nproc)" --pgn "$name.pgn" --json "$name.json.part" || fail "the match failed"
    mv "$name.json.part" "$name.json"
    xz -9 -f "$name.pgn"
    git add "$name.json" "$name.pgn.xz"
    git commit -q -m "Generation $GEN SPRT, part $k" -- "$name.json" "$name.pgn.xz" || fail "committing $name failed"
  done
}

step_install() {
  [ -f "$dir/sprt.json" ] || fail "no SPRT result: run the match step"
  local result
  result=$(python3 -c 'import json,sys; print((json.load(open(sys.argv[1])).get("sprt") or {}).get("result"))' "$dir/sprt.json")
  [ "$result" = H1 ] || fail "gen$GEN did not pass its SPRT ($result): the built-in network stays"
  header_ok "$net" || fail "$net does not have the built-in image's header"
  # The committed checkpoint is the image's source: exporting it again must
  # give the image bit for bit.
  xz -9 -c "$dir/run/best.ckpt" > "$dir/gen$GEN.ckpt.xz"
  echo "$dir/gen$GEN.ckpt.xz" > networks/BUILTIN
  make image >/dev/null || fail "exporting $dir/gen$GEN.ckpt.xz failed"
  cmp -s "$net" src/dist/tevo.net || fail "$dir/gen$GEN.ckpt.xz does not export to $net"
  make >/dev/null || fail "the engine does not build with gen$GEN"
  local line total
  line=$(./tevo bench | tail -n 1)
  total=${line%% *}
  echo "$total" > tests/data/bench_signature
  local first
  first=$(./tevo bench | sed -n 1p)
  sed -i -E "s/^[0-9]+ nodes, [0-9.]+ s, [0-9]+ thousand nodes a second$/$line/" README.md
  sed -i -E "s#^ +[0-9]+ nodes +[a-h1-8qrbn]+  rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\$#$first#" README.md
  cp "$dir/run/loss.csv" "$dir/loss.csv"
  python3 - "$GEN" "$dir" "$data" "$total" <<'PY'
import csv, json, os, sys
gen, d, data, total = sys.argv[1:]
s = json.load(open(f"{d}/sprt.json"))
rows = list(csv.DictReader(open(f"{d}/run/loss.csv")))
last = rows[-1] if rows else {}
val = [float(r["val_loss"]) for r in rows if r.get("val_loss")]
games = positions = 0
evaluator = nodes = "?"
for line in open(f"{data}/MANIFEST"):
    if line.startswith("#"):
        continue
    f = line.rstrip("\n").split("\t")
    evaluator, nodes = f[2], f[3]
    games += int(f[7]); positions += int(f[8])
elo = s.get("elo_pairs") or s.get("elo") or {}
elo_text = f"{elo['elo']:+.1f} ± {(elo['high'] - elo['low']) / 2:.1f}" if elo else "?"
parent = "constructed" if gen == "1" else f"gen{int(gen) - 1}"
epochs = int(float(last.get("epoch") or 0))
row = (f"| {gen} | {parent} | {games} games, {positions} positions, {evaluator}, {nodes} nodes | "
       f"{epochs} epochs, loss {float(last.get('train_loss') or 'nan'):.5f}, "
       f"validation {min(val) if val else float('nan'):.5f}, {float(last.get('seconds') or 0) / 60:.0f} min | "
       f"{s['games']} games, {s['wins']}-{s['draws']}-{s['losses']}, Elo {elo_text} | {total} |\n")
path = "docs/networks.md"
if not os.path.exists(path):
    with open(path, "w") as out:
        out.write("# Networks\n\nOne row per generation of the built-in network (tools/generation.sh).\n\n"
                  "| gen | parent | data | training | SPRT at 20,000 nodes | bench |\n"
                  "|---|---|---|---|---|---|\n")
with open(path, "a") as out:
    out.write(row)
PY
  git add src/dist/tevo.net networks/BUILTIN tests/data/bench_signature README.md docs/networks.md \
    "$dir/gen$GEN.net" "$dir/gen$GEN.ckpt.xz" "$dir/sprt.json" "$dir/loss.csv"
  git commit -q -m "Generation $GEN network built in (bench $total)" -- src/dist/tevo.net networks/BUILTIN tests/data/bench_signature \
    README.md docs/networks.md "$dir/gen$GEN.net" "$dir/gen$GEN.ckpt.xz" "$dir/sprt.json" "$dir/loss.csv"
  echo "generation.sh: gen$GEN is the built-in network; bench $total"
}

# The testing build without a network: the fixed anchor of the strength
# picture, whatever networks come and go.
step_strength() {
  [ -f "$net" ] || fail "no image $net: run the export step"
  make >/dev/null && make EXE=build/tevo-hce NET=none >/dev/null || fail "the engines do not build"
  python3 "$RUNNER" --engine-a "$root/tevo" --name-a "gen$GEN" --option-a "evalfile=$net" \
    --engine-b "$root/build/tevo-hce" --name-b hce --option Hash=16 --option Threads=1 \
    --nodes "$SPRT_NODES" --games "$STRENGTH_GAMES" --openings "$OPENINGS" --seed $((1000 + GEN)) \
    --concurrency "$(nproc)" --pgn "$dir/vs-hce.pgn" --json "$dir/vs-hce.json" || fail "the match failed"
  xz -9 -c "$dir/vs-hce.pgn" > "$dir/vs-hce.pgn.xz"
  git add "$dir/vs-hce.json" "$dir/vs-hce.pgn.xz"
  git commit -q -m "Generation $GEN against the hand-crafted evaluation" -- "$dir/vs-hce.json" "$dir/vs-hce.pgn.xz"
}

# One match of the final table: NAME, games, limit options, opponent
# command, opponent options. Skipped when its summary is already committed.
final_match() {
  local name=$1 games=$2 limit=$3 opponent=$4; shift 4
  local out=$dir/final-$name
  [ -f "$out.json" ] && { echo "generation.sh: $out.json is there, skipped" >&2; return 0; }
  games=$(( (games * FINAL_GAMES + 99) / 100 ))
  # shellcheck disable=SC2086 # limit is an option and its value
  python3 "$RUNNER" --engine-a "$root/tevo" --name-a "gen$GEN" --option-a "evalfile=$net" \
    --option-a Hash=16 --option-a Threads=1 --engine-b "$opponent" --name-b "$name" "$@" \
    $limit --games "$games" --openings "$OPENINGS" --seed $((2000 + GEN)) \
    --concurrency "$(nproc)" --pgn "$out.pgn" --json "$out.json.part" || fail "the match against $name failed"
  mv "$out.json.part" "$out.json"
  xz -9 -f "$out.pgn"
  git add "$out.json" "$out.pgn.xz"
  git commit -q -m "Generation $GEN against $name" -- "$out.json" "$out.pgn.xz" || fail "committing $out failed"
}

step_final() {
  [ -f "$net" ] || fail "no image $net: run the export step"
  make >/dev/null && make net >/dev/null && make EXE=build/tevo-hce NET=none >/dev/null || fail "the engines do not build"
  local constructed=("$root/tevo" --option-b "evalfile=$root/networks/constructed.net" --option-b Hash=16 --option-b Threads=1)
  local hce=("$root/build/tevo-hce" --option-b Hash=16 --option-b Threads=1)
  final_match constructed-nodes 200 "--nodes $SPRT_NODES" "${constructed[@]}"
  final_match hce-nodes 200 "--nodes $SPRT_NODES" "${hce[@]}"
  final_match constructed-8s 100 "--tc 8+0.08" "${constructed[@]}"
  final_match hce-8s 100 "--tc 8+0.08" "${hce[@]}"
  local engine
  for engine in gnuchess glaurung toga2 ethereal-chess; do
    command -v "$engine" >/dev/null || [ -x "/usr/games/$engine" ] || fail "$engine is missing: apt-get install $engine"
  done
  final_match gnuchess 100 "--tc 10+0.1" "/usr/games/gnuchess --uci" --option-b Hash=16 --option-b OwnBook=false
  final_match glaurung 100 "--tc 10+0.1" /usr/games/glaurung --option-b Hash=16 --option-b Threads=1 --option-b OwnBook=false
  final_match toga2 100 "--tc 10+0.1" /usr/games/toga2 --option-b Hash=16 --option-b OwnBook=false
  final_match ethereal 100 "--tc 10+0.1" /usr/games/ethereal-chess --option-b Hash=16 --option-b Threads=1
  python3 tools/generations/strength.py --final "gen$GEN"
}

step_plot() {
  tools/generations/plot.sh || fail "the pictures failed"
  git add docs/loss.png docs/strength.png
  git commit -q -m "Pictures of the generations up to gen$GEN" -- docs/loss.png docs/strength.png || true
}

main() {
  local steps=("$@") s
  [ ${#steps[@]} -eq 0 ] && steps=(data train export match install strength plot)
  for s in "${steps[@]}"; do
    case "$s" in
      data | train | export | match | install | strength | plot | final) echo "== gen$GEN: $s" >&2; "step_$s" ;;
      *) fail "unknown step $s (data train export match install strength plot final)" ;;
    esac
  done
}

# Bash reads a script as it runs it; with the whole run inside main and the
# exit on the same line, editing this file during a long run cannot change
# what the run does next.
main "$@"; exit $?
