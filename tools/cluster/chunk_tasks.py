"""The self-play chunk as a cluster task, run by a worker in its own
checkout (tools/cluster/worker.sh): tevo-datagen on one thread for one game
range, the chunk's bytes and sha256 handed back to the client.

The client submits make_chunk by reference, so every worker runs the copy
of its own checkout; check_task makes sure that copy and its network are
the ones the client's chunks need.
"""
import ctypes
import hashlib
import os
import signal
import shutil
import subprocess
import tempfile
import time

import common


class ChunkFailed(Exception):
    """A chunk a worker could not make (a crash, the time limit): the client
    tries it again on another worker. `worker` is the worker's address."""

    def __init__(self, message, worker=""):
        super().__init__(message)
        self.worker = worker

    def __reduce__(self):  # the worker travels with the message to the client
        return ChunkFailed, (str(self), self.worker)


def _worker():
    try:
        from distributed import get_worker
        return get_worker()
    except (ImportError, ValueError):
        return None


def worker_address():
    """The Dask address of the worker running this task, or "" outside one."""
    w = _worker()
    return w.address if w else ""


def work_folder():
    """Where a task's files go: inside the worker's own folder, which Dask
    clears when a worker killed outright is followed by a new one."""
    w = _worker()
    return w.local_directory if w else None


def _die_with_parent():
    """Run in the child: a worker killed outright takes its tevo-datagen with it."""
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def worker_options(options, network, root):
    """The client's tevo-datagen options as this worker runs them: its own
    path of the network in place of --net's, --book's file of its own
    checkout, and --threads left out (one thread a worker)."""
    out, i = [], 0
    while i < len(options):
        a = options[i]
        if a == "--threads" and i + 1 < len(options):
            i += 2
            continue
        if a == "--net" and i + 1 < len(options):
            out += ["--net", network]
            i += 2
            continue
        if a == "--book" and i + 1 < len(options):
            out += ["--book", os.path.join(root, options[i + 1])]
            i += 2
            continue
        out.append(a)
        i += 1
    return out


def check_book(options, book_sha256, root):
    """Refuses a task whose --book file (a path inside the checkout) this
    checkout lacks or holds with other lines."""
    if "--book" not in options:
        return
    rel = options[options.index("--book") + 1]
    path = os.path.join(root, rel)
    if not os.path.isfile(path) or common.sha256_file(path) != book_sha256:
        raise common.TaskRefused("worker %s refuses the task: it has no book %s with sha256 %s"
                                 % (common.worker_name(), rel, book_sha256))


def check_build(identity, root):
    """Refuses a task when build/tools/ was not made ('make tools') from the
    task's commit: a checkout updated without a new build would play other
    games, which no check of the chunk could tell from the right ones."""
    try:
        with open(os.path.join(root, "build", "tools", "tools-commit")) as f:
            built = f.read().strip()
    except OSError:
        built = "unknown (no build/tools/tools-commit)"
    if built != identity["commit"]:
        raise common.TaskRefused("worker %s refuses the task: its build/tools/ was made from commit %s, the task "
                                 "needs %s (run 'make tools')" % (common.worker_name(), built, identity["commit"]))


def make_chunk(identity, first_game, games, options, time_limit, book_sha256=None):
    """Plays games [first_game, first_game + games) with the client's options
    (paths of --net and --book inside the checkout) and returns {"data", "sha256", "worker", "seconds"}. Raises TaskRefused
    when this worker's tools or network differ from the identity's, and
    ChunkFailed when tevo-datagen fails or runs past time_limit seconds."""
    me = worker_address() or common.worker_name()
    network = common.check_task(identity)
    root = os.environ.get("TEVO_ROOT", common.ROOT)
    check_book(options, book_sha256, root)
    datagen = os.environ.get("DATAGEN")  # another build, answering for itself
    if not datagen:
        check_build(identity, root)
        datagen = os.path.join(root, "build", "tools", "tevo-datagen")
    work = tempfile.mkdtemp(prefix="tevo-chunk-", dir=work_folder())
    try:
        out = os.path.join(work, "chunk.bin")
        # The order of chunks.sh's own run: the user's options come last.
        cmd = [datagen, "--out", out, "--first-game", str(first_game), "--games", str(games)] + \
            worker_options(options, network, root) + ["--threads", "1", "--report", "3600"]
        start = time.monotonic()
        try:
            done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=time_limit,
                                  cwd=root, preexec_fn=_die_with_parent)
        except subprocess.TimeoutExpired:
            raise ChunkFailed("worker %s: tevo-datagen ran past the time limit of %d s on games %d-%d"
                              % (me, time_limit, first_game, first_game + games - 1), me)
        except OSError as e:
            raise ChunkFailed("worker %s: cannot run %s: %s" % (me, datagen, e.strerror), me)
        if done.returncode != 0:
            tail = done.stderr.decode(errors="replace").strip().splitlines()[-3:]
            raise ChunkFailed("worker %s: tevo-datagen failed (exit status %d) on games %d-%d: %s"
                              % (me, done.returncode, first_game, first_game + games - 1, " / ".join(tail)), me)
        with open(out, "rb") as f:
            data = f.read()
        return {"data": data, "sha256": hashlib.sha256(data).hexdigest(), "worker": me,
                "seconds": time.monotonic() - start}
    finally:
        shutil.rmtree(work, ignore_errors=True)
