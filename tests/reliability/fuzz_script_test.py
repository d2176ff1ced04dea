"""Tests of tools/reliability/fuzz.sh's report, with stand-in fuzzers: a
clean run, a fault with and without a reproducer file, and an interruption."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "reliability", "fuzz.sh")

# A stand-in for a libFuzzer binary: prints libFuzzer's final statistics on
# standard error, writes a reproducer when asked, and ends with the status
# given, as the real one does (72 after SIGINT, with the flag fuzz.sh passes).
STAND_IN = """#!/bin/sh
prefix=
for a in "$@"; do case "$a" in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac; done
echo "stat::number_of_executed_units: 1234" >&2
if [ -n "%(artifact)s" ]; then
  : > "${prefix}%(artifact)s"
  echo "==1== ERROR: AddressSanitizer: heap-buffer-overflow" >&2
  echo "artifact_prefix='$prefix'; Test unit written to ${prefix}%(artifact)s" >&2
fi
%(extra)s
exit %(status)d
"""


def run_fuzz(status, artifact="", extra="", targets=("fen_reader",)):
    """Runs fuzz.sh --no-build on stand-ins that end with `status`; returns
    (exit status, standard output, the reproducer files kept)."""
    with tempfile.TemporaryDirectory() as work:
        build = os.path.join(work, "build")
        corpus = os.path.join(work, "corpus")
        os.makedirs(build)
        for t in targets:
            path = os.path.join(build, "fuzz_" + t)
            with open(path, "w") as f:
                f.write(STAND_IN % {"artifact": artifact, "extra": extra, "status": status})
            os.chmod(path, 0o755)
        env = dict(os.environ, TEVO_FUZZ_BUILD=build)
        done = subprocess.run(["bash", SCRIPT, "--no-build", "--runs", "5", "--corpus", corpus] + list(targets),
                              env=env, capture_output=True, text=True, timeout=60)
        kept = []
        for t in targets:
            folder = os.path.join(corpus, "faults", t)
            if os.path.isdir(folder):  # a target after an interruption never starts
                kept += sorted(f for f in os.listdir(folder) if f != "last-run.log")
        return done.returncode, done.stdout, kept


class FuzzReport(unittest.TestCase):
    def test_each_ending_is_reported_as_what_it_was(self):
        # (fuzzer status, reproducer, expected exit status, words in the report)
        cases = [
            (0, "", 0, "fen_reader      1234 inputs in"),
            (1, "crash-abc", 1, "fen_reader      FAULT after 1234 inputs"),
            # No reproducer (a fault the fuzzer could not save): still a fault, still reported.
            (1, "", 1, "fen_reader      FAULT after 1234 inputs"),
            (72, "", 130, "fen_reader      interrupted after 1234 inputs"),
        ]
        for status, artifact, expected, words in cases:
            code, out, kept = run_fuzz(status, artifact)
            self.assertEqual(code, expected, (status, artifact, out))
            self.assertIn(words, out, (status, artifact))
            if artifact:
                self.assertIn(artifact, out)  # the reproducer is named
                self.assertEqual(kept, [artifact])

    def test_an_interruption_stops_the_run_a_fault_does_not(self):
        code, out, _ = run_fuzz(72, targets=("fen_reader", "line_handler"))
        self.assertEqual(code, 130)
        self.assertNotIn("line_handler", out)
        code, out, _ = run_fuzz(1, artifact="crash-1", targets=("fen_reader", "line_handler"))
        self.assertEqual(code, 1)
        self.assertIn("line_handler    FAULT", out)

    def test_a_missing_fuzzer_is_named(self):
        with tempfile.TemporaryDirectory() as work:
            env = dict(os.environ, TEVO_FUZZ_BUILD=work)
            done = subprocess.run(["bash", SCRIPT, "--no-build", "--corpus", work, "fen_reader"], env=env,
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("fuzz_fen_reader", done.stderr)


if __name__ == "__main__":
    unittest.main()
