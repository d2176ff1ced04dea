#!/usr/bin/env python3
"""How each engine of a timed match spent its clock, from the runner's PGN.

  python3 tools/match/clock_use.py GAMES.pgn[.xz] [...] [--bucket 10] [--a NAME]

The runner writes every move's score, depth, nodes and time as a comment
("{+0.35 d15 n212345 0.42s}"; older files have no nodes) and the clock as the TimeControl tag ("tc 10+0.1", or
"tc 10+0.1 / 2.5+0.025" for time odds, engine A's first; --a names engine A
then). From these the clock of each side is followed through the game: it
starts at the base time, loses each move's time and gains the increment.

For every engine, one row per band of --bucket full moves (counted from the
game's first move, so that opening lines of any length line up): the moves
played, the mean seconds a move, the mean share of the clock left that a
move took, the mean and median depth, the median thousands of nodes a
second of the moves that took 50 ms or more (where the comments have
nodes); then the whole game: seconds a game,
the clock left at the end, the least clock left in any game and the games
that ended with less than one increment plus a tenth of a second. The
runner rounds each time to 10 ms, so the clock followed here drifts by up
to 5 ms a move: the share of the clock is left out for moves made with
less than an increment left by this count.
Comparing two clocks (10+0.1 against 30+0.3) shows whether the longer one
buys depth where it matters: the depth a band gains per doubling of its
time, and whether the time goes to the opening or is kept for later.
"""
import argparse
import lzma
import re
import statistics
import sys

import fastchess  # the runner's PGN reader

COMMENT = re.compile(r"\{([^}]*)\}")
# A move's comment: the score (+0.35 or #-3), "dN" and "N.NNs".
DEPTH = re.compile(r"\bd(\d+)\b")
NODES = re.compile(r"\bn(\d+)\b")
SECONDS = re.compile(r"\b(\d+(?:\.\d+)?)s\b")


class Move:
    """One move of one side: its number in the game (1 is the first), the
    seconds it took, the depth reached, the clock before it and the nodes
    searched (None when not recorded)."""

    def __init__(self, number, seconds, depth, clock_before, nodes=None):
        self.number = number
        self.seconds = seconds
        self.depth = depth
        self.clock_before = clock_before
        self.nodes = nodes


def read_text(path):
    if path.endswith(".xz"):
        with lzma.open(path, "rt", encoding="utf-8") as f:
            return f.read()
    with open(path, encoding="utf-8") as f:
        return f.read()


def games_of(text):
    """(tags, movetext) of each game of a PGN text."""
    return [(g["tags"], g["moves"]) for g in fastchess.parse_pgn(text)]


def parse_tc(text):
    """(base seconds, increment) of "10+0.1" or "40" (no increment)."""
    base, _, inc = text.strip().partition("+")
    return float(base), float(inc or 0)


def clocks_of(tags, a_name):
    """The clock of White and of Black, or None when the game was not timed."""
    tc = tags.get("TimeControl", "")
    if not tc.startswith("tc "):
        return None
    parts = [parse_tc(p) for p in tc[3:].split("/")]
    if len(parts) == 1:
        return parts[0], parts[0]
    if a_name is None:
        raise ValueError("time odds (%s): name engine A with --a" % tc)
    a, b = parts
    if tags.get("White") == a_name:
        return a, b
    if tags.get("Black") == a_name:
        return b, a
    raise ValueError("engine A %r plays neither side of %s - %s" % (a_name, tags.get("White"), tags.get("Black")))


def timed_comments(tags, movetext):
    """(side, number, comment, seconds) of each move of a game, in the order
    played: side 0 for White, 1 for Black, number the side's own count (1 is
    its first move). A comment without a time (the runner's closing remark)
    is not a move."""
    fen = tags.get("FEN", "")
    side = 1 if len(fen.split()) > 1 and fen.split()[1] == "b" else 0
    count = [0, 0]
    for comment in COMMENT.findall(movetext):
        seconds = SECONDS.search(comment)
        if not seconds:
            continue
        count[side] += 1
        yield side, count[side], comment, float(seconds.group(1))
        side = 1 - side


def moves_of(tags, movetext, a_name=None):
    """{engine name: [Move]} of one game."""
    clocks = clocks_of(tags, a_name)
    if clocks is None:
        return {}
    names = (tags.get("White", "?"), tags.get("Black", "?"))
    left = [clocks[0][0], clocks[1][0]]
    played = {names[0]: [], names[1]: []}
    for side, number, comment, spent in timed_comments(tags, movetext):
        depth = DEPTH.search(comment)
        nodes = NODES.search(comment)
        played[names[side]].append(Move(number, spent, int(depth.group(1)) if depth else None, left[side],
                                        int(nodes.group(1)) if nodes else None))
        left[side] = left[side] - spent + clocks[side][1]
    return played


def summary(moves_by_game, bucket, increments):
    """The rows of one engine: (band, moves, mean s, share, mean depth,
    median depth, median thousand nodes a second or None) per band."""
    bands = {}
    for moves, inc in zip(moves_by_game, increments):
        for m in moves:
            bands.setdefault((m.number - 1) // bucket, []).append((m, inc))
    rows = []
    for band in sorted(bands):
        ms = [m for m, _ in bands[band]]
        depths = [m.depth for m in ms if m.depth is not None]
        share = [m.seconds / m.clock_before for m, inc in bands[band] if m.clock_before > max(inc, 0.01)]
        speeds = [m.nodes / m.seconds / 1000 for m in ms if m.nodes is not None and m.seconds >= 0.05]
        rows.append(("%d-%d" % (band * bucket + 1, (band + 1) * bucket), len(ms),
                     statistics.mean(m.seconds for m in ms), statistics.mean(share) if share else 0.0,
                     statistics.mean(depths) if depths else 0.0, statistics.median(depths) if depths else 0.0,
                     statistics.median(speeds) if speeds else None))
    return rows


def game_figures(moves_by_game, increments):
    """Seconds a game, clock left at the end (mean, least) and the games
    that ended with less than an increment plus 0.1 s."""
    used, ends, short = [], [], 0
    for moves, inc in zip(moves_by_game, increments):
        if not moves:
            continue
        used.append(sum(m.seconds for m in moves))
        last = moves[-1]
        end = last.clock_before - last.seconds + inc
        ends.append(end)
        if end < inc + 0.1:
            short += 1
    return used, ends, short


def main(argv):
    p = argparse.ArgumentParser(description="How each engine of a timed match spent its clock.")
    p.add_argument("pgn", nargs="+")
    p.add_argument("--bucket", type=int, default=10, help="full moves a row (10)")
    p.add_argument("--a", help="engine A's name, for a match with time odds")
    args = p.parse_args(argv)
    per_engine = {}
    for path in args.pgn:
        for tags, movetext in games_of(read_text(path)):
            try:
                played = moves_of(tags, movetext, args.a)
                clocks = clocks_of(tags, args.a)
            except ValueError as e:
                print("clock_use.py: %s: %s" % (path, e), file=sys.stderr)
                return 2
            for i, (name, moves) in enumerate(played.items()):
                entry = per_engine.setdefault(name, ([], []))
                entry[0].append(moves)
                entry[1].append(clocks[i][1])
    if not per_engine:
        print("clock_use.py: no timed games", file=sys.stderr)
        return 1
    for name in sorted(per_engine):
        games, increments = per_engine[name]
        print("%s: %d games" % (name, len(games)))
        print("  %-9s %6s %8s %8s %7s %7s %7s" % ("moves", "count", "s/move", "of clock", "depth", "median", "knps"))
        for band, n, secs, share, depth, median, knps in summary(games, args.bucket, increments):
            print("  %-9s %6d %8.3f %7.1f%% %7.1f %7.1f %7s" % (band, n, secs, 100 * share, depth, median,
                                                               "-" if knps is None else "%.0f" % knps))
        used, ends, short = game_figures(games, increments)
        if used:
            print("  a game: %.1f s used, %.2f s left at the end (least %.2f s), %d game%s ended with less than "
                  "an increment + 0.1 s" % (statistics.mean(used), statistics.mean(ends), min(ends), short,
                                            "" if short == 1 else "s"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
