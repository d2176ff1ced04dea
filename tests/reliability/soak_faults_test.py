"""Tests of tools/reliability/soak_faults.py: whose fault each game was."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "reliability"))
import soak_faults  # noqa: E402


def game(white, black, result, termination):
    """One game's PGN as tools/match/match.py writes it."""
    return ('[Event "soak"]\n[Site "local"]\n[White "%s"]\n[Black "%s"]\n[Result "%s"]\n'
            '[Termination "%s"]\n\n1. e4 e5 {a comment} %s\n\n' % (white, black, result, termination, result))


class CountFaults(unittest.TestCase):
    def test_each_fault_counts_against_the_side_that_lost(self):
        # (white, black, result, termination, opponent name, side at fault, kind)
        cases = [
            ("Tevo", "stockfish", "0-1", "time forfeit", "stockfish", "tevo", "time losses"),
            ("stockfish", "Tevo", "0-1", "time forfeit", "stockfish", "opponent", "time losses"),
            ("Tevo", "stockfish", "1-0", "rules infraction", "stockfish", "opponent", "illegal moves"),
            ("stockfish", "Tevo", "1-0", "rules infraction", "stockfish", "tevo", "illegal moves"),
            ("Tevo", "stockfish", "0-1", "abandoned", "stockfish", "tevo", "crashes/disconnects"),
            ("stockfish", "Tevo", "1-0", "stalled", "stockfish", "tevo", "hangs"),
            # The self-match: either side is Tevo.
            ("Tevo", "Tevo-b", "1-0", "abandoned", "Tevo-b", "tevo", "crashes/disconnects"),
            ("Tevo", "Tevo-b", "0-1", "stalled", "Tevo-b", "tevo", "hangs"),
        ]
        for white, black, result, termination, opponent, side, kind in cases:
            with self.subTest(white=white, result=result, termination=termination):
                counts = soak_faults.count_faults(soak_faults.games_of(game(white, black, result, termination)),
                                                  opponent)
                self.assertEqual(counts[side][kind], 1)
                self.assertEqual(sum(sum(c.values()) for c in counts.values()), 1)

    def test_games_ended_by_the_rules_or_adjudication_are_no_faults(self):
        text = "".join(game("Tevo", "stockfish", r, t) for r, t in
                       [("1-0", "normal"), ("1/2-1/2", "normal"), ("0-1", "adjudication")])
        games = soak_faults.games_of(text)
        self.assertEqual(len(games), 3)
        counts = soak_faults.count_faults(games, "stockfish")
        self.assertEqual(sum(sum(c.values()) for c in counts.values()), 0)


class Verdict(unittest.TestCase):
    def test_fails_on_tevos_fault_a_failed_runner_or_missing_games(self):
        games = soak_faults.games_of(game("Tevo", "stockfish", "1-0", "time forfeit") +
                                     game("stockfish", "Tevo", "1-0", "normal"))
        clean = soak_faults.count_faults(games, "stockfish")  # the opponent's time loss only
        tevo_fault = soak_faults.count_faults(games, "Tevo")  # as if Tevo were the other side
        # (counts, summary, runner status, games wanted, passes)
        cases = [
            (clean, {"wins": 1, "losses": 1}, 0, 2, True),
            (tevo_fault, {}, 0, 2, False),
            (clean, {}, 1, 2, False),
            (clean, {"error": "engine B cannot start"}, 0, 2, False),
            (clean, {}, 0, 4, False),
        ]
        for counts, summary, status, wanted, passes in cases:
            with self.subTest(summary=summary, status=status, wanted=wanted):
                line, ok = soak_faults.verdict("opponent", games, counts, summary, status, wanted)
                self.assertEqual(ok, passes, line)
                self.assertTrue(line.startswith("opponent: 2 games, "), line)


if __name__ == "__main__":
    unittest.main()
