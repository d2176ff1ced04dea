"""score_error.py: the scores of the runner's PGN against the results."""
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "match"))
import score_error  # noqa: E402

# This runner's comments, Black first; the closing remark is not a move.
RUNNER_GAME = """[Event "Tevo match"]
[White "tevo"]
[Black "other"]
[Result "0-1"]
[FEN "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"]
[TimeControl "tc 10+0.1"]

1... e5 {+0.20 d12 1.00s} 2. Nf3 {+1.50 d9 0.50s} Nc6 {+0.25 d14 2.00s}
3. Bb5 {#-3 d7 0.25s} {Black mates} 0-1

"""

# fastchess's comments, and a move without a score.
FASTCHESS_GAME = """[Event "match"]
[White "other"]
[Black "tevo"]
[Result "1/2-1/2"]
[TimeControl "10+0.1"]

1. e4 {+0.36/20 0.420s} 1... e5 {-M4/15 0.585s} 2. Nf3 {book 0.010s}
2... Nc6 {-0.40/14 0.300s} 1/2-1/2

"""


def moves_of(text):
    return [score_error.scored_moves(t, m) for t, m in score_error.clock_use.games_of(text)][0]


class ScoreError(unittest.TestCase):
    def test_both_comment_formats_are_read_from_the_movers_view(self):
        cases = [
            (RUNNER_GAME, [("other", 1, 0.20, 0, 12, 1.0), ("tevo", 1, 1.50, 0, 9, 0.0),
                           ("other", 2, 0.25, 0, 14, 1.0), ("tevo", 2, None, -1, 7, 0.0)]),
            (FASTCHESS_GAME, [("other", 1, 0.36, 0, 20, 0.5), ("tevo", 1, None, -1, 15, 0.5), ("other", None),
                              ("tevo", 2, -0.40, 0, 14, 0.5)]),
        ]
        for text, want in cases:
            with self.subTest(game=text.splitlines()[1]):
                got = [(name,) if m is None else (name, m.number, m.pawns, m.mate, m.depth, m.result)
                       for name, m in moves_of(text)]
                self.assertEqual(got, [w[:1] if w[1] is None else w for w in want])

    def test_games_without_a_result_are_left_out(self):
        self.assertEqual(moves_of(RUNNER_GAME.replace('"0-1"', '"*"')), [])

    def test_the_fitted_scale_has_the_least_error(self):
        # Small scores that mostly come true and large ones that sometimes fail.
        make = lambda pawns, result: score_error.Scored(1, pawns, 0, 10, result)
        moves = [make(0.5, 1.0), make(0.5, 0.5), make(-0.5, 0.0), make(2.0, 1.0), make(2.0, 0.0), make(-3.0, 0.0),
                 make(1.0, 1.0), make(-1.0, 0.5)]
        k = score_error.fit_scale(moves)
        best = score_error.squared_error(moves, k)
        for other in (k * 0.8, k * 1.25):
            self.assertLess(best, score_error.squared_error(moves, other))
        # A mate is a sure result whatever the scale.
        self.assertEqual(score_error.expected(score_error.Scored(1, None, -1, 5, 0.0), k), 0.0)

    def test_disagreements_compare_both_views_with_the_result(self):
        # Black's +0.20 against White's reply +1.50, then White's +1.50
        # against Black's +0.25; Black won. The mate is not a score to compare.
        e = lambda pawns: 1 / (1 + 10 ** -pawns)  # K 1
        games = [moves_of(RUNNER_GAME)]
        errors, count = score_error.disagreements(games, 0.2, {"tevo": 1.0, "other": 1.0})
        self.assertEqual(count, 2)
        got = errors["other"] + errors["tevo"]
        want = [(e(0.20) - 1) ** 2, (1 - e(0.25)) ** 2, e(1.5) ** 2, e(1.5) ** 2]
        self.assertEqual(len(got), len(want), got)
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w)
        # A wider threshold leaves the closer pair out.
        self.assertEqual(score_error.disagreements(games, 0.6, {"tevo": 1.0, "other": 1.0})[1], 1)

    def test_report_of_a_pgn_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "games.pgn")
            with open(path, "w") as f:
                f.write(RUNNER_GAME + FASTCHESS_GAME)
            out = io.StringIO()
            with redirect_stdout(out):
                self.assertEqual(score_error.main([path, "--scale", "2"]), 0)
        text = out.getvalue()
        self.assertIn("tevo: 4 scored moves, K 2.00 pawns, error", text)
        self.assertIn("other: 3 scored moves", text)
        self.assertIn("disagreements of 0.20 or more in the expected result: 2 positions", text)


if __name__ == "__main__":
    unittest.main()
