"""clock_use.py: the clocks followed through the runner's PGN."""
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "match"))
import clock_use  # noqa: E402

# Black to move first, time odds: A ("full") has 10+0.1, B ("quarter") 2.5+0.025.
ODDS_GAME = """[Event "Tevo match"]
[White "quarter"]
[Black "full"]
[Result "0-1"]
[FEN "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"]
[TimeControl "tc 10+0.1 / 2.5+0.025"]

1... e5 {+0.20 d12 n500000 1.00s} 2. Nf3 {-0.10 d9 0.50s} Nc6 {+0.25 d14 n1200000 2.00s}
3. Bb5 {#-3 d7 0.25s} {Black mates} 0-1

"""

# No clock: a node-limited game is skipped.
NODES_GAME = """[Event "Tevo match"]
[White "a"]
[Black "b"]
[Result "1/2-1/2"]
[TimeControl "nodes 20000"]

1. e4 {+0.30 d10 0.01s} e5 {-0.20 d10 0.01s} 1/2-1/2

"""


class ClockUse(unittest.TestCase):
    def test_clocks_follow_each_side_with_its_own_time_control(self):
        tags, text = clock_use.games_of(ODDS_GAME)[0]
        played = clock_use.moves_of(tags, text, a_name="full")
        full, quarter = played["full"], played["quarter"]
        # Black moved first; the closing remark is not a move.
        self.assertEqual([m.number for m in full], [1, 2])
        self.assertEqual([m.seconds for m in full], [1.0, 2.0])
        self.assertEqual([m.depth for m in full], [12, 14])
        self.assertAlmostEqual(full[0].clock_before, 10.0)
        self.assertAlmostEqual(full[1].clock_before, 10.0 - 1.0 + 0.1)
        self.assertAlmostEqual(quarter[0].clock_before, 2.5)
        self.assertAlmostEqual(quarter[1].clock_before, 2.5 - 0.5 + 0.025)
        self.assertEqual(quarter[1].depth, 7)

    def test_odds_need_engine_a_named_and_playing(self):
        tags, text = clock_use.games_of(ODDS_GAME)[0]
        for name in (None, "someone else"):
            with self.assertRaises(ValueError):
                clock_use.moves_of(tags, text, a_name=name)

    def test_bands_and_whole_game_figures(self):
        tags, text = clock_use.games_of(ODDS_GAME)[0]
        full = clock_use.moves_of(tags, text, a_name="full")["full"]
        rows = clock_use.summary([full], 1, [0.1])
        self.assertEqual([(r[0], r[1]) for r in rows], [("1-1", 1), ("2-2", 1)])
        self.assertAlmostEqual(rows[0][3], 1.0 / 10.0)
        self.assertAlmostEqual(rows[1][3], 2.0 / 9.1)
        # Thousands of nodes a second where the comments have nodes.
        self.assertEqual([r[6] for r in rows], [500.0, 600.0])
        quarter = clock_use.moves_of(tags, text, a_name="full")["quarter"]
        self.assertEqual([r[6] for r in clock_use.summary([quarter], 1, [0.025])], [None, None])
        used, ends, short = clock_use.game_figures([full], [0.1])
        self.assertAlmostEqual(used[0], 3.0)
        self.assertAlmostEqual(ends[0], 10.0 - 3.0 + 0.2)
        self.assertEqual(short, 0)

    def test_command_reports_timed_games_and_skips_others(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "games.pgn")
            with open(path, "w") as f:
                f.write(NODES_GAME + ODDS_GAME)
            out, err = io.StringIO(), io.StringIO()
            with redirect_stdout(out), redirect_stderr(err):
                self.assertEqual(clock_use.main([path, "--a", "full"]), 0)
            self.assertIn("full: 1 games", out.getvalue())
            self.assertIn("quarter: 1 games", out.getvalue())
            self.assertNotIn("a: ", out.getvalue())
            with redirect_stdout(io.StringIO()), redirect_stderr(err):
                self.assertEqual(clock_use.main([path]), 2)  # odds without --a
            self.assertIn("--a", err.getvalue())
            with open(path, "w") as f:
                f.write(NODES_GAME)
            with redirect_stdout(io.StringIO()), redirect_stderr(io.StringIO()):
                self.assertEqual(clock_use.main([path]), 1)


if __name__ == "__main__":
    unittest.main()
