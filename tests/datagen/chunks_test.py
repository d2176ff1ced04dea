"""tools/datagen/chunks.sh: a chunk's .xz and its MANIFEST line appear
together; what a kill leaves behind (temporary files, an .xz without its
line, with or without its uncompressed file) is settled on the next start;
the MANIFEST names its columns and records the network that played.
tools/datagen/rescore.sh: the same games under new scores, a line per
chunk naming the chunk it came from, and a run that goes on where one
stopped.

Run by CTest with DATAGEN and DATATOOL naming the programs under test."""

import hashlib
import lzma
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "datagen", "chunks.sh")
RESCORE = os.path.join(ROOT, "tools", "datagen", "rescore.sh")
COLUMNS = ["file", "commit", "evaluator", "nodes", "seed", "first_game", "last_game", "games",
           "positions", "sha256_uncompressed", "network_sha256"]
QUICK = ["--nodes", "200", "--seed", "5", "--threads", "1", "--max-plies", "40", "--report", "60"]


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


class ScriptTest(unittest.TestCase):
    """A folder of its own for each test, and the programs under test."""

    def setUp(self):
        for tool in ("DATAGEN", "DATATOOL"):
            if not os.access(os.environ.get(tool, ""), os.X_OK):
                self.skipTest("%s does not name a program" % tool)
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
