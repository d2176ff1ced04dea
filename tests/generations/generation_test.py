"""Tests of the generation driver (tools/generations/generation.py).

The install and match steps run in a small repository of their own, with
stand-ins for tevo-train, CMake and the match runner, so every failure point
of an install can be tried quickly."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DRIVER = os.path.join(ROOT, "tools", "generations", "generation.py")
sys.path.insert(0, os.path.join(ROOT, "tools", "generations"))
import generation  # noqa: E402
from generation import read_file  # noqa: E402
import sprt_sum  # noqa: E402  (on the path through generation)

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
MANIFEST_HEADER = "# file\tcommit\tevaluator\tnodes\tseed\tfirst_game\tlast_game\tgames\tpositions\t" \
                  "sha256_uncompressed\tnetwork_sha256\n"

# tevo-train's stand-in: export copies the checkpoint, info prints a header
# that depends on the image's first line.
FAKE_TRAIN = """#!/usr/bin/env python3
import shutil, sys
if sys.argv[1] == "export":
    shutil.copyfile(sys.argv[2], sys.argv[sys.argv.index("--out") + 1])
elif sys.argv[1] == "info":
    first = open(sys.argv[2]).readline().strip()
    print("format KELPANN4" if first.startswith("IMG") else "format OTHER")
    print("hidden 512")
elif sys.argv[1] == "train":
    out = sys.argv[sys.argv.index("--out") + 1]
    open(out + "/argv", "w").write(" ".join(sys.argv[2:]))
else:
    sys.exit("fake tevo-train: " + sys.argv[1])
"""

# CMake's stand-in: the engine it builds prints a bench whose total is the
# length of the built-in image.
FAKE_CMAKE = """#!/usr/bin/env python3
import os, sys
args = sys.argv[1:]
if args[0] == "--build":
    build = args[1]
    net = open(os.path.join(build, "net")).read()
    total = 100000 + len(open(net).read())
    with open(os.path.join(build, "tevo"), "w") as f:
        f.write("#!/bin/sh\\necho '     17357 nodes    e2e3  %s'\\n" % "START")
        f.write("echo '%d nodes, 0.18 s, 961 thousand nodes a second'\\n" % total)
    os.chmod(os.path.join(build, "tevo"), 0o755)
else:
    build = args[args.index("-B") + 1]
    os.makedirs(build, exist_ok=True)
    net = [a for a in args if a.startswith("-DTEVO_NET=")][0].split("=", 1)[1]
    open(os.path.join(build, "net"), "w").write(net)
""".replace("START", START)

README = """# Tevo

     11111 nodes    e2e4  %s
168388 nodes, 0.20 s, 900 thousand nodes a second
""" % START


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if mode:
        os.chmod(path, mode)


def git(root, *args):
    return subprocess.run(["git", "-C", root] + list(args), check=True, text=True,
                          stdout=subprocess.PIPE).stdout


def tree_digest(root):
    """Every file outside .git with its contents, and the commit checked out."""
    files = {}
    for base, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in (".git", "build", "tools")]
        for n in names:
            p = os.path.join(base, n)
            files[os.path.relpath(p, root)] = hashlib.sha256(read_file(p, "rb")).hexdigest()
    return files, git(root, "rev-parse", "HEAD").strip(), git(root, "status", "--porcelain")


class FakeRepository:
    """A repository with gen1 trained, exported and through its SPRT, ready
    to install over the constructed network."""

    def __init__(self, d):
        self.root = os.path.join(d, "repo")
        self.tmp = os.path.join(d, "tmp")  # the driver's TMPDIR
        os.makedirs(self.tmp)
        r = self.root
        write(os.path.join(r, "src/dist/tevo.net"), "IMG constructed\n")
        write(os.path.join(r, "networks/BUILTIN"), "constructed\n")
        write(os.path.join(r, "tests/data/bench_signature"), "168388\n")
        write(os.path.join(r, "README.md"), README)
        write(os.path.join(r, "docs/networks.md"), "# Networks\n\n%s\n%s\n\nAfter the table.\n" % (
            generation.TABLE_BEGIN, generation.TABLE_END))
        write(os.path.join(r, "data/hce/MANIFEST"), MANIFEST_HEADER +
              "hce-0000000.bin.xz\tabc\thce\t5000\t1\t0\t9\t10\t1500\tff\thce\n")
        write(os.path.join(r, "data/hce/hce-0000000.bin.xz"), "games")
        write(os.path.join(r, "networks/gen1/gen1.net"), "IMG gen1, a new network\n")
        write(os.path.join(r, "networks/gen1/run/best.ckpt"), "IMG gen1, a new network\n")
        write(os.path.join(r, "networks/gen1/run/loss.csv"),
              "epoch,step,positions,seconds,lr,train_loss,val_loss\n1.0000,10,100,60.0,0.001,0.0030,0.0040\n"
              "2.0000,20,200,120.0,0.0005,0.0020,0.0035\n")
        write(os.path.join(r, "networks/gen1/run/settings.json"),
              json.dumps({"data": ["data/hce"], "files": 1, "epochs": 2, "lambda": 1.0, "init": None, "args": ""}))
        write(os.path.join(r, "networks/gen1/sprt.json"), json.dumps({
            "engine_a": "gen1", "engine_b": "builtin", "limits": "nodes 500", "games": 20, "wins": 15, "draws": 3,
            "losses": 2, "pentanomial": [0, 0, 2, 3, 5], "elo_pairs": {"elo": 200.0, "low": 100.0, "high": 300.0},
            "sprt": {"elo0": 0.0, "elo1": 10.0, "llr": 3.0, "lower": -2.94, "upper": 2.94, "result": "H1"}}))
        write(os.path.join(r, "networks/generations.json"), generation.state_text(
            {"builtin": "constructed", "generations": []}))
        tools = os.path.join(r, "tools")
        write(os.path.join(tools, "tevo-train"), FAKE_TRAIN, 0o755)
        write(os.path.join(tools, "cmake"), FAKE_CMAKE, 0o755)
        git(r, "init", "-q")
        git(r, "config", "user.email", "test@example.org")
        git(r, "config", "user.name", "test")
        write(os.path.join(r, ".gitignore"), "build/\ntools/\nnetworks/gen1/run/\n")
        git(r, "add", "-A")
        git(r, "commit", "-q", "-m", "start")

    def driver(self, *args, fail=None):
        env = dict(os.environ, TMPDIR=self.tmp)
        env.pop("GENERATION_FAIL", None)
        if fail:
            env["GENERATION_FAIL"] = fail
        tools = os.path.join(self.root, "tools")
        return subprocess.run([sys.executable, DRIVER, "--root", self.root, "--tevo-train",
                               os.path.join(tools, "tevo-train"), "--cmake", os.path.join(tools, "cmake")]
                              + list(args), text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


class Install(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.repo = FakeRepository(self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_install_puts_everything_in_place_in_one_commit(self):
        before = git(self.repo.root, "rev-parse", "HEAD").strip()
        done = self.repo.driver("--gen", "1", "install")
        self.assertEqual(done.returncode, 0, done.stderr)
        r = self.repo.root
        self.assertEqual(read_file(os.path.join(r, "src/dist/tevo.net")), "IMG gen1, a new network\n")
        self.assertEqual(read_file(os.path.join(r, "networks/BUILTIN")), "networks/gen1/gen1.ckpt.xz\n")
        total = 100000 + len("IMG gen1, a new network\n")
        self.assertEqual(read_file(os.path.join(r, "tests/data/bench_signature")), "%d\n" % total)
        self.assertIn("%d nodes, 0.18 s" % total, read_file(os.path.join(r, "README.md")))
        state = json.loads(read_file(os.path.join(r, "networks/generations.json")))
        self.assertEqual(state["builtin"], "gen1")
        g = state["generations"][0]
        self.assertEqual((g["parent"], g["bench"], g["sprt"]["result"], g["training"]["best_epoch"]),
                         ("constructed", total, "H1", 2))
        self.assertEqual(g["image"]["sha256"],
                         hashlib.sha256(b"IMG gen1, a new network\n").hexdigest())
        docs = read_file(os.path.join(r, "docs/networks.md"))
        self.assertIn("| 1 | constructed | 10 games, 1500 positions, hce, 5000 nodes |", docs)
        self.assertIn("After the table.", docs)
        # One new commit holding all of it, nothing left over.
        self.assertEqual(git(r, "rev-list", "--count", before + "..HEAD").strip(), "1")
        self.assertEqual(git(r, "status", "--porcelain"), "")
        self.assertEqual(os.listdir(self.repo.tmp), [])
        # Installing the same generation again is refused.
        again = self.repo.driver("--gen", "1", "install")
        self.assertEqual(again.returncode, 1)
        self.assertIn("installed already", again.stderr)

        # rollback: a new commit puts the parent back.
        back = self.repo.driver("rollback")
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(read_file(os.path.join(r, "src/dist/tevo.net")), "IMG constructed\n")
        self.assertEqual(json.loads(read_file(os.path.join(r, "networks/generations.json")))["builtin"], "constructed")
        self.assertEqual(git(r, "diff", before, "HEAD", "--stat"), "")

    def test_every_failure_point_leaves_the_tree_as_it_was(self):
        points = ["checked", "exported", "bench", "staged"] + ["copy-%d" % i for i in range(8)] + [
            "placed", "committed"]
        before = tree_digest(self.repo.root)
        build = os.path.join(self.repo.root, "build")
        # The staging folder is made in TMPDIR, or in build/ when there is one.
        for with_build, chosen in ((False, points), (True, ["exported", "copy-3", "committed"])):
            if with_build:
                os.makedirs(build)
            for point in chosen:
                with self.subTest(point=point, build=with_build):
                    done = self.repo.driver("--gen", "1", "install", fail=point)
                    self.assertEqual(done.returncode, 1)
                    self.assertIn("failing at '%s'" % point, done.stderr)
                    self.assertEqual(tree_digest(self.repo.root), before)
                    self.assertEqual(os.listdir(self.repo.tmp), [], "a staging folder was left behind")
                    if with_build:
                        self.assertEqual(os.listdir(build), [], "a staging folder was left behind")

    def test_refusals_name_the_cause(self):
        cases = [  # (file, new contents, words of the message)
            ("networks/gen1/sprt.json", json.dumps(
                {"games": 10, "wins": 1, "draws": 1, "losses": 8, "pentanomial": [3, 1, 1, 0, 0],
                 "sprt": {"elo0": 0, "elo1": 10, "llr": -3.0, "result": "H0"}}), "did not pass its SPRT (H0)"),
            ("networks/gen1/sprt.json", json.dumps({"games": 10, "sprt": {"result": None}}),
             "did not pass its SPRT (None)"),
            # W-D-L and pair counts that cannot be the same games (the state records both).
            ("networks/gen1/sprt.json", json.dumps(
                {"games": 10, "wins": 10, "draws": 0, "losses": 0, "pentanomial": [0, 0, 0, 1, 4],
                 "sprt": {"elo0": 0, "elo1": 10, "llr": 3.0, "result": "H1"}}), "does not fit its pair counts"),
            ("networks/gen1/gen1.net", "something else\n", "has the header"),
            ("networks/gen1/run/best.ckpt", "IMG but not gen1\n", "does not export to"),
            ("README.md", "# no bench lines\n", "bench lines"),
        ]
        for n, (path, text, words) in enumerate(cases):
            with self.subTest(words=words):
                repo = FakeRepository(os.path.join(self.dir, str(n)))
                write(os.path.join(repo.root, path), text)
                before = tree_digest(repo.root)
                done = repo.driver("--gen", "1", "install")
                self.assertEqual(done.returncode, 1)
                self.assertIn(words, done.stderr)
                self.assertEqual(tree_digest(repo.root), before)


# A match runner's stand-in: every pair a win for A but the first, a win
# and a draw; with FAKE_RUNNER=none no summary at all, with
# FAKE_RUNNER=miscounted a W-D-L that is not the pairs' games; with
# FAKE_RUNNER_CALLS=FILE:N only the first N runs write one (FILE counts them).
FAKE_RUNNER = """#!/usr/bin/env python3
import json, os, sys
a = sys.argv
value = lambda o: a[a.index(o) + 1]
if os.environ.get("FAKE_RUNNER") == "none":
    sys.exit(0)
if os.environ.get("FAKE_RUNNER_CALLS"):
    counter, most = os.environ["FAKE_RUNNER_CALLS"].split(":")
    calls = int(open(counter).read()) + 1 if os.path.exists(counter) else 1
    open(counter, "w").write(str(calls))
    if calls > int(most):
        sys.exit(0)
pairs = (int(value("--games")) + 1) // 2
open(value("--pgn"), "w").write("[Result \\"1-0\\"]\\n\\n1-0\\n")
limits = "nodes " + value("--nodes") if "--nodes" in a else "tc " + value("--tc")
wins = 2 * pairs if os.environ.get("FAKE_RUNNER") == "miscounted" else 2 * pairs - 1
json.dump({"engine_a": value("--name-a"), "engine_b": value("--name-b"), "limits": limits,
           "games": 2 * pairs, "wins": wins, "draws": 2 * pairs - wins, "losses": 0,
           "pentanomial": [0, 0, 0, 1, pairs - 1],
           "openings": {"seed": int(value("--seed")), "offset": int(value("--opening-offset"))}},
          open(value("--json"), "w"))
"""

# make's stand-in for the final step: the testing build is an empty file.
FAKE_MAKEFILE = """all:
\tmkdir -p build && touch build/tevo-hce
net:
\t@true
"""


class Match(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.repo = FakeRepository(self.dir)
        r = self.repo.root
        os.remove(os.path.join(r, "networks/gen1/sprt.json"))
        git(r, "rm", "-q", "networks/gen1/sprt.json")
        git(r, "commit", "-q", "-m", "no SPRT yet")
        write(os.path.join(r, "tools", "runner"), FAKE_RUNNER, 0o755)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def match(self, mode=None):
        r = self.repo.root
        os.environ["FAKE_RUNNER"] = mode or "win"
        try:
            return self.repo.driver("--gen", "1", "--engine", "/bin/true", "--runner", os.path.join(r, "tools/runner"),
                                    "--sprt-nodes", "500", "--sprt-part", "4", "match")
        finally:
            del os.environ["FAKE_RUNNER"]

    def test_parts_are_committed_until_the_sum_decides(self):
        done = self.match()
        self.assertEqual(done.returncode, 0, done.stderr)
        r = self.repo.root
        total = json.loads(read_file(os.path.join(r, "networks/gen1/sprt.json")))
        self.assertEqual(total["sprt"]["result"], "H1")
        parts = sorted(n for n in os.listdir(os.path.join(r, "networks/gen1")) if n.startswith("sprt-part"))
        self.assertGreater(len(parts), 2, parts)  # no part alone decides
        self.assertEqual(total["games"], 4 * (len(parts) // 2))
        # The step stopped at the first part whose sum decides: every shorter
        # run of parts is undecided.
        summaries = [json.loads(read_file(os.path.join(r, "networks/gen1", p))) for p in parts if p.endswith(".json")]
        for n in range(1, len(summaries)):
            self.assertIsNone(sprt_sum.sum_summaries(summaries[:n], 0, 10)["sprt"]["result"], n)
        self.assertEqual(sprt_sum.sum_summaries(summaries, 0, 10)["sprt"]["result"], "H1")
        log = git(r, "log", "--format=%s")
        self.assertEqual(log.count("Generation 1 SPRT, part"), len(parts) // 2)
        # Run again, the step finds the decision and plays nothing more.
        again = self.match()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(git(r, "log", "--format=%s"), log)

    def test_a_runner_without_a_summary_or_with_a_miscounted_one_stops_the_step(self):
        r = self.repo.root
        head = git(r, "rev-parse", "HEAD")
        for mode, words in (("none", "wrote no summary"), ("miscounted", "does not fit its pair counts")):
            with self.subTest(mode=mode):
                done = self.match(mode)
                self.assertEqual(done.returncode, 1)
                self.assertIn(words, done.stderr)
                self.assertEqual(git(r, "rev-parse", "HEAD"), head)  # no part committed
                self.assertFalse(os.path.exists(os.path.join(r, "networks/gen1/sprt-part01.json")))

    def test_a_committed_part_with_a_miscounted_summary_is_refused(self):
        r = self.repo.root
        part = os.path.join(r, "networks/gen1/sprt-part01.json")
        write(os.path.join(r, "networks/gen1/sprt-image.sha256"),
              generation.sha256(os.path.join(r, "networks/gen1/gen1.net")) + "\n")
        write(part, json.dumps({"engine_a": "gen1", "engine_b": "builtin", "limits": "nodes 500", "games": 4,
                                "wins": 4, "draws": 0, "losses": 0, "pentanomial": [0, 0, 0, 1, 1]}))
        done = self.match()
        self.assertEqual(done.returncode, 1)
        self.assertIn("sprt-part01.json: W-D-L 4-0-0 does not fit its pair counts", done.stderr)

    def test_parts_of_another_image_are_refused(self):
        self.assertEqual(self.match().returncode, 0)
        write(os.path.join(self.repo.root, "networks/gen1/gen1.net"), "IMG gen1, trained again\n")
        done = self.match()
        self.assertEqual(done.returncode, 1)
        self.assertIn("played by another image", done.stderr)


class Final(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.repo = FakeRepository(self.dir)
        r = self.repo.root
        write(os.path.join(r, "tools", "runner"), FAKE_RUNNER, 0o755)
        write(os.path.join(r, "Makefile"), FAKE_MAKEFILE)
        self.counter = os.path.join(self.dir, "calls")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def final(self, *extra, calls=None):
        r = self.repo.root
        if calls is not None:
            os.environ["FAKE_RUNNER_CALLS"] = "%s:%d" % (self.counter, calls)
        try:
            # 5 % of the 200 games against the testing build: 10 games, in
            # parts of 4, 4 and 2.
            return self.repo.driver("--gen", "1", "--engine", "/bin/true", "--runner", os.path.join(r, "tools/runner"),
                                    "--final-games", "5", "--final-part", "4", "--final-only", "hce-nodes", *extra,
                                    "final")
        finally:
            os.environ.pop("FAKE_RUNNER_CALLS", None)

    def test_a_match_cut_short_goes_on_where_it_stopped(self):
        r = self.repo.root
        folder = os.path.join(r, "networks/gen1")
        first = self.final(calls=1)  # the second part's runner dies
        self.assertEqual(first.returncode, 1)
        self.assertIn("wrote no summary", first.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "final-hce-nodes.json")))
        again = self.final()
        self.assertEqual(again.returncode, 0, again.stderr)
        parts = [json.loads(read_file(os.path.join(folder, "final-hce-nodes-part%02d.json" % i))) for i in (1, 2, 3)]
        # One long match's openings: each part starts at the pairs played before it.
        self.assertEqual([(p["games"], p["openings"]["offset"], p["openings"]["seed"]) for p in parts],
                         [(4, 0, 2001), (4, 2, 2001), (2, 4, 2001)])
        total = json.loads(read_file(os.path.join(folder, "final-hce-nodes.json")))
        self.assertEqual((total["games"], total["wins"], total["draws"], total["pentanomial"]),
                         (10, 7, 3, [0, 0, 0, 3, 2]))
        self.assertNotIn("sprt", total)
        self.assertEqual(len(total["parts"]), 3)
        log = git(r, "log", "--format=%s")
        self.assertEqual(log.count("Generation 1 against hce-nodes, part"), 3)
        self.assertIn("Generation 1 against hce-nodes: 10 games", log)
        self.assertEqual(git(r, "status", "--porcelain", "networks"), "")
        # Run again, the match is skipped.
        done = self.final()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("skipped", done.stderr)
        self.assertEqual(git(r, "log", "--format=%s"), log)

    def test_parts_of_another_image_or_unknown_matches_are_refused(self):
        self.assertEqual(self.final(calls=1).returncode, 1)
        write(os.path.join(self.repo.root, "networks/gen1/gen1.net"), "IMG gen1, trained again\n")
        for extra, words in [((), "played by another image"),
                             (("--final-only", "hce-nodes,nobody"), "no final match nobody")]:
            with self.subTest(words=words):
                done = self.final(*extra)
                self.assertEqual(done.returncode, 1)
                self.assertIn(words, done.stderr)


class Train(unittest.TestCase):
    def test_the_trainer_gets_the_runs_threads(self):
        # Two threads where the machine reports more: the driver's
        # --concurrency, unless the trainer's options name their own.
        with tempfile.TemporaryDirectory() as d:
            repo = FakeRepository(d)
            argv = os.path.join(repo.root, "networks/gen1/run/argv")
            for args, threads in ((["--concurrency", "2"], "2"), (["--concurrency", "2", "--train-args",
                                                                    "--skip-first 8 --threads 1"], "1")):
                done = repo.driver("--gen", "1", *args, "train")
                self.assertEqual(done.returncode, 0, done.stderr)
                words = read_file(argv).split()
                self.assertEqual(words.count("--threads"), 1, words)
                self.assertEqual(words[words.index("--threads") + 1], threads)
                self.assertIn("data/hce/hce-0000000.bin.xz", " ".join(words))


class Data(unittest.TestCase):
    def test_the_data_step_plays_through_the_scheduler_it_is_given(self):
        # chunks.sh's stand-in records the cluster it was handed (SCHEDULER),
        # which is --scheduler's and never one left in the environment.
        with tempfile.TemporaryDirectory() as d:
            repo = FakeRepository(d)
            seen = os.path.join(d, "scheduler")
            write(os.path.join(repo.root, "tools/datagen/chunks.sh"),
                  "#!/bin/sh\nprintf '%%s' \"${SCHEDULER:-none}\" > %s\n" % seen, 0o755)
            os.environ["SCHEDULER"] = "tcp://left.over:1"
            try:
                for args, scheduler in ((["--scheduler", "tls://10.0.0.1:8786"], "tls://10.0.0.1:8786"),
                                        ([], "none")):
                    done = repo.driver("--no-commit", "--chunk-games", "10", *args, "data")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(read_file(seen), scheduler)
            finally:
                del os.environ["SCHEDULER"]

    def test_training_order_is_by_network_and_manifest(self):
        with tempfile.TemporaryDirectory() as d:
            for folder, first_games in (("gen10", (0,)), ("gen2", (1000, 0)), ("hce", (0, 1000)), ("gen1", (0,))):
                rows = "".join("%s-%07d.bin.xz\tc\te\t5000\t1\t%d\t%d\t1000\t10\tff\tnet\n" % (
                    folder, g, g, g + 999) for g in first_games)
                write(os.path.join(d, "data", folder, "MANIFEST"), MANIFEST_HEADER + rows)
                for g in first_games:
                    write(os.path.join(d, "data", folder, "%s-%07d.bin.xz" % (folder, g)), "x")
            # A file no MANIFEST lists (a chunk being written) is not used.
            write(os.path.join(d, "data", "gen2", "gen2-0002000.bin.xz"), "x")
            self.assertEqual(generation.data_folders(d), ["data/hce", "data/gen1", "data/gen2", "data/gen10"])
            self.assertEqual(generation.data_files(d), [
                "data/hce/hce-0000000.bin.xz", "data/hce/hce-0001000.bin.xz", "data/gen1/gen1-0000000.bin.xz",
                "data/gen2/gen2-0001000.bin.xz", "data/gen2/gen2-0000000.bin.xz", "data/gen10/gen10-0000000.bin.xz"])
            # A listed file that is missing is an error, not a silent skip.
            os.remove(os.path.join(d, "data", "gen1", "gen1-0000000.bin.xz"))
            with self.assertRaisesRegex(generation.Failure, "gen1-0000000.bin.xz, which is missing"):
                generation.data_files(d)

    def test_manifest_columns_go_by_the_header(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "MANIFEST")
            write(path, "# games\tfile\tpositions\n7\ta.bin.xz\t70\n")
            self.assertEqual(generation.read_manifest(path), [{"games": "7", "file": "a.bin.xz", "positions": "70"}])
            write(path, "a.bin.xz\t7\n")
            with self.assertRaisesRegex(generation.Failure, "no header"):
                generation.read_manifest(path)
            write(path, "# games\tfile\n7\n")
            with self.assertRaisesRegex(generation.Failure, "1 fields, the header names 2"):
                generation.read_manifest(path)


class Committed(unittest.TestCase):
    def test_docs_table_is_the_one_written_from_the_state(self):
        state = generation.load_state(ROOT)
        self.assertEqual(read_file(os.path.join(ROOT, "docs/networks.md")),
                         generation.docs_with_table(ROOT, state))

    def test_committed_summaries_agree_with_their_pair_counts(self):
        # Every match summary the driver has written or read, and the state's records of them.
        summaries = []
        for base, _, names in os.walk(os.path.join(ROOT, "networks")):
            for n in names:
                if n.endswith(".json") and n != "generations.json":
                    s = json.loads(read_file(os.path.join(base, n)))
                    if "pentanomial" in s:
                        summaries.append((os.path.relpath(os.path.join(base, n), ROOT), s))
        summaries += [("gen%d in the state" % g["gen"], g["sprt"]) for g in generation.load_state(ROOT)["generations"]]
        self.assertGreater(len(summaries), 0)
        self.assertEqual([(name, sprt_sum.disagreement(s)) for name, s in summaries if sprt_sum.disagreement(s)], [])

    def test_state_matches_the_committed_files(self):
        state = generation.load_state(ROOT)
        self.assertEqual(state["builtin"], state["generations"][-1]["name"])
        for g in state["generations"]:
            for kind in ("image", "checkpoint"):
                with self.subTest(gen=g["gen"], kind=kind):
                    self.assertEqual(generation.sha256(os.path.join(ROOT, g[kind]["path"])), g[kind]["sha256"])
        last = state["generations"][-1]
        self.assertEqual(read_file(os.path.join(ROOT, "networks/BUILTIN")).strip(), last["checkpoint"]["path"])
        self.assertEqual(int(read_file(os.path.join(ROOT, "tests/data/bench_signature"))), last["bench"])
        self.assertEqual(generation.sha256(os.path.join(ROOT, "src/dist/tevo.net")), last["image"]["sha256"])


if __name__ == "__main__":
    unittest.main()
