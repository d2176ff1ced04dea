#!/usr/bin/env python3
"""Adds up the parts of one SPRT played as separate runs.

A long SPRT can be played in parts (for instance one per session, each with
--opening-offset where the last stopped); each part is a match.py --json
summary of the same two engines at the same limits. The parts' games and
pair counts are added and the SPRT and Elo are computed on the total.

  sprt_sum.py --sprt ELO0,ELO1 [--alpha 0.05 --beta 0.05] --json OUT.json PART.json...

OUT.json gets the summary shape of match.py plus "parts" (the paths as
given); one line is printed: games, W-D-L, Elo with interval, LLR with its
bounds and H0/H1/undecided. Exit code 2 for bad arguments, parts that do
not belong together or a part whose W-D-L is not the games of its pair
counts, 1 for a part that cannot be read.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stats  # noqa: E402

SAME = ("engine_a", "engine_b", "limits")
COUNTED = ("games", "wins", "draws", "losses", "incomplete_pairs")


class PartsError(Exception):
    """Parts of different matches, or a part that is not a summary."""


def disagreement(summary):
    """Why a summary's games and W-D-L cannot be the games of its pair
    counts (and of its incomplete pairs' single games), or None when they
    can. A pair scoring 1 is two draws or a win and a loss, so the counts
    agree when some split of those pairs leaves the single games' results."""
    w, d, l = summary["wins"], summary["draws"], summary["losses"]
    p0, p1, p2, p3, p4 = summary["pentanomial"]
    single = summary.get("incomplete_pairs", 0)
    if w + d + l != summary["games"]:
        return "W-D-L %d-%d-%d is not its %d games" % (w, d, l, summary["games"])
    if summary["games"] != 2 * (p0 + p1 + p2 + p3 + p4) + single:
        return "its %d games are not the %d pairs of its pair counts and %d single games" % (
            summary["games"], p0 + p1 + p2 + p3 + p4, single)
    for won_lost in range(p2 + 1):
        rest = (w - 2 * p4 - p3 - won_lost, d - p1 - p3 - 2 * (p2 - won_lost), l - 2 * p0 - p1 - won_lost)
        if min(rest) >= 0:
            return None
    return "W-D-L %d-%d-%d does not fit its pair counts %s" % (w, d, l, summary["pentanomial"])


def sum_summaries(parts, elo0, elo1, alpha=0.05, beta=0.05, names=None):
    """The summed summary of match summaries (dicts). Raises PartsError when
    their engines or limits differ."""
    if not parts:
        raise PartsError("no parts")
    names = names or ["part %d" % (i + 1) for i in range(len(parts))]
    first = parts[0]
    total = {key: first.get(key) for key in SAME}
    for key in COUNTED:
        total[key] = 0
    total["pentanomial"] = [0] * 5
    total["terminations"] = {}
    for name, part in zip(names, parts):
        for key in SAME:
            if part.get(key) != total[key]:
                raise PartsError("%s has %s %r, the first part %r" % (name, key, part.get(key), total[key]))
        try:
            for key in COUNTED:
                total[key] += part.get(key, 0)
            total["pentanomial"] = [a + b for a, b in zip(total["pentanomial"], part["pentanomial"])]
            for key, n in part.get("terminations", {}).items():
                total["terminations"][key] = total["terminations"].get(key, 0) + n
            why = disagreement(part)
        except (KeyError, TypeError, ValueError) as e:
            raise PartsError("%s is not a match summary (%s)" % (name, e))
        if why:
            raise PartsError("%s: %s" % (name, why))
    if not total["incomplete_pairs"]:
        del total["incomplete_pairs"]
    total["elo"] = stats.trinomial_elo(total["wins"], total["draws"], total["losses"])
    total["elo_pairs"] = stats.pentanomial_elo(total["pentanomial"])
    total["sprt"] = stats.sprt_block(total["pentanomial"], elo0, elo1, alpha, beta)
    return total


def sum_parts(paths, elo0, elo1, alpha=0.05, beta=0.05):
    """The summed summary of the part files at `paths`, with "parts"."""
    parts = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            parts.append(json.load(f))
    total = sum_summaries(parts, elo0, elo1, alpha, beta, names=list(paths))
    total["parts"] = list(paths)
    return total


def summary_line(total):
    """One line: games, W-D-L, Elo with interval, LLR with bounds, verdict."""
    sp = total["sprt"]
    return "%d games (%d parts), W-D-L %d-%d-%d, Elo %s, LLR %.2f [%.2f, %.2f]: %s" % (
        total["games"], len(total.get("parts", [])), total["wins"], total["draws"], total["losses"],
        stats.format_elo(total["elo_pairs"]), sp["llr"], sp["lower"], sp["upper"], sp["result"] or "undecided")


def main(argv=None):
    p = argparse.ArgumentParser(prog="sprt_sum.py", description=__doc__.split("\n\n")[0])
    p.add_argument("--sprt", required=True, metavar="ELO0,ELO1")
    p.add_argument("--alpha", type=float, default=0.05)
    p.add_argument("--beta", type=float, default=0.05)
    p.add_argument("--json", metavar="OUT", help="write the summed summary here")
    p.add_argument("parts", nargs="+", metavar="PART.json")

    def error(message):
        print("sprt_sum.py: %s" % message, file=sys.stderr)
        sys.exit(2)
    p.error = error
    args = p.parse_args(argv)
    try:
        elo0, elo1 = (float(x) for x in args.sprt.split(","))
    except ValueError:
        error("bad --sprt %r (want ELO0,ELO1)" % args.sprt)
    try:
        total = sum_parts(args.parts, elo0, elo1, args.alpha, args.beta)
    except PartsError as e:
        error(str(e))
    except (OSError, ValueError) as e:
        print("sprt_sum.py: cannot read a part: %s" % e, file=sys.stderr)
        return 1
    if args.json:
        tmp = "%s.tmp%d" % (args.json, os.getpid())
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(total, f, indent=2)
            f.write("\n")
        os.replace(tmp, args.json)
    print(summary_line(total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
