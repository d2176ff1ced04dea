#!/usr/bin/env bash
# Same trees: runs the benchmark (default depth, 13 and 16) and longer
# searches from game positions with two binaries and compares every line,
# times and rates left out. A speed-up of the search must print exactly
# what the reference prints: nodes, depths, scores, principal variations,
# best moves.
#
#   bench/same_trees.sh NEW_BINARY REFERENCE_BINARY [NODES]   (default 1000000)
#
# REFERENCE_BINARY may also be a file of outputs saved by an earlier run
# (ref.txt in $SAME_TREES_DIR), which halves the work of repeated checks.
#
# Prints "same trees" and exits 0, or prints the first differences and
# exits 1. Each binary's outputs are kept in $SAME_TREES_DIR when it is set.
set -euo pipefail
new=$1 ref=$2 nodes=${3:-1000000}
work=${SAME_TREES_DIR:-$(mktemp -d)}
[ -n "${SAME_TREES_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

# Ten opening positions of the match book, three middlegames and two endgames.
positions=(
  "r1bqkb1r/pp1ppp1p/n5pn/2p5/1P6/P6N/2PPPPPP/RNBQKB1R w KQkq - 0 5"
  "rnbqkbnr/pp2pppp/2p5/3p4/3P1B2/8/PPP1PPPP/RN1QKBNR w KQkq - 0 3"
  "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"
  "rnbqkb1r/pppp1ppp/5n2/4p3/2P5/2N5/PP1PPPPP/R1BQKBNR w KQkq - 2 3"
  "rnbqk2r/ppppbppp/4pn2/8/2PP4/5N2/PP2PPPP/RNBQKB1R w KQkq - 2 4"
  "r1bqkbnr/pp1ppppp/2n5/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"
  "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3"
  "rnbqkb1r/ppp1pppp/5n2/3p4/3P4/5N2/PPP1PPPP/RNBQKB1R w KQkq - 2 3"
  "rnbqkbnr/pp1ppppp/8/2p5/2P5/8/PP1PPPPP/RNBQKBNR w KQkq - 0 2"
  "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5"
  "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 w - - 4 11"
  "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB1QBPPP/2R2RK1 b - - 3 12"
  "r1b2rk1/2q1bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/2KR3R w - - 2 13"
  "8/5pk1/6p1/3R4/7P/6P1/r4PK1/8 b - - 1 45"
  "8/8/1p3k2/p1p2p2/P1P2P2/1P3K2/8/8 w - - 0 40"
)

# The moves of one game: every other position of it is searched in one
# session, so each search starts from the histories the last one left.
game_moves=(e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6 c1e3 e7e5 d4b3 c8e6
            f2f3 f8e7 d1d2 e8g8 e1c1 b8d7 g2g4 b7b5 g4g5 b5b4 c3e2 f6e8 f3f4 a6a5
            f4f5 a5a4)

# Removes what depends on the clock: times, rates and the seconds of the
# benchmark's total line.
strip_clock() {
  sed -E -e 's/ (time|nps|hashfull) [0-9]+//g' \
         -e 's/, [0-9.]+ s, [0-9]+ thousand nodes a second//'
}

run_all() {
  local binary=$1 out=$2
  : > "$out"
  for depth in "" 13 16; do
    echo "== bench $depth" >> "$out"
    "$binary" bench $depth 2>&1 | strip_clock >> "$out"
  done
  {
    echo "uci"
    echo "setoption name Hash value 16"
    for fen in "${positions[@]}"; do
      echo "ucinewgame"
      echo "position fen $fen"
      echo "go nodes $nodes"
    done
    echo "ucinewgame"   # waits for the last search: "quit" would stop it
    # The game twice: with the start-up settings, then with the second
    # continuation history and all of the last search's histories kept.
    for settings in "" "followup2 memoryage"; do
      echo "ucinewgame"
      if [ -n "$settings" ]; then
        echo "setoption name followup2 value true"
        echo "setoption name memoryage value 100"
      fi
      for ((ply = 0; ply <= ${#game_moves[@]}; ply += 2)); do
        echo "position startpos moves ${game_moves[*]:0:ply}"
        echo "go nodes $((nodes / 10))"
      done
    done
    echo "ucinewgame"
    echo "quit"
  } | "$binary" 2>&1 | grep -E '^(info|bestmove)' | strip_clock >> "$out"
}

if [ -x "$ref" ]; then
  run_all "$new" "$work/new.txt" &
  run_all "$ref" "$work/ref.txt"
  wait
else
  [ "$ref" -ef "$work/ref.txt" ] || cp "$ref" "$work/ref.txt"
  run_all "$new" "$work/new.txt"
fi
if diff "$work/ref.txt" "$work/new.txt" > "$work/diff.txt"; then
  echo "same trees ($(grep -c . "$work/new.txt") lines)"
else
  echo "different trees:"; head -20 "$work/diff.txt"; exit 1
fi
