"""Games at once: every core at fixed nodes, one fewer on the clock, and a
warning when more games are asked to play on the clock than that."""
import os
import subprocess
import sys
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools", "match")
sys.path.insert(0, TOOLS)
import match  # noqa: E402

FAKE = "%s %s" % (sys.executable, os.path.join(HERE, "fake_engine.py"))
ENGINES = ["--engine-a", FAKE, "--engine-b", FAKE, "--name-a", "a", "--name-b", "b"]


class Defaults(unittest.TestCase):
    def test_games_at_once_by_limit_and_core_count(self):
        # (cores, limit, --concurrency given, games at once)
        cases = [(15, ["--nodes", "20000"], None, 15), (15, ["--tc", "10+0.1"], None, 14),
                 (15, ["--movetime", "100"], None, 14), (2, ["--tc", "1+0.01"], None, 1),
                 (1, ["--tc", "1+0.01"], None, 1), (1, ["--nodes", "100"], None, 1),
                 (15, ["--tc", "10+0.1"], "3", 3), (4, ["--nodes", "100"], "9", 9)]
        for cores, limit, given, expected in cases:
            with self.subTest(cores=cores, limit=limit, given=given), \
                    mock.patch.object(match, "cores", return_value=cores):
                extra = ["--concurrency", given] if given else []
                cfg = match.config_from_args(ENGINES + limit + extra)
                self.assertEqual(cfg.concurrency, expected)

    def test_cores_are_those_this_process_may_use(self):
        self.assertEqual(match.cores(), len(os.sched_getaffinity(0)))


class Warning(unittest.TestCase):
    def run_match(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "match.py")] + ENGINES +
                              ["--games", "2", "--start-timeout", "5"] + list(args),
                              capture_output=True, text=True, timeout=60)

    def test_once_on_the_clock_beyond_one_game_a_core(self):
        cores = len(os.sched_getaffinity(0))
        # (limit, games at once, warned)
        for limit, at_once, warned in [(["--tc", "5+0.05"], cores, True), (["--movetime", "20"], cores + 3, True),
                                       (["--tc", "5+0.05"], max(1, cores - 1), False),
                                       (["--nodes", "100"], cores + 3, False)]:
            with self.subTest(limit=limit, at_once=at_once):
                done = self.run_match(*limit, "--concurrency", str(at_once))
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = [line for line in done.stderr.splitlines() if "warning" in line]
                self.assertEqual(len(lines), 1 if warned else 0, done.stderr)
                if warned:
                    self.assertIn("%d games at once on the clock with %d cores" % (at_once, cores), lines[0])

    def test_default_is_never_warned(self):
        done = self.run_match("--tc", "5+0.05")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("warning", done.stderr)


if __name__ == "__main__":
    unittest.main()
