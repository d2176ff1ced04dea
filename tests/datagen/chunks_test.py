"""tools/datagen/chunks.sh: a chunk's .xz and its MANIFEST line appear
together; what a kill leaves behind (temporary files, an .xz without its
line, with or without its uncompressed file) is settled on the next start;
the MANIFEST names its columns and records the network that played.
tools/datagen/rescore.sh: the same games under new scores, a line per
chunk naming the chunk it came from, and a run that goes on where one
stopped.

Both scripts are also killed (SIGKILL to the whole process group) at
random moments and run again: what they end with must be what an unkilled
run writes, byte for byte. KILL_SEED repeats the moments of a failed run.

Run by CTest with DATAGEN and DATATOOL naming the programs under test; a
missing program fails every test."""

import hashlib
import lzma
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "datagen", "chunks.sh")
RESCORE = os.path.join(ROOT, "tools", "datagen", "rescore.sh")
COLUMNS = ["file", "commit", "evaluator", "nodes", "seed", "first_game", "last_game", "games",
           "positions", "sha256_uncompressed", "network_sha256"]
QUICK = ["--nodes", "200", "--seed", "5", "--threads", "1", "--max-plies", "40", "--report", "60"]
# The seed of the kill moments, printed with every failure it causes.
KILL_SEED = int(os.environ.get("KILL_SEED") or random.SystemRandom().randrange(1 << 32))


def run_chunks(folder, chunks, games, options):
    """Runs chunks.sh; returns its standard error, failing on a non-zero status."""
    r = subprocess.run(["bash", SCRIPT, folder, str(chunks), str(games)] + options,
                       capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError("chunks.sh failed (%d): %s" % (r.returncode, r.stderr))
    return r.stderr


def read_manifest(folder):
    """The header's names and the rows as dictionaries keyed by them."""
    with open(os.path.join(folder, "MANIFEST")) as f:
        lines = f.read().splitlines()
    assert lines[0].startswith("# "), lines[0]
    names = lines[0][2:].split("\t")
    return names, [dict(zip(names, line.split("\t"))) for line in lines[1:]]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def killed_after(command, seconds, env):
    """Starts command in a process group of its own and kills the whole group
    with SIGKILL after `seconds`, as a lost machine would; returns whether
    the kill came before the command ended by itself."""
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                            env=env)
    try:
        proc.wait(timeout=seconds)
        return False
    except subprocess.TimeoutExpired:
        pass
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    # The group's other members (the generator, xz) are dead before the next start.
    for _ in range(500):
        if not group_running(proc.pid):
            break
        time.sleep(0.01)
    return True


def group_running(group):
    """Whether a process of the group is still running (not a zombie)."""
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == group and fields[0] not in "ZX":
            return True
    return False


def folder_digests(folder):
    """Every file of a folder by name, with the sha256 of its bytes."""
    digests = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            digests[name] = sha256(f.read())
    return digests


class ScriptTest(unittest.TestCase):
    """A folder of its own for each test, and the programs under test."""
    maxDiff = None

    def setUp(self):
        # A test that cannot run the programs fails: a skip would pass the run.
        for tool in ("DATAGEN", "DATATOOL"):
            if not os.access(os.environ.get(tool, ""), os.X_OK):
                self.fail("%s does not name a program (%r): CTest sets it to the build's" % (
                    tool, os.environ.get(tool)))
        self.work = tempfile.mkdtemp(prefix="chunks_test_")
        self.folder = os.path.join(self.work, "data")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def check_invariants(self, rows):
        """Every .xz is listed and every listed .xz holds what its line says;
        nothing temporary or uncompressed is left."""
        files = sorted(os.listdir(self.folder))
        self.assertEqual(files, sorted(["MANIFEST"] + [r["file"] for r in rows]))
        for r in rows:
            with lzma.open(os.path.join(self.folder, r["file"])) as f:
                self.assertEqual(sha256(f.read()), r["sha256_uncompressed"], r["file"])

    def check_listed(self, folder, columns):
        """What a kill may leave: a MANIFEST (when there is one) with its
        header and only lines whose .xz is there and holds what they say."""
        if not os.path.exists(os.path.join(folder, "MANIFEST")):
            return
        names, rows = read_manifest(folder)
        self.assertEqual(names, columns)
        for r in rows:
            self.assertTrue(os.path.exists(os.path.join(folder, r["file"])), "%s is listed, not there" % r["file"])
            with lzma.open(os.path.join(folder, r["file"])) as f:
                self.assertEqual(sha256(f.read()), r["sha256_uncompressed"], r["file"])

    def kill_and_rerun(self, command, folder, trials):
        """Runs `command`, which writes `folder`, once to its end: the
        reference. Then `trials` times from an empty folder, killed once or
        twice in a row at random moments within the reference run's length
        and run again to its end; each end must be the reference's files,
        byte for byte. Returns how many starts the kill cut short."""
        # The file tools the scripts run take a little longer, so that the
        # moments between their steps (the renames above all) are hit too.
        slow = os.path.join(self.work, "slow")
        os.makedirs(slow)
        for tool, delay in (("mv", 0.08), ("cp", 0.02), ("rm", 0.02), ("xz", 0.02), ("sha256sum", 0.02)):
            with open(os.path.join(slow, tool), "w") as f:
                f.write('#!/bin/sh\nsleep %s\nexec %s "$@"\n' % (delay, shutil.which(tool)))
            os.chmod(os.path.join(slow, tool), 0o755)
        env = dict(os.environ, PATH=slow + os.pathsep + os.environ["PATH"])
        start = time.monotonic()
        done = subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)
        seconds = time.monotonic() - start
        self.assertEqual(done.returncode, 0, done.stderr)
        columns, _ = read_manifest(folder)
        want = folder_digests(folder)
        rng = random.Random(KILL_SEED)
        cut = 0
        for trial in range(trials):
            shutil.rmtree(folder, ignore_errors=True)
            moments = [round(rng.uniform(0, 1.2 * seconds), 3) for _ in range(rng.choice((1, 2)))]
            try:
                for moment in moments:
                    cut += killed_after(command, moment, env)
                    self.check_listed(folder, columns)
                done = subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(folder_digests(folder), want)
            except Exception as e:
                raise AssertionError("%s\n(trial %d, killed after %s s of a %.3f s run; KILL_SEED=%d repeats it)"
                                     % (e, trial, moments, seconds, KILL_SEED)) from None
        return cut

    def last_chunk(self, rows):
        """The MANIFEST's path and text, and the last chunk's path and
        uncompressed bytes: what a test takes apart to play a kill."""
        manifest = os.path.join(self.folder, "MANIFEST")
        with open(manifest) as f:
            complete = f.read()
        last = os.path.join(self.folder, rows[-1]["file"])
        with lzma.open(last) as f:
            return manifest, complete, last, f.read()


class Chunks(ScriptTest):
    def test_two_chunks_and_every_leftover_of_a_kill(self):
        run_chunks(self.folder, 2, 3, ["--eval", "hce"] + QUICK)
        names, rows = read_manifest(self.folder)
        self.assertEqual(names, COLUMNS)
        self.assertEqual([r["file"] for r in rows], ["data-0000000.bin.xz", "data-0000003.bin.xz"])
        self.assertEqual([(r["first_game"], r["last_game"], r["games"]) for r in rows], [("0", "2", "3"), ("3", "5", "3")])
        for r in rows:
            self.assertEqual((r["evaluator"], r["network_sha256"], r["nodes"], r["seed"]), ("hce", "hce", "200", "5"))
        self.check_invariants(rows)
        manifest, complete, second, second_bytes = self.last_chunk(rows)

        def drop_last_line():
            with open(manifest, "w") as f:
                f.write(complete[:complete.rstrip("\n").rfind("\n") + 1])

        # Killed between the renames: the .xz is in place, its line is not
        # (and the uncompressed file is gone): the line is computed again.
        # Killed while compressing or writing the new manifest: temporaries.
        drop_last_line()
        for leftover in ("MANIFEST.tmp", "data-0000006.bin.xz.tmp"):
            with open(os.path.join(self.folder, leftover), "w") as f:
                f.write("partial")
        err = run_chunks(self.folder, 2, 3, ["--eval", "hce"] + QUICK)
        self.assertIn("computing it from the .xz", err)
        with open(manifest) as f:
            self.assertEqual(f.read(), complete)
        self.check_invariants(rows)

        # The same, with the uncompressed file still there: compressed again.
        drop_last_line()
        with open(second[:-len(".xz")], "wb") as f:
            f.write(second_bytes)
        err = run_chunks(self.folder, 2, 3, ["--eval", "hce"] + QUICK)
        self.assertIn("compressing it again", err)
        with open(manifest) as f:
            self.assertEqual(f.read(), complete)
        self.check_invariants(rows)

        # Killed after the manifest but before the uncompressed file was removed.
        with open(second[:-len(".xz")], "wb") as f:
            f.write(second_bytes)
        run_chunks(self.folder, 2, 3, ["--eval", "hce"] + QUICK)
        self.check_invariants(rows)

    def test_runs_killed_at_random_moments_end_as_an_unkilled_run(self):
        # Short games, so that the script's own steps take much of the run.
        command = ["bash", SCRIPT, self.folder, "3", "2", "--eval", "hce", "--nodes", "100", "--seed", "5",
                   "--threads", "1", "--max-plies", "24", "--report", "60"]
        cut = self.kill_and_rerun(command, self.folder, 12)
        self.assertGreaterEqual(cut, 6, "too few kills came before the end (KILL_SEED=%d)" % KILL_SEED)

    def test_network_column_names_the_image_that_played(self):
        builtin = os.path.join(ROOT, "src", "dist", "tevo.net")
        with open(builtin, "rb") as f:
            builtin_sha = sha256(f.read())
        for options, evaluator in (([], "builtin"), (["--net", builtin], "tevo.net")):
            shutil.rmtree(self.folder, ignore_errors=True)
            run_chunks(self.folder, 1, 1, options + QUICK)
            names, rows = read_manifest(self.folder)
            self.assertEqual(names, COLUMNS)
            self.assertEqual([(r["evaluator"], r["network_sha256"]) for r in rows], [(evaluator, builtin_sha)])

    def test_a_manifest_without_the_network_column_is_refused(self):
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "MANIFEST"), "w") as f:
            f.write("# " + "\t".join(COLUMNS[:-1]) + "\n")
        r = subprocess.run(["bash", SCRIPT, self.folder, "1", "1", "--eval", "hce"] + QUICK,
                           capture_output=True, text=True, timeout=300)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("no column network_sha256", r.stderr)
        self.assertEqual(os.listdir(self.folder), ["MANIFEST"])


class Rescore(ScriptTest):
    def setUp(self):
        super().setUp()
        self.source = os.path.join(self.work, "data", "hce")
        self.folder = os.path.join(self.work, "data", "rescored", "hce")
        run_chunks(self.source, 2, 3, ["--eval", "hce"] + QUICK)

    def rescore(self):
        r = subprocess.run(["bash", RESCORE, self.source, self.folder, "--nodes", "400", "--threads", "1",
                            "--report", "60"], capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            raise AssertionError("rescore.sh failed (%d): %s" % (r.returncode, r.stderr))
        return r.stderr

    def text(self, path):
        """(FEN, result) and score of every position, from the data tool."""
        r = subprocess.run([os.environ["DATATOOL"], "text", path], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = [line.split(" | ") for line in r.stdout.splitlines()]
        return [(fen, result) for fen, _, result in rows], [score for _, score, _ in rows]

    def test_same_games_new_scores_and_a_run_that_goes_on(self):
        self.rescore()
        _, source_rows = read_manifest(self.source)
        names, rows = read_manifest(self.folder)
        self.assertEqual(names, COLUMNS + ["source_sha256_uncompressed"])
        with open(os.path.join(ROOT, "src", "dist", "tevo.net"), "rb") as f:
            builtin_sha = sha256(f.read())
        self.assertEqual([r["file"] for r in rows], [r["file"] for r in source_rows])
        changed = 0
        for old, new in zip(source_rows, rows):
            for c in ("seed", "first_game", "last_game", "games", "positions"):
                self.assertEqual(new[c], old[c], c)
            self.assertEqual((new["evaluator"], new["nodes"], new["network_sha256"]), ("builtin", "400", builtin_sha))
            self.assertEqual(new["source_sha256_uncompressed"], old["sha256_uncompressed"])
            old_positions, old_scores = self.text(os.path.join(self.source, old["file"]))
            new_positions, new_scores = self.text(os.path.join(self.folder, new["file"]))
            self.assertEqual(new_positions, old_positions)
            changed += sum(a != b for a, b in zip(old_scores, new_scores))
        self.assertGreater(changed, 0)
        self.check_invariants(rows)
        manifest, complete, second, second_bytes = self.last_chunk(rows)

        # Run again: nothing to do.
        self.assertNotIn(".bin.xz:", self.rescore())
        with open(manifest) as f:
            self.assertEqual(f.read(), complete)

        # Killed between the renames (an .xz without its line, temporaries
        # beside it), and killed inside the second chunk (a cut file, no .xz).
        for cut in (False, True):
            with open(manifest, "w") as f:
                f.write(complete[:complete.rstrip("\n").rfind("\n") + 1])
            with open(os.path.join(self.folder, "MANIFEST.tmp"), "w") as f:
                f.write("partial")
            if cut:
                os.remove(second)
                with open(second[:-len(".xz")], "wb") as f:
                    f.write(second_bytes[:len(second_bytes) // 2])
            self.rescore()
            with open(manifest) as f:
                self.assertEqual(f.read(), complete)
            self.check_invariants(rows)
            with lzma.open(second) as f:
                self.assertEqual(f.read(), second_bytes)

    def test_runs_killed_at_random_moments_end_as_an_unkilled_run(self):
        command = ["bash", RESCORE, self.source, self.folder, "--nodes", "100", "--threads", "1", "--report", "60"]
        cut = self.kill_and_rerun(command, self.folder, 12)
        self.assertGreaterEqual(cut, 6, "too few kills came before the end (KILL_SEED=%d)" % KILL_SEED)

    def test_a_damaged_source_chunk_is_refused(self):
        with lzma.open(os.path.join(self.source, "hce-0000003.bin.xz")) as f:
            good = f.read()
        with lzma.open(os.path.join(self.source, "hce-0000003.bin.xz"), "wb") as f:
            f.write(good[:-8] + bytes(8))  # the last game's last move and end changed
        r = subprocess.run(["bash", RESCORE, self.source, self.folder, "--nodes", "400", "--threads", "1",
                            "--report", "60"], capture_output=True, text=True, timeout=300)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("hce-0000003.bin.xz does not hold what", r.stderr)
        _, rows = read_manifest(self.folder)
        self.assertEqual([r["file"] for r in rows], ["hce-0000000.bin.xz"])
        self.check_invariants(rows)

    def test_a_folder_the_generations_train_on_is_refused(self):
        # DEST directly under the project's data/: a run there would give the
        # driver the same games twice.
        r = subprocess.run(["bash", RESCORE, self.source, os.path.join(ROOT, "data", "rescore-test-refused")],
                           capture_output=True, text=True, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("take one below data/rescored/", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(ROOT, "data", "rescore-test-refused")))


if __name__ == "__main__":
    unittest.main()
