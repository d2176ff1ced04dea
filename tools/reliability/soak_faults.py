#!/usr/bin/env python3
"""The faults of one soak match, counted from the runner's PGN and JSON.

    soak_faults.py LABEL PGN JSON RUNNER_STATUS GAMES OPPONENT_NAME

A game ended by a fault carries one of the PGN Termination tags below and
was lost by the side at fault. In the self-match (OPPONENT_NAME "Tevo-b")
both sides are Tevo. Prints one line; the exit status is 1 when any fault
was Tevo's, the runner failed, or fewer than GAMES games were played.
"""
import json
import os
import re
import sys

# Termination tag -> the kind of fault.
FAULTS = {"time forfeit": "time losses", "rules infraction": "illegal moves",
          "abandoned": "crashes/disconnects", "stalled": "hangs"}
SELF_OPPONENT = "Tevo-b"


def games_of(text):
    """The tag pairs of each game of a PGN text, in order."""
    text = text.strip()
    if not text:
        return []
    return [dict(re.findall(r'^\[(\w+) "(.*)"\]$', block, re.M))
            for block in re.split(r"\n\n(?=\[Event )", text)]


def count_faults(games, opponent):
    """{"tevo": {kind: n}, "opponent": {kind: n}} over the games' tags."""
    counts = {side: dict.fromkeys(FAULTS.values(), 0) for side in ("tevo", "opponent")}
    for tags in games:
        kind = FAULTS.get(tags.get("Termination"))
        if not kind:
            continue
        loser = tags.get("White") if tags.get("Result") == "0-1" else tags.get("Black")
        side = "opponent" if loser == opponent and opponent != SELF_OPPONENT else "tevo"
        counts[side][kind] += 1
    return counts


def verdict(label, games, counts, summary, status, wanted):
    """The report line and whether the match passed."""
    line = "%s: %d games, Tevo %d-%d-%d; Tevo's faults: %s; the opponent's: %s" % (
        label, len(games), summary.get("wins", 0), summary.get("draws", 0), summary.get("losses", 0),
        ", ".join("%s %d" % kv for kv in counts["tevo"].items()),
        ", ".join("%s %d" % kv for kv in counts["opponent"].items()))
    problems = []
    tevo = sum(counts["tevo"].values())
    if tevo:
        problems.append("%d game(s) ended by a fault of Tevo's" % tevo)
    if status != 0 or "error" in summary:
        problems.append("the runner ended with status %d%s"
                        % (status, ": " + summary["error"] if "error" in summary else ""))
    if len(games) < wanted:
        problems.append("%d of %d games played" % (len(games), wanted))
    return line + ("; FAIL: " + "; ".join(problems) if problems else "; ok"), not problems


def main(argv):
    """Reads the files, prints the line; 0 when the match passed."""
    label, pgn, summary_file, status, wanted, opponent = argv
    text = open(pgn, encoding="utf-8").read() if os.path.exists(pgn) else ""
    summary = json.load(open(summary_file)) if os.path.exists(summary_file) else {}
    games = games_of(text)
    line, ok = verdict(label, games, count_faults(games, opponent), summary, int(status), int(wanted))
    print(line)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
