#!/usr/bin/env python3
"""How well each engine's scores foretold the games' results, from the
runner's PGN: by depth reached, by move number, and where the two engines
disagreed.

  python3 tools/match/score_error.py GAMES.pgn[.xz] [...] [--scale PAWNS] [--disagree SHARE]

Every move's comment holds the mover's score ("+0.35", or "#3" / "#-3" for a
mate) and depth ("d15"; fastchess's "+0.35/15" and "-M3/20" are read too).
Only timed games are read: a move is a comment with its time, as
clock_use.py counts them. A score s in pawns stands for an expected result
1 / (1 + 10^(-s / K)) for the mover; K (pawns) is fitted per engine to its
own moves (least squared error), unless --scale fixes it, which makes two
runs of one engine comparable. A mate is an expected 1 or 0.

For every engine: K and the squared error of the expected result against
the game's result (1, 1/2, 0 for the mover) over all its moves, with the
bias (the mean of expected minus result: above zero, the engine thought its
games better than they went); then the same by depth reached and by band of
ten full moves (from move 101 on, one band), and the mean size of the scores
(|s|) in each.

Where the two engines disagree: a move of one engine and the other's reply,
both scored in pawns; where the expected results they stand for (each by its
engine's K, for the first mover) differ by --disagree or more (0.2), each
engine's expected result against the game's. The one with the smaller error
read those positions better.

Deeper searches are reached in simpler positions (endgames, forced lines),
so the rows by depth mix the depth with the kind of position: read them with
the rows by move number, and compare clocks on the same openings.
"""
import argparse
import math
import re
import statistics
import sys

import clock_use  # the runner's PGN reader and its comment patterns

# The score leads the comment: "+0.35 d15 0.42s" (this runner) or
# "+0.35/15 0.420s" (fastchess), mates "#-3" or "-M3".
SCORE = re.compile(r"^\s*(#-?\d+|[+-]?M\d+|[+-]?\d+(?:\.\d+)?)(?:/(\d+))?")
RESULTS = {"1-0": (1.0, 0.0), "0-1": (0.0, 1.0), "1/2-1/2": (0.5, 0.5)}
DEPTH_BANDS = ((1, 9), (10, 12), (13, 15), (16, 18), (19, 21), (22, 25), (26, 999))


class Scored:
    """One scored move: its number for the mover (1 is the first), the
    score in pawns (None for a mate) or the mate's sign, the depth and the
    game's result for the mover."""

    def __init__(self, number, pawns, mate, depth, result):
        self.number = number
        self.pawns = pawns
        self.mate = mate
        self.depth = depth
        self.result = result


def parse_score(comment):
    """(pawns, mate sign, depth) of a comment, pawns None for a mate, or
    None when the comment has no score or no depth."""
    m = SCORE.match(comment)
    depth = m and (m.group(2) or (clock_use.DEPTH.search(comment) or [None, None])[1])
    if not depth:
        return None
    text = m.group(1)
    if "#" in text or "M" in text:
        return None, -1 if "-" in text else 1, int(depth)
    return float(text), 0, int(depth)


def scored_moves(tags, movetext):
    """[(engine name, Scored or None)] of one game's timed moves in the
    order played, None for a move without a score; [] for a game without a
    result."""
    result = RESULTS.get(tags.get("Result", ""))
    if result is None:
        return []
    names = (tags.get("White", "?"), tags.get("Black", "?"))
    moves = []
    for side, number, comment, _ in clock_use.timed_comments(tags, movetext):
        score = parse_score(comment)
        if score is None:
            moves.append((names[side], None))
        else:
            moves.append((names[side], Scored(number, score[0], score[1], score[2], result[side])))
    return moves


def expected(move, scale):
    if move.pawns is None:
        return 1.0 if move.mate > 0 else 0.0
    return 1.0 / (1.0 + 10.0 ** (-move.pawns / scale))


def squared_error(moves, scale):
    return statistics.mean((expected(m, scale) - m.result) ** 2 for m in moves)


def fit_scale(moves):
    """The K (pawns) of least squared error, by golden-section search on
    log K over 0.1 to 100 pawns."""
    lo, hi = math.log(0.1), math.log(100.0)
    g = (math.sqrt(5) - 1) / 2
    a, b = hi - g * (hi - lo), lo + g * (hi - lo)
    fa, fb = squared_error(moves, math.exp(a)), squared_error(moves, math.exp(b))
    for _ in range(60):
        if fa < fb:
            hi, b, fb = b, a, fa
            a = hi - g * (hi - lo)
            fa = squared_error(moves, math.exp(a))
        else:
            lo, a, fa = a, b, fb
            b = lo + g * (hi - lo)
            fb = squared_error(moves, math.exp(b))
    return math.exp((lo + hi) / 2)


def row(moves, scale):
    """(count, mean |score| in pawns of the non-mate scores, squared error,
    bias) of some moves."""
    sizes = [abs(m.pawns) for m in moves if m.pawns is not None]
    return (len(moves), statistics.mean(sizes) if sizes else 0.0, squared_error(moves, scale),
            statistics.mean(expected(m, scale) - m.result for m in moves))


def disagreements(games, threshold, scales):
    """{engine: [squared errors]} over the positions where the expected
    results of one engine's score and of the other's reply (for the first
    mover) differ by threshold or more, the error of each engine's; and the
    count of such positions."""
    errors, count = {}, 0
    for moves in games:
        for (name, m), (reply_name, r) in zip(moves, moves[1:]):
            if m is None or r is None or m.pawns is None or r.pawns is None or name == reply_name:
                continue
            mine = expected(m, scales[name])
            theirs = 1.0 - expected(r, scales[reply_name])
            if abs(mine - theirs) < threshold:
                continue
            count += 1
            errors.setdefault(name, []).append((mine - m.result) ** 2)
            errors.setdefault(reply_name, []).append((theirs - m.result) ** 2)
    return errors, count


def print_rows(title, rows):
    print("  %-9s %6s %7s %8s %7s" % (title, "count", "|score|", "error", "bias"))
    for label, (n, size, err, bias) in rows:
        print("  %-9s %6d %7.2f %8.4f %+7.3f" % (label, n, size, err, bias))


def main(argv):
    p = argparse.ArgumentParser(description="How well each engine's scores foretold the results.")
    p.add_argument("pgn", nargs="+")
    p.add_argument("--scale", type=float, help="K in pawns for every engine (default: fitted per engine)")
    p.add_argument("--disagree", type=float, default=0.2,
                   help="difference of the two expected results that counts (0.2)")
    args = p.parse_args(argv)
    games = []
    for path in args.pgn:
        games += [scored_moves(tags, text) for tags, text in clock_use.games_of(clock_use.read_text(path))]
    per_engine = {}
    for moves in games:
        for name, m in moves:
            if m is not None:
                per_engine.setdefault(name, []).append(m)
    if not per_engine:
        print("score_error.py: no scored moves with a result", file=sys.stderr)
        return 1
    scales = {name: args.scale or fit_scale(moves) for name, moves in per_engine.items()}
    for name in sorted(per_engine):
        moves, k = per_engine[name], scales[name]
        n, size, err, bias = row(moves, k)
        print("%s: %d scored moves, K %.2f pawns%s, error %.4f, bias %+.3f" % (
            name, n, k, "" if args.scale else " (fitted)", err, bias))
        by_depth = []
        for lo, hi in DEPTH_BANDS:
            band = [m for m in moves if lo <= m.depth <= hi]
            if band:
                by_depth.append(("d%d-%d" % (lo, hi) if hi < 999 else "d%d+" % lo, row(band, k)))
        print_rows("depth", by_depth)
        bands = {}
        for m in moves:
            bands.setdefault(min((m.number - 1) // 10, 10), []).append(m)
        print_rows("moves", [("%d-%d" % (10 * b + 1, 10 * b + 10) if b < 10 else "101+", row(bands[b], k))
                             for b in sorted(bands)])
    errors, count = disagreements(games, args.disagree, scales)
    print("disagreements of %.2f or more in the expected result: %d positions" % (args.disagree, count))
    for name in sorted(errors):
        print("  %s: error %.4f" % (name, statistics.mean(errors[name])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
