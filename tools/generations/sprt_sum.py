#!/usr/bin/env python3
"""Adds up the parts of an SPRT played as separate runs (across sessions).

Each part is a match runner summary (--json) of games between the same two
engines at the same limits, over openings not used by another part. The
pair counts (pentanomial) of the parts are added and the runner's own
statistics are applied to the total: the generalised SPRT log-likelihood
ratio of H1 (elo1) against H0 (elo0) with alpha = beta = 0.05, and the Elo
estimate with its 95 % interval. Checking the total only between parts
looks less often than the runner does between games, which can only lower
the error rates.

  tools/generations/sprt_sum.py RUNNER ELO0,ELO1 OUT.json PART.json...

RUNNER is the match runner's match.py, whose statistics are used. OUT.json
gets the summed summary with "sprt": {"llr", "lower", "upper", "result"},
result "H1", "H0" or null (undecided). Prints one line.
"""
import json
import runpy
import sys
import types


def load_runner(path):
    """The runner's functions and constants, read from its file."""
    return types.SimpleNamespace(**runpy.run_path(path))


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__.strip().split("\n\n")[2])
    runner = load_runner(argv[0])
    elo0, elo1 = (float(x) for x in argv[1].split(","))
    out_path, parts = argv[2], argv[3:]
    total = {"games": 0, "wins": 0, "draws": 0, "losses": 0, "pentanomial": [0] * 5, "parts": []}
    for path in parts:
        s = json.load(open(path))
        for key in ("games", "wins", "draws", "losses"):
            total[key] += s[key]
        total["pentanomial"] = [a + b for a, b in zip(total["pentanomial"], s["pentanomial"])]
        total["parts"].append(path)
        for key in ("engine_a", "engine_b", "limits"):
            total.setdefault(key, s.get(key))
            if s.get(key) != total[key]:
                sys.exit("sprt_sum.py: %s has %s %r, the first part %r" % (path, key, s.get(key), total[key]))
    penta = total["pentanomial"]
    est = runner.elo_estimate(penta, runner.PENTA_VALUES)
    if est:
        total["elo_pairs"] = {"elo": est[0], "low": est[1], "high": est[2]}
    llr = runner.sprt_llr(penta, runner.PENTA_VALUES, elo0, elo1)
    lower, upper = runner.sprt_bounds(0.05, 0.05)
    result = "H1" if llr >= upper else "H0" if llr <= lower else None
    total["sprt"] = {"elo0": elo0, "elo1": elo1, "llr": llr, "lower": lower, "upper": upper, "result": result}
    with open(out_path, "w") as out:
        json.dump(total, out, indent=2)
        out.write("\n")
    elo = ("Elo %+.1f [%+.1f, %+.1f]" % est) if est else "no pairs"
    print("%d games (%d parts), W-D-L %d-%d-%d, %s, LLR %.2f [%.2f, %.2f]: %s" %
          (total["games"], len(parts), total["wins"], total["draws"], total["losses"], elo,
           llr, lower, upper, result or "undecided"))


if __name__ == "__main__":
    main(sys.argv[1:])
