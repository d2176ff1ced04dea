#!/usr/bin/env bash
# Many fast games, to find the rare fault: a lost clock, an illegal move, a
# crash, a hang or a closed pipe that a short match never shows.
#
#   bash tools/reliability/soak.sh [--engine FILE] [--games N] [--tc B+I]
#        [--concurrency K] [--out DIR] [--opponent CMD] [--opponent-option N=V ...]
#        [--no-self] [--no-opponent]
#
# Plays --games games (1000) at --tc (1+0.01) with tools/match/match.py from
# tools/match/openings.epd, Hash 16 for both sides: Tevo (--engine, default
# ./tevo) against itself, and against --opponent (default Debian's
# Stockfish, /usr/games/stockfish, at UCI_LimitStrength with UCI_Elo 2000 so
# that the games last; `apt-get install stockfish`). The runner's PGN and
# JSON go to --out (default build/soak/<date-time>; the runner adds to a PGN
# that is there). The games that ended by a fault are counted from the PGN
# Termination tags and the loser of each (tools/reliability/soak_faults.py):
#   time forfeit      a time loss
#   rules infraction  an illegal move (or no move)
#   abandoned         a crash or a disconnect (the process ended or closed
#                     its output)
#   stalled           a hang (no answer within the clock and the grace time)
# One summary line per opponent; the exit status is 1 when any fault was
# Tevo's, or a match did not finish all its games.
set -euo pipefail
cd "$(dirname "$0")/../.."

engine=./tevo games=1000 tc=1+0.01 concurrency=2 out="" self=1 other=1
opponent=/usr/games/stockfish
opponent_options=()
default_options=(UCI_LimitStrength=true UCI_Elo=2000)
while [ $# -gt 0 ]; do
  case "$1" in
    --engine) engine=$2; shift ;;
    --games) games=$2; shift ;;
    --tc) tc=$2; shift ;;
    --concurrency) concurrency=$2; shift ;;
    --out) out=$2; shift ;;
    --opponent) opponent=$2; default_options=(); shift ;;
    --opponent-option) opponent_options+=("$2"); shift ;;
    --no-self) self=0 ;;
    --no-opponent) other=0 ;;
    *) sed -n '4,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done
[ ${#opponent_options[@]} -gt 0 ] || opponent_options=("${default_options[@]}")
[ -x "$engine" ] || { echo "soak.sh: no engine $engine (build it, or give --engine)" >&2; exit 2; }
if [ "$other" = 1 ] && ! command -v "${opponent%% *}" >/dev/null 2>&1; then
  echo "soak.sh: no opponent $opponent (apt-get install stockfish, or give --opponent, or --no-opponent)" >&2
  exit 2
fi
out=${out:-build/soak/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
echo "soak: $games games a match at $tc, concurrency $concurrency, files in $out"

failures=0
# One match: a label, engine B's command and name, then B's options.
play() {
  local label=$1 b=$2 name_b=$3
  shift 3
  local options=()
  for o in "$@"; do options+=(--option-b "$o"); done
  local status=0
  python3 tools/match/match.py --engine-a "$engine" --name-a Tevo --engine-b "$b" --name-b "$name_b" \
    --option Hash=16 "${options[@]}" --tc "$tc" --games "$games" --concurrency "$concurrency" \
    --openings tools/match/openings.epd --report-every 100 \
    --pgn "$out/$label.pgn" --json "$out/$label.json" >"$out/$label.log" 2>&1 || status=$?
  python3 tools/reliability/soak_faults.py "$label" "$out/$label.pgn" "$out/$label.json" "$status" "$games" \
    "$name_b" || failures=$((failures + 1))
}

[ "$self" = 1 ] && play self "$engine" Tevo-b
[ "$other" = 1 ] && play opponent "$opponent" "$(basename "${opponent%% *}")" "${opponent_options[@]}"
if [ "$failures" != 0 ]; then
  echo "soak: $failures match(es) with faults (see $out/*.log and the PGN)" >&2
  exit 1
fi
echo "soak: no faults of Tevo's"
