#!/usr/bin/env python3
"""The strength of every generation against the hand-crafted testing build.

Reads the match summaries the generation loop keeps (tools/match/match.py --json):
networks/constructed-vs-hce.json for the constructed network (generation 0)
and networks/genN/vs-hce.json for each trained generation, and prints one
line per network: generation, name, games, W-D-L, Elo, low, high and the
positions it was trained on (networks/generations.json; 0 for the
constructed network).

The interval is the runner's pentanomial 95 % interval; where the score is
0 % or 100 % (no finite Elo) or within 5 % of it, the Wilson interval of the
score is used instead, turned into Elo, since the normal approximation
breaks down there.

  tools/generations/strength.py [--markdown] [ROOT]
  tools/generations/strength.py --final genN [ROOT]
  tools/generations/strength.py --loss-files [ROOT]

--final prints the README's table of one network's final matches
(networks/genN/final-*.json): opponent, limit, games, W-D-L, score, Elo.
--loss-files prints the training loss file of every generation
(networks/genN/loss.csv), one a line, for the picture of the losses.
"""
import glob
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "match"))
from stats import ELO_CAP as CAP, elo_from_score as elo, wilson  # noqa: E402  (the runner's statistics)


def summary(path):
    s = json.load(open(path))
    games = s["games"]
    points = s["wins"] + s["draws"] / 2
    score = points / games
    e = s.get("elo_pairs") or s["elo"]
    if score < 0.05 or score > 0.95 or not all(map(math.isfinite, (e["elo"], e["low"], e["high"]))):
        low, high = wilson(points, games)
        return games, s, elo(score), elo(low), elo(high), "Wilson"
    return games, s, e["elo"], e["low"], e["high"], "pentanomial"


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


def positions_trained(root):
    """Positions each generation was trained on, from the driver's state
    (networks/generations.json); none for the constructed network."""
    path = os.path.join(root, "networks", "generations.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        state = json.load(f)
    return {g["name"]: g["training"].get("positions", 0) for g in state["generations"]}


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
        games, s, e, low, high, kind = summary(path)
        score = 100.0 * (s["wins"] + s["draws"] / 2) / games
        limit = s.get("limits", "?").replace("nodes ", "").replace("tc ", "")
        limit = limit + " nodes" if limit.isdigit() else limit + " s"
        text = lambda x: "%+.0f" % x if abs(x) < CAP else ("-inf" if x < 0 else "+inf")
        print("| %s | %s | %d | %d-%d-%d | %.1f %% | %s [%s, %s]%s |" % (
            opponent, limit, games, s["wins"], s["draws"], s["losses"], score, text(e), text(low), text(high),
            " (Wilson)" if kind == "Wilson" else ""))


def main(argv):
    if argv[:1] == ["--final"] and len(argv) >= 2:
        final_table(argv[2] if len(argv) > 2 else ".", argv[1])
        return
    if argv[:1] == ["--loss-files"]:
        for _, _, path in generations(argv[1] if len(argv) > 1 else ".", "loss.csv"):
            print(path)
        return
    markdown = "--markdown" in argv
    args = [a for a in argv if a != "--markdown"]
    root = args[0] if args else "."
    rows = networks(root)
    trained = positions_trained(root)
    if markdown:
        print("| network | games | W-D-L | Elo | 95 % interval |")
        print("|---|---|---|---|---|")
    for gen, name, path in rows:
        games, s, e, low, high, kind = summary(path)
        wdl = "%d-%d-%d" % (s["wins"], s["draws"], s["losses"])
        if markdown:
            text = lambda x: "%+.0f" % x if abs(x) < CAP else ("-inf" if x < 0 else "+inf")
            print("| %s | %d | %s | %s | [%s, %s] (%s) |" % (name, games, wdl, text(e), text(low), text(high), kind))
        else:
            print("%d %s %d %s %.1f %.1f %.1f %d" % (gen, name, games, wdl, e, low, high,
                                                     trained.get(name, 0)))


if __name__ == "__main__":
    main(sys.argv[1:])
