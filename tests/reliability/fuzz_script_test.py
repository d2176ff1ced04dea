"""Tests of tools/reliability/fuzz.sh's report, with stand-in fuzzers: a
clean run, a fault with and without a reproducer file, and an interruption
(a Ctrl-C sent to the running script); and of the corpus archives it starts
from and saves."""
import os
import signal
import subprocess
import tarfile
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "reliability", "fuzz.sh")

# A stand-in for a libFuzzer binary: prints libFuzzer's final statistics on
# standard error, writes a reproducer when asked, and ends with the status
# given, as the real one does (72 after SIGINT, with the flag fuzz.sh passes).
STAND_IN = """#!/bin/sh
# -merge=1 OUT IN: keeps every input but those named "redundant-*".
if [ "$1" = -merge=1 ]; then
  for f in "$3"/*; do case "$(basename "$f")" in redundant-*) ;; *) cp "$f" "$2"/ ;; esac; done
  exit 0
fi
# Each run adds an input to the corpus (the first argument).
echo new > "$1/found-$$"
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


# A stand-in that runs until SIGINT reaches it, then prints its statistics
# and ends with libFuzzer's status for an interruption, as the real one does.
WAITING = """#!/bin/sh
if [ "$1" = -merge=1 ]; then cp "$3"/* "$2"/; exit 0; fi
trap 'echo "stat::number_of_executed_units: 777" >&2; exit 72' INT
echo new > "$1/found-$$"
while :; do sleep 0.05; done
"""


def archive(path, names):
    """A corpus archive holding one small file per name."""
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            with open(os.path.join(folder, name), "w") as f:
                f.write(name)
        with tarfile.open(path, "w:xz") as tar:
            for name in names:
                tar.add(os.path.join(folder, name), arcname="./" + name)


def archived(path):
    """The file names in a corpus archive, sorted, without found-* suffixes."""
    with tarfile.open(path) as tar:
        names = [os.path.basename(m.name) for m in tar.getmembers() if m.isfile()]
    return sorted("found" if n.startswith("found-") else n for n in names)


def run_fuzz(status, artifact="", extra="", targets=("fen_reader",), saved=None, save=False, corpus_files=()):
    """Runs fuzz.sh --no-build on stand-ins that end with `status`, with the
    corpus archives of `saved` (target -> names) and --save when asked;
    returns (exit status, standard output, the reproducer files kept), plus
    the corpus folder's files and the archives' contents per target when
    `saved` is given."""
    with tempfile.TemporaryDirectory() as work:
        build = os.path.join(work, "build")
        corpus = os.path.join(work, "corpus")
        saved_dir = os.path.join(work, "saved")
        os.makedirs(build)
        os.makedirs(saved_dir)
        for t in targets:
            path = os.path.join(build, "fuzz_" + t)
            with open(path, "w") as f:
                f.write(STAND_IN % {"artifact": artifact, "extra": extra, "status": status})
            os.chmod(path, 0o755)
        for t, names in (saved or {}).items():
            archive(os.path.join(saved_dir, t + ".tar.xz"), names)
        for name in corpus_files:
            os.makedirs(os.path.join(corpus, targets[0]), exist_ok=True)
            with open(os.path.join(corpus, targets[0], name), "w") as f:
                f.write(name)
        env = dict(os.environ, TEVO_FUZZ_BUILD=build, TEVO_FUZZ_SAVED=saved_dir)
        done = subprocess.run(["bash", SCRIPT, "--no-build", "--runs", "5", "--corpus", corpus] +
                              (["--save"] if save else []) + list(targets),
                              env=env, capture_output=True, text=True, timeout=60)
        kept = []
        for t in targets:
            folder = os.path.join(corpus, "faults", t)
            if os.path.isdir(folder):  # a target after an interruption never starts
                kept += sorted(f for f in os.listdir(folder) if f != "last-run.log")
        if saved is None:
            return done.returncode, done.stdout, kept
        files = {t: sorted("found" if f.startswith("found-") else f
                           for f in os.listdir(os.path.join(corpus, t)))
                 for t in targets if os.path.isdir(os.path.join(corpus, t))}
        archives = {t: archived(os.path.join(saved_dir, t + ".tar.xz"))
                    for t in targets if os.path.exists(os.path.join(saved_dir, t + ".tar.xz"))}
        return done.returncode, done.stdout, kept, files, archives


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

    def test_saved_corpora_start_empty_folders_and_save_writes_them_back(self):
        # An empty corpus folder starts from the archive; without --save the archive stays as it was.
        code, out, _, files, archives = run_fuzz(0, saved={"fen_reader": ["seed-a", "redundant-b"]})
        self.assertEqual(code, 0, out)
        self.assertEqual(files["fen_reader"], ["found", "redundant-b", "seed-a"])
        self.assertEqual(archives["fen_reader"], ["redundant-b", "seed-a"])
        self.assertIn("corpus from", out)
        # --save: the merged corpus (the redundant input dropped, the new one kept) replaces the archive.
        code, out, _, files, archives = run_fuzz(0, saved={"fen_reader": ["seed-a", "redundant-b"]}, save=True)
        self.assertEqual(code, 0, out)
        self.assertEqual(archives["fen_reader"], ["found", "seed-a"])
        # A folder that already holds a corpus keeps it: the archive is not unpacked over it.
        code, out, _, files, archives = run_fuzz(0, saved={"fen_reader": ["seed-a"]}, corpus_files=["mine"])
        self.assertEqual(files["fen_reader"], ["found", "mine"])
        self.assertNotIn("corpus from", out)

    def test_save_after_an_interruption_but_not_after_a_fault(self):
        code, out, _, _, archives = run_fuzz(72, saved={"fen_reader": ["seed-a"]}, save=True)
        self.assertEqual(code, 130)
        self.assertEqual(archives["fen_reader"], ["found", "seed-a"])
        code, out, _, _, archives = run_fuzz(1, artifact="crash-1", saved={"fen_reader": ["seed-a"]}, save=True)
        self.assertEqual(code, 1)
        self.assertEqual(archives["fen_reader"], ["seed-a"])
        # A target with no archive yet gets one.
        code, out, _, _, archives = run_fuzz(0, saved={}, save=True)
        self.assertEqual(archives["fen_reader"], ["found"])

    def test_ctrl_c_during_a_run_stops_it_with_the_figures_so_far(self):
        # SIGINT to the script's process group, as Ctrl-C in its terminal:
        # the fuzzer in its run gets it, the report shows its figures, the
        # corpus is saved (--save), the next target never starts and the
        # status is 130.
        with tempfile.TemporaryDirectory() as work:
            build, corpus, saved = (os.path.join(work, n) for n in ("build", "corpus", "saved"))
            os.makedirs(build)
            for t in ("fen_reader", "line_handler"):
                with open(os.path.join(build, "fuzz_" + t), "w") as f:
                    f.write(WAITING)
                os.chmod(os.path.join(build, "fuzz_" + t), 0o755)
            env = dict(os.environ, TEVO_FUZZ_BUILD=build, TEVO_FUZZ_SAVED=saved)
            run = subprocess.Popen(["bash", SCRIPT, "--no-build", "--corpus", corpus, "--save", "fen_reader",
                                    "line_handler"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, start_new_session=True)
            try:
                folder = os.path.join(corpus, "fen_reader")
                for _ in range(200):  # the fuzzer has started once its first input is in the corpus
                    if os.path.isdir(folder) and os.listdir(folder):
                        break
                    time.sleep(0.05)
                self.assertTrue(os.listdir(folder), "the stand-in fuzzer never started")
                os.killpg(run.pid, signal.SIGINT)
                out, err = run.communicate(timeout=30)
            finally:
                if run.poll() is None:
                    os.killpg(run.pid, signal.SIGKILL)
                    run.wait()
            self.assertEqual(run.returncode, 130, (out, err))
            self.assertIn("fen_reader      interrupted after 777 inputs", out)
            self.assertNotIn("line_handler", out)
            self.assertFalse(os.path.exists(os.path.join(corpus, "line_handler")))
            self.assertEqual(archived(os.path.join(saved, "fen_reader.tar.xz")), ["found"])

    def test_a_missing_fuzzer_is_named(self):
        with tempfile.TemporaryDirectory() as work:
            env = dict(os.environ, TEVO_FUZZ_BUILD=work)
            done = subprocess.run(["bash", SCRIPT, "--no-build", "--corpus", work, "fen_reader"], env=env,
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("fuzz_fen_reader", done.stderr)


if __name__ == "__main__":
    unittest.main()
