"""The driver's games and threads at once: every core for self-play,
training and fixed-node matches, one fewer for matches on the clock, and
--concurrency for all when given."""
import argparse
import json
import os
import sys
import tempfile
import unittest
from unittest import mock

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "generations"))
import generation  # noqa: E402


class Concurrency(unittest.TestCase):
    def played_at_once(self, concurrency, limit):
        """The --concurrency the match step hands the runner."""
        calls = []

        def run(cmd, what, **kwargs):
            calls.append(cmd)
            if "--json" in cmd:  # a summary of no games, which the driver accepts
                with open(cmd[cmd.index("--json") + 1], "w") as f:
                    json.dump({"games": 0, "wins": 0, "draws": 0, "losses": 0, "pentanomial": [0] * 5}, f)

        with tempfile.TemporaryDirectory() as d, mock.patch.object(generation, "run", run):
            ctx = argparse.Namespace(runner="tevo", root=ROOT, adjudication="", openings="o.epd",
                                     concurrency=concurrency)
            generation.play(ctx, [], [], limit, 10, os.path.join(d, "m.json"), os.path.join(d, "m.pgn"), 1)
        cmd = calls[0]
        self.assertEqual(cmd.count("--concurrency"), 1, cmd)
        return int(cmd[cmd.index("--concurrency") + 1])

    def test_defaults_by_limit_and_the_given_count(self):
        # (cores, --concurrency, limit, games at once, self-play and training threads)
        cases = [(15, None, ["--nodes", "20000"], 15, 15), (15, None, ["--tc", "10+0.1"], 14, 15),
                 (2, None, ["--tc", "8+0.08"], 1, 2), (1, None, ["--tc", "8+0.08"], 1, 1),
                 (15, 4, ["--tc", "10+0.1"], 4, 4), (15, 20, ["--nodes", "20000"], 20, 20)]
        for cores, given, limit, games, threads in cases:
            with self.subTest(cores=cores, given=given, limit=limit), \
                    mock.patch.object(generation.match_runner, "cores", return_value=cores):
                self.assertEqual(self.played_at_once(given, limit), games)
                self.assertEqual(generation.worker_threads(argparse.Namespace(concurrency=given)), threads)

    def test_no_count_is_fixed_on_the_command_line(self):
        self.assertIsNone(generation.arguments(["data"]).concurrency)
        self.assertEqual(generation.arguments(["data", "--concurrency", "3"]).concurrency, 3)


if __name__ == "__main__":
    unittest.main()
