"""The generation driver's SPRT through a Dask cluster (match --scheduler):
a scheduler and worker processes on 127.0.0.1, real games of the engine at
500 nodes with wide bounds. The parts must equal, game for game, those a
local run of the same step writes; a worker killed in the middle of a task
costs nothing and counts nothing twice; a hung worker is given up; a lost
scheduler stops the run and a rerun goes on; a worker of another commit
refuses its tasks and the run stops naming it.

Needs Debian's python3-distributed (skipped without it) and the engine
(TEVO_ENGINE, else ./tevo)."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ENGINE = os.environ.get("TEVO_ENGINE") or os.path.join(ROOT, "tevo")
try:
    import distributed  # noqa: F401
    HAVE_DASK = True
except ImportError:
    HAVE_DASK = False
DASK_BIN = os.path.dirname(shutil.which("dask-scheduler") or "/usr/bin/dask-scheduler")

# The checkout's build: the engine put in place, as `make EXE=...` does.
MAKEFILE = """EXE ?= tevo
all:
\tcp "$(TEVO_TEST_ENGINE)" "$(EXE).new" && mv -f "$(EXE).new" "$(EXE)"
"""
SPRT = ["--sprt-nodes", "500", "--sprt-part", "20", "--sprt-games", "200", "--elo0", "-400", "--elo1", "-100"]


def git(root, *args):
    return subprocess.run(["git", "-C", root] + list(args), check=True, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def make_checkout(path):
    """A small repository with the tools, the built-in network and four
    images to test (gen900 to gen903: copies of the built-in one)."""
    for d in ("tools/cluster", "tools/match", "tools/generations"):
        shutil.copytree(os.path.join(ROOT, d), os.path.join(path, d),
                        ignore=shutil.ignore_patterns("__pycache__"))
    os.makedirs(os.path.join(path, "src/dist"))
    shutil.copyfile(os.path.join(ROOT, "src/dist/tevo.net"), os.path.join(path, "src/dist/tevo.net"))
    for gen in (900, 901, 902, 903):
        os.makedirs(os.path.join(path, "networks/gen%d" % gen))
        shutil.copyfile(os.path.join(ROOT, "src/dist/tevo.net"),
                        os.path.join(path, "networks/gen%d/gen%d.net" % (gen, gen)))
    with open(os.path.join(path, "Makefile"), "w") as f:
        f.write(MAKEFILE)
    with open(os.path.join(path, ".gitignore"), "w") as f:
        f.write("/tevo\nbuild/\n__pycache__/\n")
    git(path, "init", "-q")
    git(path, "config", "user.email", "test@example.org")
    git(path, "config", "user.name", "test")
    git(path, "add", "-A")
    git(path, "commit", "-q", "-m", "start")


def clone(src, dst):
    git(os.path.dirname(dst), "clone", "-q", src, dst)
    git(dst, "config", "user.email", "test@example.org")
    git(dst, "config", "user.name", "test")


def driver(root, *args):
    """generation.py of the checkout at `root`, on this Python."""
    return subprocess.run([sys.executable, os.path.join(root, "tools/generations/generation.py"), "--root", root]
                          + list(args), text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


def parts_of(root, gen):
    """Each SPRT part: its summary with the checkout's path taken out, and
    its games (without the Date tag) by round."""
    folder = os.path.join(root, "networks/gen%d" % gen)
    parts = []
    for name in sorted(n for n in os.listdir(folder) if re.fullmatch(r"sprt-part\d+\.json", n)):
        with open(os.path.join(folder, name)) as f:
            summary = json.loads(f.read().replace(root, "ROOT"))
        pgn = subprocess.run(["xz", "-dc", os.path.join(folder, name[:-5] + ".pgn.xz")], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
        games = {}
        for game in pgn.split("\n\n[Event ")[0:]:
            game = re.sub(r'\[Date "[^"]*"\]\n', "", game.strip())
            if game:
                rnd = int(re.search(r'\[Round "(\d+)"\]', game).group(1))
                assert rnd not in games, "round %d twice in %s" % (rnd, name)
                games[rnd] = game.replace("[Event ", "")
        parts.append((name, summary, games))
    return parts


def engines_of(pid):
    """The engines the process `pid` runs (children of any of its threads)."""
    engines = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                children = f.read().split()
        except OSError:
            continue
        for c in children:
            try:
                with open("/proc/%s/cmdline" % c, "rb") as f:
                    if f.read().split(b"\0")[0].endswith(b"/tevo"):
                        engines.append(int(c))
            except OSError:
                pass
    return engines


@unittest.skipUnless(HAVE_DASK, "Dask's distributed is not installed (apt-get install python3-distributed)")
class ClusterSprt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(ENGINE, os.X_OK):
            raise unittest.SkipTest("no engine %s (build it, or set TEVO_ENGINE)" % ENGINE)
        cls.dir = tempfile.mkdtemp(prefix="tevo-cluster-sprt-")
        cls.repo = os.path.join(cls.dir, "repo")
        make_checkout(cls.repo)
        cls.procs = []
        cls.scheduler, cls.address = cls.start_scheduler("scheduler")

    @classmethod
    def start_scheduler(cls, name):
        """A scheduler on 127.0.0.1 at a port of its choice; returns the
        process and its address."""
        sched_file = os.path.join(cls.dir, name + ".json")
        p = cls.start([os.path.join(DASK_BIN, "dask-scheduler"), "--host", "127.0.0.1", "--port", "0",
                       "--no-dashboard", "--scheduler-file", sched_file], name)
        for _ in range(300):
            if os.path.exists(sched_file):
                try:
                    with open(sched_file) as f:
                        return p, json.load(f)["address"]
                except ValueError:
                    pass
            time.sleep(0.1)
        raise RuntimeError("the scheduler did not start")

    @classmethod
    def tearDownClass(cls):
        for p in cls.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def start(cls, cmd, log, env=None, cwd=None):
        with open(os.path.join(cls.dir, log + ".log"), "a") as out:
            p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd,
                                 start_new_session=True)
        cls.procs.append(p)
        return p

    def worker(self, checkout, name, address=None):
        """One worker process of one thread in `checkout`, as worker.sh
        starts them."""
        env = dict(os.environ, TEVO_ROOT=checkout, TEVO_TEST_ENGINE=ENGINE,
                   PYTHONPATH=os.path.join(checkout, "tools/cluster") + ":" + os.path.join(checkout, "tools/match"))
        return self.start([os.path.join(DASK_BIN, "dask-worker"), address or self.address, "--host", "127.0.0.1",
                           "--nthreads", "1", "--nworkers", "1", "--no-nanny", "--no-dashboard",
                           "--local-directory", os.path.join(self.dir, name)], name, env=env, cwd=checkout)

    def stop(self, p):
        if p.poll() is None:
            p.kill()
        p.wait()

    def local_parts(self, gen, sprt):
        """The parts of the same step played here, in a clone of the same
        checkout."""
        local = os.path.join(self.dir, "local%d" % gen)
        clone(self.repo, local)
        done = driver(local, "--gen", str(gen), "--engine", ENGINE, "--concurrency", "4", *sprt, "match")
        self.assertEqual(done.returncode, 0, done.stderr)
        return parts_of(local, gen)

    def assertPartsEqual(self, got, want):
        self.assertEqual([p[0] for p in got], [p[0] for p in want])
        for (name, summary, games), (_, want_summary, want_games) in zip(got, want):
            self.assertEqual(summary, want_summary, name)
            self.assertEqual(sorted(games), list(range(1, len(want_games) + 1)), name)
            self.assertEqual(games, want_games, name)

    def test_sprt_to_a_bound_equals_a_local_run_with_a_worker_killed(self):
        want = self.local_parts(900, SPRT)

        workers = [self.worker(self.repo, "w1"), self.worker(self.repo, "w2")]
        client = subprocess.Popen([sys.executable, os.path.join(self.repo, "tools/generations/generation.py"),
                                   "--root", self.repo, "--gen", "900", "--scheduler", self.address,
                                   "--task-pairs", "2", *SPRT, "match"], text=True, stderr=subprocess.PIPE)
        # The first worker is killed while it plays: once it runs an engine.
        killed = False
        deadline = time.monotonic() + 120
        while not killed and time.monotonic() < deadline and client.poll() is None:
            if engines_of(workers[0].pid):
                workers[0].send_signal(signal.SIGKILL)
                killed = workers[0].wait(timeout=10) == -signal.SIGKILL
            time.sleep(0.02)
        _, err = client.communicate(timeout=600)
        for w in workers:
            self.stop(w)
        self.assertEqual(client.returncode, 0, err)
        self.assertTrue(killed, "the first worker was not killed while it played: " + err)

        got = parts_of(self.repo, 900)
        self.assertPartsEqual(got, want)
        # The sum of the parts, as sprt_sum.py makes it, is the step's sprt.json.
        folder = os.path.join(self.repo, "networks/gen900")
        with open(os.path.join(folder, "sprt.json")) as f:
            total = json.load(f)
        self.assertEqual(total["sprt"]["result"], "H1")
        summed = os.path.join(self.dir, "summed.json")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools/match/sprt_sum.py"), "--sprt=-400,-100",
                        "--json", summed] + total["parts"], cwd=self.repo, check=True, stdout=subprocess.PIPE)
        with open(summed) as f:
            self.assertEqual(json.load(f), total)
        log = git(self.repo, "log", "--format=%s")
        self.assertEqual(log.count("Generation 900 SPRT, part"), len(got))
        self.assertIn("workers at work", err)
        self.assertIn("games a second", err)

    def test_a_run_stopped_by_a_lost_scheduler_goes_on_where_it_stopped(self):
        # Undecided after its 4 parts of 20 games.
        sprt = ["--sprt-nodes", "2000", "--sprt-part", "20", "--sprt-games", "80", "--elo0", "0", "--elo1", "10"]
        want = self.local_parts(902, sprt)
        self.assertEqual(len(want), 4)
        folder = os.path.join(self.repo, "networks/gen902")
        scheduler, address = self.start_scheduler("lost")
        workers = [self.worker(self.repo, "l1", address), self.worker(self.repo, "l2", address)]
        client = subprocess.Popen([sys.executable, os.path.join(self.repo, "tools/generations/generation.py"),
                                   "--root", self.repo, "--gen", "902", "--scheduler", address,
                                   "--task-pairs", "2", *sprt, "match"], text=True, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and client.poll() is None and \
                not os.path.exists(os.path.join(folder, "sprt-part01.json")):
            time.sleep(0.02)
        scheduler.kill()
        _, err = client.communicate(timeout=120)
        for w in workers:
            self.stop(w)
        self.assertEqual(client.returncode, 1, err)
        self.assertIn("lost the scheduler", err)
        self.assertNotIn("Traceback", err)
        written = len(parts_of(self.repo, 902))
        self.assertGreaterEqual(written, 1)
        self.assertLess(written, 4)
        # A new scheduler, and the run goes on after the committed parts.
        scheduler, address = self.start_scheduler("again")
        workers = [self.worker(self.repo, "a1", address), self.worker(self.repo, "a2", address)]
        done = driver(self.repo, "--gen", "902", "--scheduler", address, "--task-pairs", "2", *sprt, "match")
        for w in workers + [scheduler]:
            self.stop(w)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("up to %d parts" % (4 - written), done.stderr)
        self.assertPartsEqual(parts_of(self.repo, 902), want)
        self.assertEqual(git(self.repo, "log", "--format=%s").count("Generation 902 SPRT, part"), 4)

    def test_a_hung_worker_is_given_up_after_the_task_time(self):
        workers = [self.worker(self.repo, "h1"), self.worker(self.repo, "h2")]
        client = subprocess.Popen([sys.executable, os.path.join(self.repo, "tools/generations/generation.py"),
                                   "--root", self.repo, "--gen", "903", "--scheduler", self.address,
                                   "--task-pairs", "1", "--task-time", "20", *SPRT, "match"],
                                  text=True, stderr=subprocess.PIPE)
        stopped = False
        deadline = time.monotonic() + 120
        while not stopped and time.monotonic() < deadline and client.poll() is None:
            if engines_of(workers[0].pid):
                workers[0].send_signal(signal.SIGSTOP)
                stopped = True
            time.sleep(0.02)
        _, err = client.communicate(timeout=300)
        for w in workers:
            self.stop(w)
        self.assertTrue(stopped, err)
        self.assertEqual(client.returncode, 0, err)
        self.assertIn("more than --task-time", err)
        (name, summary, games), = parts_of(self.repo, 903)
        self.assertEqual(sorted(games), list(range(1, 21)))
        self.assertEqual(summary["games"], 20)

    def test_a_worker_of_another_commit_refuses_and_the_run_stops(self):
        other = os.path.join(self.dir, "other")
        clone(self.repo, other)
        with open(os.path.join(other, "tools/match/README.md"), "a") as f:
            f.write("\nA change of the tools.\n")
        git(other, "commit", "-q", "-am", "another commit of the tools")
        w = self.worker(other, "w-other")
        try:
            done = subprocess.run([sys.executable, os.path.join(self.repo, "tools/generations/generation.py"),
                                   "--root", self.repo, "--gen", "901", "--scheduler", self.address, *SPRT, "match"],
                                  text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        finally:
            self.stop(w)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, r"worker [^ ]+:\d+ refuses the task: its tools are of commit %s"
                         % git(other, "rev-parse", "HEAD").strip())
        self.assertEqual([n for n in os.listdir(os.path.join(self.repo, "networks/gen901"))
                          if n.startswith("sprt-part")], [])


if __name__ == "__main__":
    if not HAVE_DASK:
        print("skipped: Dask's distributed is not installed (apt-get install python3-distributed)")
        sys.exit(77)  # ctest's SKIP_RETURN_CODE
    unittest.main()
