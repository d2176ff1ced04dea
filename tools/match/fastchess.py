#!/usr/bin/env python3
"""The same match as match.py, played by fastchess where it is installed.

Takes match.py's main options (engines, names, options, --tc/--tc-a/--tc-b,
--nodes, --movetime, --time-margin, --games, --concurrency, --openings,
--opening-offset, --seed, adjudication, --pgn, --json, --sprt/--alpha/
--beta, -v), builds the fastchess command line, runs it and turns the PGN
it wrote into match.py's JSON summary, with this project's statistics.

  fastchess.py [--fastchess PATH] [--dry-run] MATCH.PY OPTIONS...

fastchess is looked up as $FASTCHESS, then `fastchess` on the PATH.
--dry-run prints the command line instead of running it.

The openings are handed over as a temporary EPD file in the order match.py
would use them (shuffled with --seed), read sequentially from the offset,
so both runners play the same openings. Pairs are the two games of one
opening with colours swapped.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match  # noqa: E402
import stats  # noqa: E402

TERMINATIONS = ["mate", "stalemate", "repetition", "fifty", "insufficient", "adjudication",
                "time", "illegal", "crash", "hang", "max-plies"]

# The reason of a game from the text of its PGN (fastchess writes it in the
# last move's comment, match.py in a comment before the result). The first
# pattern that matches wins.
REASON_PATTERNS = [
    ("time", r"loses on time|lost on time|time forfeit"),
    ("illegal", r"illegal move|rules infraction"),
    ("hang", r"stalls|did not answer|stalled"),
    ("crash", r"disconnects|crashed|abandoned"),
    ("max-plies", r"drawn after \d+ plies"),
    ("adjudication", r"adjudication|engines agree|engines see a draw"),
    ("mate", r"mates|checkmate"),
    ("stalemate", r"stalemate"),
    ("repetition", r"repetition"),
    ("fifty", r"fifty"),
    ("insufficient", r"insufficient"),
]


# -- PGN to summary ---------------------------------------------------------
def parse_pgn(text):
    """The games of a PGN text: a list of {"tags": {...}, "moves": text}."""
    games, tags, moves = [], None, []
    for line in text.splitlines():
        m = re.match(r'\s*\[(\w+)\s+"((?:[^"\\]|\\.)*)"\]\s*$', line)
        if m:
            if tags is not None and moves:
                games.append({"tags": tags, "moves": "\n".join(moves)})
                tags, moves = None, []
            if tags is None:
                tags = {}
            tags[m.group(1)] = m.group(2).replace('\\"', '"').replace("\\\\", "\\")
        elif tags is not None and line.strip():
            moves.append(line)
    if tags is not None:
        games.append({"tags": tags, "moves": "\n".join(moves)})
    return games


def game_reason(game):
    """The termination key (as in the summary) of a parsed game."""
    tag = game["tags"].get("Termination", "").lower()
    comments = " ".join(re.findall(r"\{([^}]*)\}", game["moves"]))
    text = tag + " " + comments.lower()
    for key, pattern in REASON_PATTERNS:
        if re.search(pattern, text):
            return key
    return "adjudication" if tag == "adjudication" else "mate"


def a_points(game, name_a):
    """A's points in a parsed game, or None for an unfinished one."""
    result = game["tags"].get("Result")
    if result == "1/2-1/2":
        return 0.5
    if result not in ("1-0", "0-1"):
        return None
    return 1.0 if (result == "1-0") == (game["tags"].get("White") == name_a) else 0.0


def _round_key(game):
    text = game["tags"].get("Round", "")
    try:
        return (0, float(text))
    except ValueError:
        return (1, 0.0)


def pairs_of(games, name_a):
    """Pairs of games on one opening with colours swapped: walks the games
    in Round order and matches each with an earlier open game of the same
    FEN whose colours are the other way round. Returns (pairs, unpaired)."""
    ordered = sorted(games, key=_round_key)  # stable: file order within a round
    open_games, pairs = [], []
    for g in ordered:
        fen = g["tags"].get("FEN", "startpos")
        a_white = g["tags"].get("White") == name_a
        for i, (other, other_fen, other_white) in enumerate(open_games):
            if other_fen == fen and other_white != a_white:
                pairs.append((other, g))
                del open_games[i]
                break
        else:
            open_games.append((g, fen, a_white))
    return pairs, [g for g, _, _ in open_games]


def summary_from_pgn(text, name_a, name_b, limits, sprt=None, openings=None, options=None):
    """match.py's summary of the games between name_a and name_b in a PGN
    text; sprt is (elo0, elo1, alpha, beta) or None."""
    games = [g for g in parse_pgn(text)
             if {g["tags"].get("White"), g["tags"].get("Black")} == {name_a, name_b}
             and a_points(g, name_a) is not None]
    wdl = [0, 0, 0]
    terminations = dict.fromkeys(TERMINATIONS, 0)
    for g in games:
        wdl[{1.0: 0, 0.5: 1, 0.0: 2}[a_points(g, name_a)]] += 1
        terminations[game_reason(g)] += 1
    pairs, unpaired = pairs_of(games, name_a)
    penta = [0] * 5
    for first, second in pairs:
        penta[stats.pair_index(a_points(first, name_a), a_points(second, name_a))] += 1
    w, d, l = wdl
    s = {"engine_a": name_a, "engine_b": name_b, "limits": limits, "games": w + d + l,
         "wins": w, "draws": d, "losses": l, "pentanomial": penta, "terminations": terminations,
         "elo": stats.trinomial_elo(w, d, l), "elo_pairs": stats.pentanomial_elo(penta)}
    if sprt:
        s["sprt"] = stats.sprt_block(penta, *sprt)
    if openings is not None:
        s["openings"] = openings
    if options is not None:
        s["options"] = options
    if unpaired:
        s["incomplete_pairs"] = len(unpaired)
    return s


# -- the command line -------------------------------------------------------
def engine_args(engine, tc):
    """fastchess's -engine arguments for one of cfg.engines."""
    argv = shlex.split(engine["cmd"])
    out = ["-engine", "cmd=" + argv[0], "name=" + engine["name"]]
    if len(argv) > 1:
        out.append("args=" + " ".join(shlex.quote(a) for a in argv[1:]))
    if engine["dir"]:
        out.append("dir=" + engine["dir"])
    if tc is not None:
        out.append("tc=%s" % match.tc_text(tc))
    for name, value in engine["options"]:
        out.append("option.%s=%s" % (name, "true" if value is None else value))
    return out


def fastchess_command(cfg, exe, epd_path, pgn_path):
    """The fastchess command line for a match.py configuration."""
    odds = cfg.kind == "tc" and cfg.tc["a"] != cfg.tc["b"]
    node_odds = cfg.kind == "nodes" and cfg.nodes["a"] != cfg.nodes["b"]
    cmd = [exe]
    for side in ("a", "b"):
        cmd += engine_args(cfg.engines[side], cfg.tc[side] if odds else None)
        if node_odds:
            cmd.append("nodes=%d" % cfg.nodes[side])
    each = ["-each", "proto=uci", "timemargin=%d" % cfg.time_margin]
    if cfg.kind == "tc" and not odds:
        each.append("tc=%s" % match.tc_text(cfg.tc["a"]))
    elif cfg.kind == "nodes" and not node_odds:
        each.append("nodes=%d" % cfg.nodes["a"])
    elif cfg.kind == "movetime":
        each.append("st=%g" % (cfg.movetime / 1000.0))
    cmd += each
    cmd += ["-rounds", str(cfg.games // 2), "-games", "2", "-repeat", "-concurrency", str(cfg.concurrency),
            "-recover"]
    cmd += ["-openings", "file=" + epd_path, "format=epd", "order=sequential",
            "start=%d" % (cfg.offset % len(cfg.fens) + 1)]
    cmd += ["-pgnout", "file=" + pgn_path]
    if cfg.resign_moves > 0:
        cmd += ["-resign", "movecount=%d" % cfg.resign_moves, "score=%d" % cfg.resign_score]
    if cfg.draw_moves > 0:
        cmd += ["-draw", "movenumber=%d" % ((cfg.draw_after + 1) // 2), "movecount=%d" % cfg.draw_moves,
                "score=%d" % cfg.draw_score]
    if cfg.max_plies > 0:
        cmd += ["-maxmoves", str((cfg.max_plies + 1) // 2)]
    if cfg.sprt:
        elo0, elo1, alpha, beta = cfg.sprt
        cmd += ["-sprt", "elo0=%g" % elo0, "elo1=%g" % elo1, "alpha=%g" % alpha, "beta=%g" % beta,
                "model=logistic"]
    return cmd


def find_fastchess(explicit):
    return explicit or os.environ.get("FASTCHESS") or shutil.which("fastchess")


def main(argv=None, out=sys.stdout):
    argv = list(sys.argv[1:] if argv is None else argv)
    exe, dry = None, False
    if "--fastchess" in argv:
        i = argv.index("--fastchess")
        exe = argv[i + 1] if i + 1 < len(argv) else None
        del argv[i:i + 2]
    if "--dry-run" in argv:
        argv.remove("--dry-run")
        dry = True
    try:
        cfg = match.config_from_args(argv)
    except match.UsageError as e:
        print("fastchess.py: %s" % e, file=sys.stderr)
        return 2
    match.warn_oversubscribed(cfg, "fastchess.py")
    if cfg.engines["a"]["name"] == cfg.engines["b"]["name"]:
        print("fastchess.py: give the engines different names (--name-a, --name-b)", file=sys.stderr)
        return 2
    exe = find_fastchess(exe)
    if not exe and not dry:
        print("fastchess.py: fastchess not found (set FASTCHESS or --fastchess PATH)", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="fastchess-") as tmp:
        epd = os.path.join(tmp, "openings.epd")
        with open(epd, "w", encoding="utf-8") as f:
            f.write("".join(fen + "\n" for fen in cfg.fens))
        pgn = os.path.abspath(cfg.pgn) if cfg.pgn else os.path.join(tmp, "games.pgn")
        start = os.path.getsize(pgn) if os.path.exists(pgn) else 0
        cmd = fastchess_command(cfg, exe or "fastchess", epd, pgn)
        if dry:
            print(" ".join(shlex.quote(c) for c in cmd), file=out)
            return 0
        try:
            run = subprocess.run(cmd, stdout=None if cfg.verbose else subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        except OSError as e:
            print("fastchess.py: cannot run %s: %s" % (exe, e.strerror), file=sys.stderr)
            return 2
        if not os.path.exists(pgn):
            tail = (run.stdout or "").strip().splitlines()[-1:] or ["no output"]
            print("fastchess.py: fastchess wrote no games (exit %d: %s)" % (run.returncode, tail[0]),
                  file=sys.stderr)
            return 1
        with open(pgn, encoding="utf-8", errors="replace") as f:
            f.seek(start)
            text = f.read()
    openings = {"file": cfg.openings_file, "seed": cfg.seed, "offset": cfg.offset}
    s = summary_from_pgn(text, cfg.engines["a"]["name"], cfg.engines["b"]["name"], cfg.limits, cfg.sprt,
                         openings, {side: dict(cfg.engines[side]["options"]) for side in ("a", "b")})
    s["openings"]["used"] = sum(s["pentanomial"]) + s.get("incomplete_pairs", 0)
    if cfg.json:
        match.write_json(cfg.json, s)
    line = "%s - %s, %s: %d games, %d-%d-%d, Elo %s" % (
        s["engine_a"], s["engine_b"], s["limits"], s["games"], s["wins"], s["draws"], s["losses"],
        stats.format_elo(s["elo_pairs"]))
    if "sprt" in s:
        line += ", LLR %.2f [%.2f, %.2f] %s" % (s["sprt"]["llr"], s["sprt"]["lower"], s["sprt"]["upper"],
                                                s["sprt"]["result"] or "undecided")
    print(line, file=out)
    if run.returncode != 0:
        print("fastchess.py: fastchess exited with %d" % run.returncode, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
