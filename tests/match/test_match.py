"""Tests of the match runner (tools/match) against a fake UCI engine.

Every run uses the fake engine of this folder (fake_engine.py), tiny clocks
and short timeouts; games between two "first legal move" engines end by
repetition within a few dozen plies.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools", "match")
sys.path.insert(0, TOOLS)
import chess_rules  # noqa: E402
import fastchess  # noqa: E402
import match  # noqa: E402
import sprt_sum  # noqa: E402
import stats  # noqa: E402

FAKE = "%s %s" % (sys.executable, os.path.join(HERE, "fake_engine.py"))
MATCH = os.path.join(TOOLS, "match.py")

OPENINGS = """# three openings; the second is given by EPD opcodes
rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1

rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - hmvc 0; fmvn 2;
rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1  # queen's pawn
"""


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run_match(tmp, *args):
    """Runs match.py; returns (exit code, stderr, summary or None, PGN games)."""
    pgn, out = os.path.join(tmp, "games.pgn"), os.path.join(tmp, "summary.json")
    for path in (pgn, out):
        if os.path.exists(path):
            os.remove(path)
    proc = subprocess.run([sys.executable, MATCH, "--pgn", pgn, "--json", out, "--concurrency", "1",
                           "--start-timeout", "5"] + list(args),
                          capture_output=True, text=True, timeout=60, cwd=tmp)
    summary = json.loads(read(out)) if os.path.exists(out) else None
    games = fastchess.parse_pgn(read(pgn)) if os.path.exists(pgn) else []
    return proc.returncode, proc.stderr, summary, games


def replay(game):
    """Replays a parsed PGN game's SAN moves from its FEN tag; returns the
    final board (fails the caller on an unknown or illegal move)."""
    board = chess_rules.Board.from_fen(game["tags"]["FEN"])
    text = re.sub(r"\{[^}]*\}", " ", game["moves"])
    for token in text.split():
        if re.fullmatch(r"\d+\.(\.\.)?", token) or token in ("1-0", "0-1", "1/2-1/2", "*"):
            continue
        by_san = {board.san(m): m for m in board.legal_moves()}
        if token not in by_san:
            raise AssertionError("move %r is not legal in %s" % (token, board.fen()))
        board.push(by_san[token])
    return board


class FaultTest(unittest.TestCase):
    """An engine that crashes, hangs, plays an illegal move or overruns its
    clock loses, the PGN says why, and it is restarted for the next game."""

    def test_faulty_engine_loses_and_is_restarted(self):
        cases = [  # fault arguments, limit, reason key, Termination tag, words of the reason
            ("crash-after 2", ["--nodes", "1"], "crash", "abandoned", "crashed"),
            ("hang-after 2", ["--nodes", "1", "--move-timeout", "1"], "hang", "stalled", "did not answer"),
            ("illegal-after 1", ["--nodes", "1"], "illegal", "rules infraction", "illegal move"),
            ("slow", ["--tc-a", "5+0", "--tc-b", "0.1+0", "--time-margin", "50", "--hang-grace", "3"], "time",
             "time forfeit", "lost on time"),
        ]
        for fault, limit, reason, tag, words in cases:
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as tmp:
                log = os.path.join(tmp, "uci.log")
                code, err, s, games = run_match(
                    tmp, "--engine-a", FAKE, "--name-a", "good", "--engine-b", "%s %s" % (FAKE, fault),
                    "--name-b", "bad", "--games", "2", "--uci-log", log, *limit)
                self.assertEqual(code, 0, err)
                self.assertEqual((s["wins"], s["draws"], s["losses"]), (2, 0, 0))
                self.assertEqual(s["pentanomial"], [0, 0, 0, 0, 1])
                self.assertEqual(s["terminations"][reason], 2)
                self.assertIsNone(sprt_sum.disagreement(s))
                self.assertEqual(len(games), 2)
                for g in games:
                    self.assertEqual(g["tags"]["Termination"], tag)
                    self.assertIn(words, g["moves"])
                    loser_white = g["tags"]["White"] == "bad"
                    self.assertEqual(g["tags"]["Result"], "0-1" if loser_white else "1-0")
                    replay(g)
                # The PGN alone gives the same summary (as fastchess.py reads it).
                again = fastchess.summary_from_pgn(read(os.path.join(tmp, "games.pgn")), "good", "bad", s["limits"])
                for key in ("wins", "draws", "losses", "pentanomial", "terminations"):
                    self.assertEqual(again[key], s[key], key)
                # Started for the first game and again for the second.
                starts = re.findall(r"bad\((\d+)\) > uci$", read(log), re.M)
                self.assertGreaterEqual(len(set(starts)), 2, "the faulty engine was not restarted")

    def test_engine_that_cannot_start(self):
        with tempfile.TemporaryDirectory() as tmp:
            code, err, _, games = run_match(tmp, "--engine-a", FAKE + " no-uciok", "--engine-b", FAKE,
                                            "--nodes", "1", "--start-timeout", "0.5")
            self.assertEqual(code, 2)
            self.assertEqual(len(err.strip().splitlines()), 1, err)
            self.assertIn("cannot start", err)
            self.assertEqual(games, [])
            code, err, _, games = run_match(tmp, "--engine-a", "/nonexistent/engine", "--engine-b", FAKE,
                                            "--nodes", "1")
            self.assertEqual(code, 2)
            self.assertIn("cannot start", err)
            self.assertEqual(games, [])

    def test_bad_arguments(self):
        cases = [
            ["--engine-a", FAKE, "--engine-b", FAKE],  # no limit
            ["--engine-a", FAKE, "--engine-b", FAKE, "--nodes", "5", "--tc", "1+0"],
            ["--engine-a", FAKE, "--engine-b", FAKE, "--tc", "fast"],
            ["--engine-a", FAKE, "--engine-b", FAKE, "--nodes", "5", "--openings", "/nonexistent.epd"],
            ["--engine-a", FAKE, "--engine-b", FAKE, "--nodes", "5", "--sprt", "10"],
            ["--engine-a", FAKE, "--nodes", "5"],
            ["--engine-a", FAKE, "--engine-b", FAKE, "--nodes-a", "5"],  # node odds need both sides
            ["--engine-a", FAKE, "--engine-b", FAKE, "--nodes-a", "5", "--nodes-b", "5", "--tc", "1+0"],
            ["--engine-a", FAKE, "--engine-b", FAKE, "--nodes-a", "0", "--nodes-b", "5"],
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for args in cases:
                code, err, _, _ = run_match(tmp, *args)
                self.assertEqual(code, 2, args)
                self.assertEqual(len(err.strip().splitlines()), 1, err)


class GameTest(unittest.TestCase):
    def test_pgn_openings_and_summary(self):
        with tempfile.TemporaryDirectory() as tmp:
            book = os.path.join(tmp, "book.epd")
            write(book, OPENINGS)
            code, err, s, games = run_match(
                tmp, "--engine-a", FAKE, "--name-a", "one", "--engine-b", FAKE, "--name-b", "two",
                "--nodes", "1", "--games", "3", "--openings", book, "--opening-offset", "1")
            self.assertEqual(code, 0, err)
            self.assertEqual(s["games"], 4)  # rounded up to pairs
            self.assertEqual(s["openings"], {"file": book, "seed": None, "offset": 1, "used": 2})
            self.assertEqual(s["limits"], "nodes 1")
            self.assertEqual(sum(s["pentanomial"]), 2)
            self.assertEqual(s["wins"] + s["draws"] + s["losses"], 4)
            self.assertIsNone(sprt_sum.disagreement(s))
            fens = match.parse_openings(book)
            by_round = {int(g["tags"]["Round"]): g for g in games}
            self.assertEqual(sorted(by_round), [1, 2, 3, 4])
            for rnd, g in by_round.items():
                tags = g["tags"]
                for key in ("Event", "Site", "Date", "White", "Black", "Result", "SetUp", "Termination"):
                    self.assertIn(key, tags)
                self.assertEqual(tags["FEN"], fens[1 + (rnd - 1) // 2])
                self.assertEqual(tags["White"], "one" if rnd % 2 else "two")
                board = replay(g)
                out = board.outcome()
                self.assertIsNotNone(out, "the game did not end by the rules")
                self.assertEqual(out[0], tags["Result"])
                self.assertEqual(int(tags["PlyCount"]), len(board.moves_played()))
            self.assertEqual(fens[1], "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2")

    def test_opening_lines(self):
        pos = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -"
        cases = [  # line, FEN used
            (pos, pos + " 0 1"),
            (pos + " 3", pos + " 3 1"),
            (pos + " 3 7", pos + " 3 7"),
            (pos + ' hmvc 2; fmvn 9; id "x";', pos + " 2 9"),
            (pos + " 0 4  # a comment", pos + " 0 4"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            book = os.path.join(tmp, "book.epd")
            write(book, "# comment\n\n" + "\n".join(line for line, _ in cases) + "\n")
            self.assertEqual(match.parse_openings(book), [fen for _, fen in cases])
            write(book, "not a fen\n")
            with self.assertRaises(match.UsageError):
                match.parse_openings(book)

    def test_opening_order_with_seed(self):
        with tempfile.TemporaryDirectory() as tmp:
            book = os.path.join(tmp, "book.epd")
            write(book, chess_rules.Board.start().fen() + "\n" + OPENINGS)
            args = ["--engine-a", FAKE, "--engine-b", FAKE, "--nodes", "1", "--openings", book, "--games", "4"]
            in_file = match.parse_openings(book)
            orders = {seed: match.config_from_args(args + ["--seed", str(seed)]).fens for seed in range(1, 9)}
            # One seed gives one order, every time; it is the book's openings, shuffled.
            self.assertEqual(orders[7], match.config_from_args(args + ["--seed", "7"]).fens)
            for fens in orders.values():
                self.assertEqual(sorted(fens), sorted(in_file))
            # Other seeds give other orders, and without a seed the book's order is kept.
            self.assertGreater(len({tuple(fens) for fens in orders.values()}), 4, orders)
            self.assertTrue(any(fens != in_file for fens in orders.values()))
            self.assertEqual(match.config_from_args(args).fens, in_file)

    def test_time_odds_and_adjudication(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "uci.log")
            code, err, s, games = run_match(
                tmp, "--engine-a", FAKE + " score 300", "--name-a", "a", "--engine-b", FAKE + " score -300",
                "--name-b", "b", "--tc-a", "5+0.1", "--tc-b", "2.5+0.05", "--games", "2",
                "--resign-moves", "2", "--resign-score", "250", "--uci-log", log)
            self.assertEqual(code, 0, err)
            self.assertEqual(s["limits"], "tc 5+0.1 / 2.5+0.05")
            self.assertEqual((s["wins"], s["terminations"]["adjudication"]), (2, 2))
            for g in games:
                self.assertEqual(g["tags"]["Termination"], "adjudication")
                self.assertEqual(int(g["tags"]["PlyCount"]), 4)
                # Each move's score, depth, nodes and time, as clock_use.py reads them.
                self.assertRegex(g["moves"], r"\{[+-]3\.00 d1 n1234 \d+\.\d\ds\}")
            text = read(log)
            self.assertIn("go wtime 5000 btime 2500 winc 100 binc 50", text)
            self.assertIn("go wtime 2500 btime 5000 winc 50 binc 100", text)

    def test_node_odds(self):
        # Each engine searches its own node limit; --nodes gives the side
        # without one its limit.
        for args, limits, go in ((["--nodes-a", "300", "--nodes-b", "100"], "nodes 300 / 100", (300, 100)),
                                 (["--nodes", "100", "--nodes-a", "300"], "nodes 300 / 100", (300, 100)),
                                 (["--nodes", "100", "--nodes-b", "100"], "nodes 100", (100, 100))):
            with tempfile.TemporaryDirectory() as tmp:
                log = os.path.join(tmp, "uci.log")
                code, err, s, _ = run_match(tmp, "--engine-a", FAKE, "--name-a", "a", "--engine-b", FAKE,
                                            "--name-b", "b", "--games", "2", "--max-plies", "6", "--uci-log", log,
                                            *args)
                self.assertEqual(code, 0, err)
                self.assertEqual(s["limits"], limits)
                sent = {side: {line.split()[-1] for line in read(log).splitlines()
                               if " %s(" % side in line and " > go " in line} for side in "ab"}
                self.assertEqual(sent, {"a": {str(go[0])}, "b": {str(go[1])}}, args)

    def test_max_plies_and_draw_adjudication(self):
        cases = [  # extra arguments, reason key, plies
            (["--max-plies", "7"], "max-plies", 7),
            (["--draw-moves", "2", "--draw-score", "5", "--draw-after", "10"], "adjudication", 10),
        ]
        for extra, reason, plies in cases:
            with self.subTest(extra=extra), tempfile.TemporaryDirectory() as tmp:
                code, err, s, games = run_match(tmp, "--engine-a", FAKE + " score 0", "--engine-b",
                                                FAKE + " score 0", "--nodes", "1", *extra)
                self.assertEqual(code, 0, err)
                self.assertEqual((s["draws"], s["terminations"][reason]), (2, 2))
                self.assertEqual([int(g["tags"]["PlyCount"]) for g in games], [plies, plies])


class SprtTest(unittest.TestCase):
    def test_sprt_stops_at_a_bound_between_pairs(self):
        cases = [(" score 300", " score -300", "H1"), (" score -300", " score 300", "H0")]
        for a, b, result in cases:
            with self.subTest(result=result), tempfile.TemporaryDirectory() as tmp:
                code, err, s, games = run_match(
                    tmp, "--engine-a", FAKE + a, "--engine-b", FAKE + b, "--nodes", "1", "--games", "400",
                    "--resign-moves", "1", "--resign-score", "200", "--sprt", "0,100", "--concurrency", "2")
                self.assertEqual(code, 0, err)
                sp = s["sprt"]
                self.assertEqual(sp["result"], result)
                self.assertLess(s["games"], 400)
                self.assertIsNone(sprt_sum.disagreement(s))
                self.assertEqual(s["games"] % 2, 0)
                self.assertNotIn("incomplete_pairs", s)
                self.assertEqual(len(games), s["games"])
                self.assertTrue(sp["llr"] >= sp["upper"] or sp["llr"] <= sp["lower"])
                self.assertEqual((sp["elo0"], sp["elo1"], sp["alpha"], sp["beta"]), (0, 100, 0.05, 0.05))


class SumTest(unittest.TestCase):
    def part(self, penta, limits="nodes 20000"):
        w = penta[4] * 2 + penta[3]
        l = penta[0] * 2 + penta[1]
        d = 2 * sum(penta) - w - l
        return {"engine_a": "new", "engine_b": "old", "limits": limits, "games": 2 * sum(penta), "wins": w,
                "draws": d, "losses": l, "pentanomial": penta, "terminations": {"mate": 2 * sum(penta)}}

    def test_two_undecided_parts_decide_together(self):
        parts = [self.part([3, 8, 21, 22, 19]), self.part([3, 9, 22, 23, 20])]
        for p in parts:
            self.assertIsNone(sprt_sum.sum_summaries([p], 0, 10)["sprt"]["result"])
        with tempfile.TemporaryDirectory() as tmp:
            paths = []
            for i, p in enumerate(parts):
                paths.append(os.path.join(tmp, "part%d.json" % i))
                write(paths[-1], json.dumps(p))
            total = sprt_sum.sum_parts(paths, 0, 10, 0.05, 0.05)
            self.assertEqual(total["pentanomial"], [6, 17, 43, 45, 39])
            self.assertEqual(total["games"], 300)
            self.assertEqual(total["terminations"], {"mate": 300})
            self.assertAlmostEqual(total["sprt"]["llr"], 3.1646, places=3)
            self.assertEqual(total["sprt"]["result"], "H1")
            self.assertEqual(total["parts"], paths)
            out = os.path.join(tmp, "sum.json")
            proc = subprocess.run([sys.executable, os.path.join(TOOLS, "sprt_sum.py"), "--sprt", "0,10",
                                   "--json", out] + paths, capture_output=True, text=True, cwd=tmp)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertIn("300 games", proc.stdout)
            self.assertIn("H1", proc.stdout)
            self.assertEqual(json.loads(read(out))["sprt"]["result"], "H1")

    def test_w_d_l_must_be_the_games_of_the_pair_counts(self):
        cases = [  # games, W-D-L, pentanomial, incomplete pairs, words of the disagreement (None: they agree)
            (4, (1, 2, 1), [0, 0, 2, 0, 0], 0, None),  # two pairs of 1 point: D+D and W+L
            (4, (0, 4, 0), [0, 0, 2, 0, 0], 0, None),
            (4, (2, 0, 2), [0, 0, 2, 0, 0], 0, None),
            (4, (1, 3, 0), [0, 0, 2, 0, 0], 0, "does not fit"),  # the points differ
            (4, (3, 1, 0), [0, 0, 0, 1, 1], 0, None),
            (4, (4, 0, 0), [0, 0, 0, 1, 1], 0, "does not fit"),
            (4, (2, 1, 1), [0, 0, 0, 1, 1], 0, "does not fit"),  # W+W takes two of the wins
            (5, (3, 1, 1), [0, 0, 0, 1, 1], 1, None),  # the single game a loss
            (5, (4, 1, 0), [0, 0, 0, 1, 1], 1, None),
            (5, (3, 2, 0), [0, 0, 0, 1, 1], 0, "are not the 2 pairs"),
            (4, (3, 0, 0), [0, 0, 0, 1, 1], 0, "is not its 4 games"),
        ]
        for games, (w, d, l), penta, single, words in cases:
            with self.subTest(wdl=(w, d, l), penta=penta, single=single):
                summary = dict(self.part(penta), games=games, wins=w, draws=d, losses=l)
                if single:
                    summary["incomplete_pairs"] = single
                why = sprt_sum.disagreement(summary)
                if words is None:
                    self.assertIsNone(why)
                else:
                    self.assertIn(words, why or "")
                    with self.assertRaisesRegex(sprt_sum.PartsError, "part 1: "):
                        sprt_sum.sum_summaries([summary], 0, 10)

    def test_parts_of_different_matches_are_refused(self):
        base = self.part([1, 2, 3, 2, 1])
        for key, value in [("limits", "nodes 10000"), ("engine_a", "other"), ("engine_b", "other")]:
            other = dict(base, **{key: value})
            with self.assertRaises(sprt_sum.PartsError):
                sprt_sum.sum_summaries([base, other], 0, 10)
        with tempfile.TemporaryDirectory() as tmp:
            paths = [os.path.join(tmp, "a.json"), os.path.join(tmp, "b.json")]
            write(paths[0], json.dumps(base))
            write(paths[1], json.dumps(dict(base, limits="tc 10+0.1")))
            proc = subprocess.run([sys.executable, os.path.join(TOOLS, "sprt_sum.py"), "--sprt", "0,10"] + paths,
                                  capture_output=True, text=True)
            self.assertEqual(proc.returncode, 2)
            self.assertIn("limits", proc.stderr)


class FastchessTest(unittest.TestCase):
    def test_pgn_to_summary(self):
        text = read(os.path.join(HERE, "data", "fastchess_games.pgn"))
        s = fastchess.summary_from_pgn(text, "new", "old", "tc 10+0.1", sprt=(0, 10, 0.05, 0.05))
        self.assertEqual((s["games"], s["wins"], s["draws"], s["losses"]), (6, 3, 2, 1))
        # Three openings, each played twice (out of order in the file): the
        # pairs are W+D, D+L and W+W from new's view.
        self.assertEqual(s["pentanomial"], [0, 1, 0, 1, 1])
        self.assertEqual(s["terminations"]["mate"], 1)
        self.assertEqual(s["terminations"]["time"], 1)
        self.assertEqual(s["terminations"]["repetition"], 1)
        self.assertEqual(s["terminations"]["adjudication"], 1)
        self.assertEqual(s["terminations"]["illegal"], 1)
        self.assertEqual(s["terminations"]["hang"], 1)
        self.assertNotIn("incomplete_pairs", s)
        self.assertIsNone(sprt_sum.disagreement(s))
        # Three pairs decide nothing: the LLR of those pairs, inside its bounds.
        sp = s["sprt"]
        self.assertIsNone(sp["result"])
        self.assertAlmostEqual(sp["llr"], stats.llr_pentanomial([0, 1, 0, 1, 1], 0, 10))
        self.assertAlmostEqual(sp["lower"], -2.944, places=3)
        self.assertAlmostEqual(sp["upper"], 2.944, places=3)
        self.assertTrue(sp["lower"] < sp["llr"] < sp["upper"], sp)

    def test_command_line(self):
        args = ["--engine-a", "./tevo --flag", "--name-a", "new", "--engine-b", "/usr/games/x", "--name-b",
                "old", "--option", "Hash=16", "--option-b", "Move Overhead=20", "--tc", "10+0.1",
                "--games", "9", "--opening-offset", "3", "--sprt", "0,10", "--concurrency", "2"]
        cfg = match.config_from_args(args)
        cmd = fastchess.fastchess_command(cfg, "fastchess", "/tmp/b.epd", "/tmp/g.pgn")
        line = " ".join(cmd)
        for part in ["-engine cmd=./tevo name=new args=--flag option.Hash=16",
                     "-engine cmd=/usr/games/x name=old option.Hash=16 option.Move Overhead=20",
                     "-each proto=uci timemargin=100 tc=10+0.1", "-rounds 5 -games 2 -repeat -concurrency 2",
                     "-openings file=/tmp/b.epd format=epd order=sequential start=1",
                     "-sprt elo0=0 elo1=10 alpha=0.05 beta=0.05 model=logistic"]:
            self.assertIn(part, line)
        cfg = match.config_from_args(args[:-10] + ["--nodes", "500"])
        self.assertIn("-each proto=uci timemargin=100 nodes=500", " ".join(
            fastchess.fastchess_command(cfg, "fastchess", "b.epd", "g.pgn")))
        # Node odds go with each engine.
        cfg = match.config_from_args(args[:-10] + ["--nodes-a", "1500", "--nodes-b", "500"])
        line = " ".join(fastchess.fastchess_command(cfg, "fastchess", "b.epd", "g.pgn"))
        self.assertIn("option.Hash=16 nodes=1500 -engine", line)
        self.assertIn("option.Move Overhead=20 nodes=500 -each proto=uci timemargin=100 -rounds", line)


if __name__ == "__main__":
    unittest.main()
