"""Self-play through a Dask cluster on 127.0.0.1: a scheduler and workers as
separate processes (tools/cluster/scheduler.sh, worker.sh), chunks made
with SCHEDULER=ADDRESS tools/datagen/chunks.sh and compared byte for byte
with a run of chunks.sh on this machine alone: a worker killed with SIGKILL
in the middle of a chunk, a worker that hangs, a worker of another commit,
the scheduler gone and a rerun, and the whole over TLS.

Run by CTest on Debian's /usr/bin/python3 (Dask's python3-distributed),
with DATAGEN and DATATOOL naming the programs under test."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHUNKS = os.path.join(ROOT, "tools", "datagen", "chunks.sh")
SCHEDULER = os.path.join(ROOT, "tools", "cluster", "scheduler.sh")
WORKER = os.path.join(ROOT, "tools", "cluster", "worker.sh")
GAMES = 3
OPTIONS = ["--nodes", "300", "--seed", "11", "--max-plies", "50", "--report", "60", "--threads", "4"]
REFUSED, FAILED, GONE = 3, 4, 5  # the client's exit statuses


sys.path.insert(0, os.path.join(ROOT, "tools", "cluster"))
from common import CODE_PATHS  # noqa: E402  (what the tools are built from)


def git(root, *args):
    return subprocess.run(["git", "-C", root] + list(args), capture_output=True, text=True, check=True).stdout


def have_dask():
    return subprocess.run(["/usr/bin/python3", "-c", "import distributed"], capture_output=True).returncode == 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def folder_files(folder):
    """Every file of a data folder by name, with its bytes."""
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s" % (seconds, what))
        time.sleep(0.1)


class Refusals(unittest.TestCase):
    def test_the_scripts_refuse_to_start_without_what_they_need(self):
        missing = os.path.join(tempfile.gettempdir(), "cluster-test-missing")
        for cmd, env, words in (
                ([SCHEDULER], {"CLUSTER_PYTHON": missing}, "scheduler.sh: Dask is missing: apt-get install"),
                ([WORKER, "tcp://127.0.0.1:1"], {"CLUSTER_PYTHON": missing}, "worker.sh: Dask is missing"),
                ([WORKER, "tcp://127.0.0.1:1"], {"DATAGEN": missing}, missing + " is missing: run 'make tools'"),
                ([WORKER, "tcp://127.0.0.1:1", "--nworkers", "0"], {}, "--nworkers takes a whole number"),
                ([WORKER, "tcp://127.0.0.1:1", "--tls-ca", "ca.pem"], {}, "TLS needs all three"),
                ([SCHEDULER, "--hots", "0.0.0.0"], {}, "unknown option --hots"),
                ([CHUNKS, missing, "1", "1", "--nodes", "300"], {"SCHEDULER": "tcp://127.0.0.1:1",
                                                                 "CLUSTER_PYTHON": missing}, "SCHEDULER needs Dask")):
            with self.subTest(cmd=cmd[1:], env=env):
                r = subprocess.run(["bash"] + cmd, env=dict(os.environ, **env), capture_output=True, text=True,
                                   timeout=60)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(missing))


@unittest.skipUnless(have_dask(), "Dask is missing for /usr/bin/python3 (apt-get install python3-distributed)")
class Cluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("DATAGEN", "DATATOOL"):
            if not os.access(os.environ.get(tool, ""), os.X_OK):
                raise unittest.SkipTest("%s does not name a program" % tool)
        cls.work = tempfile.mkdtemp(prefix="cluster_test_")
        # The reference: the chunks of a run on this machine alone.
        cls.reference = os.path.join(cls.work, "local", "data")
        r = subprocess.run(["bash", CHUNKS, cls.reference, "6", str(GAMES)] + OPTIONS, capture_output=True,
                           text=True, timeout=300)
        assert r.returncode == 0, r.stderr
        cls.reference_files = folder_files(cls.reference)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.processes = []
        self.port = free_port()
        self.address = "tcp://127.0.0.1:%d" % self.port
        self.folder = os.path.join(tempfile.mkdtemp(dir=self.work), "data")

    def tearDown(self):
        for p in reversed(self.processes):
            self.stop(p)

    def start(self, cmd, env=None, log=None):
        """A scheduler or workers in a process group of their own."""
        with open(os.path.join(self.work, log or "log-%d" % len(self.processes)), "w") as out:
            p = subprocess.Popen(cmd, env=dict(os.environ, **(env or {})), stdout=out, stderr=subprocess.STDOUT,
                                 start_new_session=True)
        self.processes.append(p)
        return p

    def stop(self, p, sig=signal.SIGTERM):
        if p.poll() is None:
            try:
                os.killpg(p.pid, sig)
                os.killpg(p.pid, signal.SIGCONT)  # a worker stopped by a test
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
            except ProcessLookupError:
                pass

    def scheduler(self, tls=(), env=None):
        p = self.start(["bash", SCHEDULER, "--port", str(self.port)] + list(tls), env=env)
        wait_for(lambda: listening(self.port), 30, "the scheduler")
        return p

    def worker(self, env=None, tls=(), datagen=None):
        """One worker process of this checkout, DATAGEN a script of the test's when given."""
        env = dict(env or {})
        if datagen:
            env["DATAGEN"] = self.script(datagen)
        return self.start(["bash", WORKER, self.address, "--nworkers", "1"] + list(tls), env=env)

    def script(self, body):
        """A stand-in for tevo-datagen: `body`, then the real program."""
        path = os.path.join(self.work, "datagen-%d.sh" % len(os.listdir(self.work)))
        with open(path, "w") as f:
            f.write("#!/bin/sh\n%s\nexec %s \"$@\"\n" % (body, os.environ["DATAGEN"]))
        os.chmod(path, 0o755)
        return path

    def wait_workers(self, count, env=None):
        """Waits until `count` workers are registered with the scheduler."""
        code = ("import sys; sys.path.insert(0, %r); import common; c = common.connect(%r); "
                "c.wait_for_workers(%d, timeout=60); c.close()" % (os.path.join(ROOT, "tools", "cluster"),
                                                                     self.address, count))
        r = subprocess.run(["/usr/bin/python3", "-c", code], env=dict(os.environ, **(env or {})),
                           capture_output=True, text=True, timeout=90)
        self.assertEqual(r.returncode, 0, r.stderr)

    def chunks(self, count, extra=(), env=None, background=False):
        cmd = ["bash", CHUNKS, self.folder, str(count), str(GAMES)] + OPTIONS + ["--progress", "1"] + list(extra)
        env = dict(os.environ, SCHEDULER=self.address, **(env or {}))
        if background:
            return subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=300)

    def assert_same_as_local(self, count):
        """The folder holds the first `count` chunks of the local run, byte for
        byte, and its MANIFEST their lines in the same order."""
        got = folder_files(self.folder)
        names = sorted(n for n in self.reference_files if n != "MANIFEST")[:count]
        self.assertEqual(sorted(got), sorted(names + ["MANIFEST"]))
        for n in names:
            self.assertEqual(got[n], self.reference_files[n], n)
        lines = self.reference_files["MANIFEST"].decode().splitlines()[:count + 1]
        self.assertEqual(got["MANIFEST"].decode().splitlines(), lines)

    def test_a_worker_lost_in_a_chunk_loses_nothing(self):
        # Killed (SIGKILL to its processes, tevo-datagen and all: the machine
        # gone), or frozen (SIGSTOP), which the scheduler notices when its
        # heartbeats stop (after five minutes by default, four seconds here):
        # either way its chunk is made by the other worker.
        for sig, env in ((signal.SIGKILL, {}), (signal.SIGSTOP, {"DASK_DISTRIBUTED__SCHEDULER__WORKER_TTL": "4s"})):
            with self.subTest(signal=sig.name):
                self.setUp()
                try:
                    self.scheduler(env=env)
                    self.worker()
                    marker = os.path.join(self.work, "started-" + sig.name)
                    victim = self.worker(datagen="touch %s; sleep 2" % marker)
                    self.wait_workers(2)
                    run = self.chunks(6, background=True)
                    wait_for(lambda: os.path.exists(marker), 60, "the second worker's first chunk")
                    os.killpg(victim.pid, sig)
                    _, err = run.communicate(timeout=300)
                    self.assertEqual(run.returncode, 0, err)
                    self.assertIn("6 of 6 chunks made", err)
                    self.assert_same_as_local(6)
                finally:
                    self.tearDown()

    def test_a_hung_worker_is_stopped_at_the_time_limit(self):
        self.scheduler()
        self.worker()
        self.worker(datagen="sleep 600")
        self.wait_workers(2)
        r = self.chunks(4, ["--task-timeout", "5"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("past the time limit of 5 s", r.stderr)
        self.assert_same_as_local(4)

    def test_a_chunk_that_keeps_failing_stops_the_run(self):
        # The one worker there is hangs: the chunk fails there again and
        # again, and the run stops after the retries, writing nothing.
        self.scheduler()
        self.worker(datagen="sleep 600")
        self.wait_workers(1)
        r = self.chunks(1, ["--task-timeout", "1", "--retries", "1"])
        self.assertEqual(r.returncode, FAILED, r.stderr)
        self.assertIn("stopped: data-0000000.bin failed 2 times, the last: ChunkFailed: worker", r.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["MANIFEST"])

    def test_a_chunk_that_fails_the_check_is_made_again_elsewhere(self):
        # A worker whose tevo-datagen stops a game short: the file is sound
        # but not the chunk asked for; it is never written.
        self.scheduler()
        self.worker()
        self.worker(datagen='set -- "$@" --games %d' % (GAMES - 1))
        self.wait_workers(2)
        r = self.chunks(4)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("which fails the check: tevo-data check says 'ok: %d games" % (GAMES - 1), r.stderr)
        self.assert_same_as_local(4)

    def second_checkout(self, name):
        """A checkout of this one's commit and edits in another folder: the
        code only (a sparse checkout)."""
        other = os.path.join(self.work, name)
        head = git(ROOT, "rev-parse", "HEAD").strip()
        git(ROOT, "clone", "-q", "--shared", "--no-checkout", ROOT, other)
        git(other, "sparse-checkout", "set", "--cone", *CODE_PATHS)
        git(other, "checkout", "-q", "--detach", head)
        edits = git(ROOT, "diff", "--binary", "HEAD", "--", *CODE_PATHS)
        if edits:
            subprocess.run(["git", "-C", other, "apply", "--binary", "-"], input=edits, text=True, check=True)
        return other

    def test_a_worker_of_another_commit_is_refused(self):
        # A second checkout with one more commit, a change to a tool's source.
        other = self.second_checkout("other")
        with open(os.path.join(other, "tools", "datagen", "options.cpp"), "a") as f:
            f.write("// changed\n")
        git(other, "-c", "user.name=test", "-c", "user.email=test@example.org", "commit", "-q", "-am", "a change")
        theirs = git(other, "rev-list", "-1", "HEAD", "--", *CODE_PATHS).strip()
        self.scheduler()
        self.start(["bash", os.path.join(other, "tools", "cluster", "worker.sh"), self.address, "--nworkers", "1"])
        self.wait_workers(1)
        r = self.chunks(4)
        self.assertEqual(r.returncode, REFUSED, r.stderr)
        self.assertRegex(r.stderr, r"stopped: worker \S+ refuses the task: its tools are of commit %s" % theirs)
        self.assertEqual(sorted(os.listdir(self.folder)), ["MANIFEST"])

    def test_a_worker_whose_build_is_of_another_commit_is_refused(self):
        # The same source, its build/tools/ made from it ('make tools'
        # records the commit) or from an older one.
        other = self.second_checkout("built")
        tools = os.path.join(other, "build", "tools")
        os.makedirs(tools)
        os.symlink(os.environ["DATAGEN"], os.path.join(tools, "tevo-datagen"))
        os.symlink(os.environ["DATATOOL"], os.path.join(tools, "tevo-data"))
        own = subprocess.run(["/usr/bin/python3", os.path.join(other, "tools", "cluster", "common.py")],
                             capture_output=True, text=True, check=True).stdout.strip()
        self.scheduler()
        worker = None
        for built, status in (("0123abcd", REFUSED), (own, 0)):
            with self.subTest(built=built):
                with open(os.path.join(tools, "tools-commit"), "w") as f:
                    f.write(built + "\n")
                if worker is None:
                    worker = self.start(["bash", os.path.join(other, "tools", "cluster", "worker.sh"), self.address,
                                         "--nworkers", "1"], env={"DATAGEN": "", "DATATOOL": ""})
                    self.wait_workers(1)
                shutil.rmtree(self.folder, ignore_errors=True)
                r = self.chunks(2)
                self.assertEqual(r.returncode, status, r.stderr)
                if status:
                    self.assertIn("its build/tools/ was made from commit 0123abcd, the task needs", r.stderr)
                else:
                    self.assert_same_as_local(2)

    def test_the_scheduler_gone_stops_the_run_and_a_rerun_goes_on(self):
        scheduler = self.scheduler()
        slow = self.worker(datagen="sleep 1")
        self.wait_workers(1)
        run = self.chunks(5, ["--scheduler-wait", "3"], background=True)
        wait_for(lambda: os.path.exists(os.path.join(self.folder, "data-0000000.bin.xz")), 60, "the first chunk")
        self.stop(scheduler, signal.SIGKILL)
        _, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, GONE, err)
        self.assertRegex(err, r"\d of 5 chunks, \d+ positions a second, 1 of 1 workers at work, time left")
        self.assertIn("is gone", err)
        self.assertIn("run the same command again to go on", err)
        made = len([n for n in os.listdir(self.folder) if n.endswith(".xz")])
        self.assertLess(made, 5)
        self.assert_same_as_local(made)
        self.stop(slow)
        self.scheduler()
        self.worker()
        self.wait_workers(1)
        r = self.chunks(5)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("%d chunks of %d games" % (5 - made, GAMES), r.stderr)
        self.assert_same_as_local(5)

    def test_a_network_outside_the_checkout_is_refused(self):
        # The workers find the network by its path inside their checkouts.
        outside = os.path.join(self.work, "outside.net")
        shutil.copyfile(os.path.join(ROOT, "src", "dist", "tevo.net"), outside)
        r = self.chunks(1, ["--net", outside])
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("is outside the checkout", r.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["MANIFEST"])

    def test_tls(self):
        certs = os.path.join(self.work, "tls")
        os.makedirs(certs, exist_ok=True)

        def openssl(*args):
            subprocess.run(["openssl"] + list(args), cwd=certs, check=True, capture_output=True)

        # A CA of the cluster's own, and one certificate it signs for the
        # scheduler, the workers and the client.
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=tevo cluster CA",
                "-keyout", "ca.key", "-out", "ca.pem")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=tevo cluster", "-keyout", "cluster.key",
                "-out", "cluster.csr")
        openssl("x509", "-req", "-in", "cluster.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "30", "-out", "cluster.pem")
        tls = ["--tls-ca", os.path.join(certs, "ca.pem"), "--tls-cert", os.path.join(certs, "cluster.pem"),
               "--tls-key", os.path.join(certs, "cluster.key")]
        env = {"TEVO_TLS_CA": tls[1], "TEVO_TLS_CERT": tls[3], "TEVO_TLS_KEY": tls[5]}
        self.address = "tls://127.0.0.1:%d" % self.port
        self.scheduler(tls)
        self.worker(tls=tls)
        self.wait_workers(1, env)
        # Without a certificate the scheduler is out of reach.
        r = self.chunks(2, ["--scheduler-wait", "3"])
        self.assertEqual(r.returncode, GONE, r.stderr)
        self.assertIn("cannot reach the scheduler", r.stderr)
        r = self.chunks(2, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_same_as_local(2)


if __name__ == "__main__":
    unittest.main()
