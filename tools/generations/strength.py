#!/usr/bin/env python3
"""The strength of every generation against the hand-crafted testing build.

Reads the match summaries the generation loop keeps (tools/match/match.py --json):
networks/constructed-vs-hce.json for the constructed network (generation 0)
and networks/genN/vs-hce.json for each trained generation, and prints one
line per network: generation, name, games, W-D-L, Elo, low, high and the
positions it was trained on (networks/generations.json; 0 for the
constructed network). --markdown prints the README's table instead, with
the positions each generation was trained on (and how many of them are
the newest games) and its SPRT against its parent beside the result.
--chain adds the SPRTs up along the line of parents instead (below).

The interval is the runner's pentanomial 95 % interval; where the score is
0 % or 100 % (no finite Elo) or within 5 % of it, the Wilson interval of the
score is used instead, turned into Elo, since the normal approximation
breaks down there.

  tools/generations/strength.py [--markdown] [ROOT]
  tools/generations/strength.py --final genN [ROOT]
  tools/generations/strength.py --loss-files [ROOT]
  tools/generations/strength.py --chain [ROOT]

--final prints the README's table of one network's final matches
(networks/genN/final-*.json): opponent, limit, games, W-D-L, score, Elo.
--loss-files prints the training loss file of every generation
(networks/genN/loss.csv), one a line, for the picture of the losses.
--chain prints one line per accepted generation: generation, name, its SPRT
Elo against its parent with the interval, then the Elo over generation 1
found by adding up the SPRTs since (generation 1 itself at 0) with its
interval, and the positions it was trained on. The step from the constructed
network to generation 1 is left out of the sum: it is a lopsided result of
another kind, and would dwarf the rest. The matches are independent, so the
halves of the intervals add as a root sum of squares, each side apart.
"""
import glob
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "match"))
from stats import ELO_CAP as CAP, elo_from_score as elo, wilson  # noqa: E402  (the runner's statistics)


def interval(s, e):
    """(Elo, low, high, kind) of a result s (wins, draws, losses) whose runner
    gave e (elo, low, high): the runner's interval, or Wilson's near 0 % and
    100 %."""
    games = s["wins"] + s["draws"] + s["losses"]
    points = s["wins"] + s["draws"] / 2
    score = points / games
    if score < 0.05 or score > 0.95 or not all(map(math.isfinite, (e["elo"], e["low"], e["high"]))):
        low, high = wilson(points, games)
        return elo(score), elo(low), elo(high), "Wilson"
    return e["elo"], e["low"], e["high"], "pentanomial"


def summary(path):
    s = json.load(open(path))
    return (s["games"], s) + interval(s, s.get("elo_pairs") or s["elo"])


def generations(root, file):
    """(N, "genN", path) of networks/genN/FILE for every generation that has
    the file, by N. Folders of other networks trained beside a generation
    (networks/gen9-kb2) are not generations."""
    found = []
    for path in glob.glob(os.path.join(root, "networks", "gen*", file)):
        m = re.fullmatch(r"gen(\d+)", os.path.basename(os.path.dirname(path)))
        if m:
            found.append((int(m.group(1)), m.group(0), path))
    return sorted(found)


def networks(root):
    found = []
    constructed = os.path.join(root, "networks", "constructed-vs-hce.json")
    if os.path.exists(constructed):
        found.append((0, "constructed", constructed))
    return found + generations(root, "vs-hce.json")


def lineage(root):
    """Each generation's record in the driver's state (networks/generations.json),
    by name: what it was trained on and its SPRT against its parent; none for
    the constructed network."""
    path = os.path.join(root, "networks", "generations.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        state = json.load(f)
    return {g["name"]: g for g in state["generations"]}


def positions_trained(root):
    """Positions each generation was trained on."""
    return {name: g["training"].get("positions", 0) for name, g in lineage(root).items()}


def elo_text(x):
    return "%+.0f" % x if abs(x) < CAP else ("-inf" if x < 0 else "+inf")


def result_cells(s, e):
    """The W-D-L and Elo cells of the table for a result and its runner's Elo."""
    e, low, high, kind = interval(s, e)
    return ("%d-%d-%d" % (s["wins"], s["draws"], s["losses"]),
            "%s [%s, %s]%s" % (elo_text(e), elo_text(low), elo_text(high), " (Wilson)" if kind == "Wilson" else ""))


def millions(n):
    return "%.1f M" % (n / 1e6)


def markdown_table(root):
    """The README's table of the generations: what each was trained on (all
    positions, and how many of them came from the newest folder, the games
    the generator played with its parent), its result against the testing
    build and its SPRT against its parent."""
    print("| network | trained on (the newest games) | against the testing build | Elo (95 %) "
          "| against its parent | Elo (95 %) |")
    print("|---|---|---|---|---|---|")
    gens = lineage(root)
    for _, name, path in networks(root):
        _, s = summary(path)[:2]
        row = [name, "-"] + list(result_cells(s, s.get("elo_pairs") or s["elo"])) + ["-", "-"]
        g = gens.get(name)
        if g:
            row[1] = "%s (%s)" % (millions(g["training"].get("positions", 0)),
                                  millions(g.get("parent_games", {}).get("positions", 0)))
            if g.get("sprt"):
                row[4:6] = result_cells(g["sprt"], g["sprt"])
        print("| " + " | ".join(row) + " |")


def chain(root):
    """(gen, name, (elo, low, high), (sum, low, high), positions) of every
    generation with an SPRT, in the order of the state file: each one's gain
    on its parent and the gains added up over generation 1."""
    rows, total, below, above = [], 0.0, 0.0, 0.0
    for g in lineage(root).values():
        if not g.get("sprt"):
            continue
        e, low, high, _ = interval(g["sprt"], g["sprt"])
        if rows:  # generation 1 is the start of the sum
            total += e
            below += (e - low) ** 2
            above += (high - e) ** 2
        rows.append((g.get("gen", 0), g["name"], (e, low, high),
                     (total, total - math.sqrt(below), total + math.sqrt(above)),
                     g["training"].get("positions", 0)))
    return rows


OPPONENTS = {  # final match name -> opponent as the table shows it
    "constructed-nodes": "constructed network", "hce-nodes": "hand-crafted evaluation (testing build)",
    "constructed-8s": "constructed network", "hce-8s": "hand-crafted evaluation (testing build)",
    "gnuchess": "GNU Chess 6.2.7", "glaurung": "Glaurung 2.2", "toga2": "Toga II 3.0", "ethereal": "Ethereal 12",
    "ethereal-30s": "Ethereal 12", "stockfish": "Stockfish 15.1",
    "stockfish-odds": "Stockfish 15.1 (a quarter of Tevo's clock)",
}


def final_table(root, name):
    print("| opponent | limit | games | W-D-L | score | Elo (95 %) |")
    print("|---|---|---|---|---|---|")
    for key, opponent in OPPONENTS.items():
        path = os.path.join(root, "networks", name, "final-%s.json" % key)
        if not os.path.exists(path):
            continue
        games, s = summary(path)[:2]
        score = 100.0 * (s["wins"] + s["draws"] / 2) / games
        limit = s.get("limits", "?").replace("nodes ", "").replace("tc ", "")
        limit = limit + " nodes" if limit.isdigit() else limit + " s"
        wdl, elo_cell = result_cells(s, s.get("elo_pairs") or s["elo"])
        print("| %s | %s | %d | %s | %.1f %% | %s |" % (opponent, limit, games, wdl, score, elo_cell))


def main(argv):
    if argv[:1] == ["--final"] and len(argv) >= 2:
        final_table(argv[2] if len(argv) > 2 else ".", argv[1])
        return
    if argv[:1] == ["--chain"]:
        for gen, name, gain, total, trained in chain(argv[1] if len(argv) > 1 else "."):
            print("%d %s %.1f %.1f %.1f %.1f %.1f %.1f %d" % ((gen, name) + gain + total + (trained,)))
        return
    if argv[:1] == ["--loss-files"]:
        for _, _, path in generations(argv[1] if len(argv) > 1 else ".", "loss.csv"):
            print(path)
        return
    args = [a for a in argv if a != "--markdown"]
    root = args[0] if args else "."
    if "--markdown" in argv:
        markdown_table(root)
        return
    trained = positions_trained(root)
    for gen, name, path in networks(root):
        games, s, e, low, high, kind = summary(path)
        wdl = "%d-%d-%d" % (s["wins"], s["draws"], s["losses"])
        print("%d %s %d %s %.1f %.1f %.1f %d" % (gen, name, games, wdl, e, low, high, trained.get(name, 0)))


if __name__ == "__main__":
    main(sys.argv[1:])
