"""Tests of the generation loop's strength tables (tools/generations/strength.py)."""
import contextlib
import io
import json
import math
import os
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS = os.path.join(ROOT, "tools", "generations")
sys.path.insert(0, TOOLS)
import strength  # noqa: E402

def summary(a="gen2", wins=0, draws=0, losses=0, penta=(0, 0, 0, 0, 0), elo=None):
    s = {"engine_a": a, "engine_b": "builtin", "limits": "nodes 20000",
         "games": wins + draws + losses, "wins": wins, "draws": draws, "losses": losses,
         "pentanomial": list(penta)}
    if elo:
        s["elo"] = s["elo_pairs"] = {"elo": elo[0], "low": elo[1], "high": elo[2]}
    return s


class Strength(unittest.TestCase):
    def test_wilson_matches_known_values(self):
        # 39 of 40: the Wilson interval is about [0.871, 0.996].
        low, high = strength.wilson(39, 40)
        self.assertAlmostEqual(low, 0.8713, places=3)
        self.assertAlmostEqual(high, 0.9956, places=3)
        low, high = strength.wilson(0, 200)
        self.assertEqual(low, 0.0)
        self.assertAlmostEqual(high, 0.01884, places=4)

    def test_lopsided_scores_use_wilson_and_others_the_runner(self):
        cases = [  # (wins, draws, losses, runner elo, expected kind)
            (0, 0, 100, (-math.inf, -math.inf, -math.inf), "Wilson"),
            (99, 2, 0, (math.inf, 400.0, math.inf), "Wilson"),
            (2, 3, 95, (-500.0, -700.0, -400.0), "Wilson"),   # 3.5 %: near 0 %
            (40, 30, 30, (35.0, 0.0, 70.0), "pentanomial"),
        ]
        with tempfile.TemporaryDirectory() as d:
            for wins, draws, losses, elo, kind in cases:
                path = os.path.join(d, "s.json")
                json.dump(summary("x", wins, draws, losses, elo=elo), open(path, "w"))
                games, _, e, low, high, got = strength.summary(path)
                self.assertEqual(got, kind, (wins, draws, losses))
                self.assertTrue(low <= e <= high, (low, e, high))
                self.assertTrue(all(abs(x) <= strength.CAP for x in (e, low, high)))
                if kind == "pentanomial":
                    self.assertEqual((e, low, high), elo)

    def test_networks_are_listed_by_generation(self):
        with tempfile.TemporaryDirectory() as d:
            # gen9-kb2 is a network trained beside generation 9, not a generation.
            for name in ("gen10", "gen2", "gen9-kb2", "gen1"):
                os.makedirs(os.path.join(d, "networks", name))
                json.dump(summary(name, 10, 0, 10, elo=(0, -1, 1)),
                          open(os.path.join(d, "networks", name, "vs-hce.json"), "w"))
                open(os.path.join(d, "networks", name, "loss.csv"), "w").write("epoch\n")
            json.dump(summary("constructed", 0, 0, 10, elo=(-math.inf,) * 3),
                      open(os.path.join(d, "networks", "constructed-vs-hce.json"), "w"))
            names = [name for _, name, _ in strength.networks(d)]
            self.assertEqual(names, ["constructed", "gen1", "gen2", "gen10"])
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                strength.main(["--loss-files", d])
            folders = [os.path.basename(os.path.dirname(p)) for p in out.getvalue().split()]
            self.assertEqual(folders, ["gen1", "gen2", "gen10"])

    def test_markdown_table_joins_each_result_with_its_lineage(self):
        # The constructed network has no lineage; gen1's SPRT is lopsided
        # (Wilson); gen2 has no SPRT yet (trained and measured, not accepted).
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "networks"))
            json.dump(summary("constructed", 3, 3, 94, elo=(-math.inf,) * 3),
                      open(os.path.join(d, "networks", "constructed-vs-hce.json"), "w"))
            for name, wdl, elo in (("gen1", (89, 43, 68), (36.6, -6.7, 81.1)),
                                   ("gen2", (99, 40, 61), (66.8, 29.5, 105.8))):
                os.makedirs(os.path.join(d, "networks", name))
                json.dump(summary(name, *wdl, elo=elo), open(os.path.join(d, "networks", name, "vs-hce.json"), "w"))
            sprt = {"wins": 226, "draws": 8, "losses": 6, "elo": 544.7, "low": 467.4, "high": 677.8}
            state = {"builtin": "gen1", "generations": [
                {"name": "gen1", "training": {"positions": 2129199}, "parent_games": {"positions": 2129199},
                 "sprt": sprt},
                {"name": "gen2", "training": {"positions": 5240112}, "parent_games": {"positions": 3110913}}]}
            json.dump(state, open(os.path.join(d, "networks", "generations.json"), "w"))
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                strength.main(["--markdown", d])
            rows = out.getvalue().splitlines()
            self.assertEqual(len(set(row.count("|") for row in rows)), 1, rows)  # every row has every column
            self.assertEqual(rows[2:], [
                "| constructed | - | 3-3-94 | -531 [-689, -372] (Wilson) | - | - |",
                "| gen1 | 2.1 M (2.1 M) | 89-43-68 | +37 [-7, +81] | 226-8-6 | +545 [+436, +653] (Wilson) |",
                "| gen2 | 5.2 M (3.1 M) | 99-40-61 | +67 [+30, +106] | - | - |"])

    def test_chain_adds_the_gains_after_generation_1(self):
        # gen1's lopsided step from the constructed network is shown but not
        # added; gen3 has no SPRT yet and is left out; the halves of the
        # intervals add as squares, each side apart (3-4-5 and 5-12-13).
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "networks"))
            def sprt(w, d_, l, e, low, high):
                return {"wins": w, "draws": d_, "losses": l, "elo": e, "low": low, "high": high}
            state = {"builtin": "gen4", "generations": [
                {"gen": 1, "name": "gen1", "training": {"positions": 100}, "sprt": sprt(226, 8, 6, 544.7, 467.4, 677.8)},
                {"gen": 2, "name": "gen2", "training": {"positions": 200}, "sprt": sprt(40, 30, 30, 30.0, 27.0, 35.0)},
                {"gen": 3, "name": "gen3", "training": {"positions": 300}},
                {"gen": 4, "name": "gen4", "training": {"positions": 400}, "sprt": sprt(35, 40, 25, 10.0, 6.0, 22.0)}]}
            json.dump(state, open(os.path.join(d, "networks", "generations.json"), "w"))
            rows = strength.chain(d)
            self.assertEqual([name for _, name, _, _, _ in rows], ["gen1", "gen2", "gen4"])
            self.assertEqual(rows[0][3], (0.0, 0.0, 0.0))
            self.assertEqual(rows[1][3], (30.0, 27.0, 35.0))
            total, low, high = rows[2][3]
            self.assertAlmostEqual(total, 40.0)
            self.assertAlmostEqual(total - low, 5.0)    # 3 and 4
            self.assertAlmostEqual(high - total, 13.0)  # 5 and 12
            self.assertEqual(rows[2][4], 400)

    def test_final_table_rows_in_opponent_order(self):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "networks", "gen3"))
            for key, limits, wdl in (("gnuchess", "tc 10+0.1", (60, 20, 20)),
                                     ("stockfish-odds", "tc 10+0.1 / 2.5+0.025", (10, 30, 60)),
                                     ("hce-nodes", "nodes 20000", (90, 60, 50))):
                s = summary("gen3", *wdl, elo=(70.0, 40.0, 100.0))
                s["limits"] = limits
                json.dump(s, open(os.path.join(d, "networks", "gen3", "final-%s.json" % key), "w"))
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                strength.final_table(d, "gen3")
            rows = out.getvalue().splitlines()[2:]
            self.assertEqual(rows, [
                "| hand-crafted evaluation (testing build) | 20000 nodes | 200 | 90-60-50 | 60.0 % | +70 [+40, +100] |",
                "| GNU Chess 6.2.7 | 10+0.1 s | 100 | 60-20-20 | 70.0 % | +70 [+40, +100] |",
                "| Stockfish 15.1 (a quarter of Tevo's clock) | 10+0.1 / 2.5+0.025 s | 100 | 10-30-60 | 25.0 % "
                "| +70 [+40, +100] |"])


if __name__ == "__main__":
    unittest.main()
