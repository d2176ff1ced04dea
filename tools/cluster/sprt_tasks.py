"""The SPRT at fixed nodes through a Dask cluster: the workers' task (a few
game pairs of one part, played by tools/match/match.py's code with the
worker's own engine build) and the client's loop that hands the pairs out,
sums what comes back and writes each part once all its pairs are in.

A part's games are the games a local run of the same part plays: the same
openings in the same order (the client sends them), the same engines and
options, each pair under the index it has in the part. Results may arrive
in any order; parts are handed to `write_part` strictly in order, and the
SPRT is decided on the parts written, as a local run decides it.
"""
import fcntl
import io
import os
import subprocess
import sys
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "match"))
sys.path.insert(0, HERE)
import common  # noqa: E402
import match  # noqa: E402
import stats  # noqa: E402

# Stand-ins in a task's match arguments for what each worker has at a path
# of its own: the engine, and the image under test.
ENGINE = "@engine"
IMAGE = "@image"


class ClusterError(Exception):
    """A cluster run that cannot go on; the message says why."""


# ---------------------------------------------------------------- worker side

def match_identity(image, builtin, root=common.ROOT):
    """A match task's identity: the tools' commit and both networks it
    needs, the image under test and the network built into the engine."""
    return {"image": common.task_identity(image, root), "builtin": common.task_identity(builtin, root)}


def check_match(identity, root=common.ROOT):
    """The worker's check of a match task (raises TaskRefused); returns the
    image's absolute path on this worker."""
    image = common.check_task(identity["image"], root)
    common.check_task(identity["builtin"], root)
    return image


_built = {}


def worker_engine(root=common.ROOT):
    """This checkout's engine, `tevo` at its top, brought up to date with
    `make EXE=<root>/tevo` for the checkout's tools commit: by the first of
    the checkout's worker processes to need it (under a lock; a stamp
    tells the others it is done)."""
    exe = os.path.join(root, "tevo")
    commit = common.tools_commit(root)
    if _built.get(exe) == commit:
        return exe
    os.makedirs(os.path.join(root, "build"), exist_ok=True)
    stamp = os.path.join(root, "build", ".engine-commit")
    with open(os.path.join(root, "build", ".engine-lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(stamp) as f:
                done = f.read().strip() == commit and os.access(exe, os.X_OK)
        except OSError:
            done = False
        if not done:
            made = subprocess.run(["make", "-C", root, "EXE=" + exe], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            if made.returncode != 0:
                raise RuntimeError("worker %s cannot build its engine (make EXE=%s): %s"
                                   % (common.worker_name(), exe, made.stdout[-2000:]))
            with open(stamp, "w") as f:
                f.write(commit + "\n")
    _built[exe] = commit
    return exe


def play_pairs(identity, argv, fens, first, last):
    """The task: game pairs first..last-1 of a part (indices within the part)
    with the match arguments `argv` and the part's openings `fens` from pair
    `first` on. Returns the game records in game order."""
    image = check_match(identity)
    engine = worker_engine()
    argv = [engine if a == ENGINE else a.replace("=" + IMAGE, "=" + image) if a.endswith("=" + IMAGE) else a
            for a in argv]
    cfg = match.config_from_args(argv + ["--concurrency", "1", "--report-every", "0"])
    # Game g of the part opens with fens[g // 2 - first]: the pairs keep
    # their index in the part, and so their Round tags.
    cfg.fens, cfg.offset, cfg.games = list(fens), -first, 2 * last
    cfg.pgn = cfg.json = None
    m = match.Match(cfg, out=io.StringIO())
    m.next_game = 2 * first
    m.run()
    if m.error:
        raise RuntimeError("worker %s: %s" % (common.worker_name(), m.error[1]))
    missing = [g for g in range(2 * first, 2 * last) if g not in m.records]
    if missing:
        raise RuntimeError("worker %s played no game %s" % (common.worker_name(), missing[0] + 1))
    records = [m.records[g] for g in range(2 * first, 2 * last)]
    for r in records:
        r.pop("restart", None)
    return records


# ---------------------------------------------------------------- client side

def _remover(address):
    """A scheduler-side function removing the worker at `address` (its tasks
    go to other workers); defined inside a function so that it travels by
    value, the scheduler needing none of this checkout's modules."""
    async def remove(dask_scheduler=None):
        return await dask_scheduler.remove_worker(address=address, stimulus_id="tevo-task-time-limit")
    return remove


def _is_refusal(err):
    return isinstance(err, common.TaskRefused) or type(err).__name__ == "TaskRefused"


def _duration(seconds):
    seconds = int(max(0, seconds))
    return "%dh%02dm" % (seconds // 3600, seconds // 60 % 60) if seconds >= 3600 else \
        "%dm%02ds" % (seconds // 60, seconds % 60)


def play_parts(client, identity, parts, write_part, sprt, task_pairs=4, task_time=900.0, retries=3,
               log=print, report_every=10.0, penta=None):
    """Plays `parts` through the cluster. Each part is a dict with "argv"
    (a task's match arguments), "fens" (its openings, one per pair) and
    "cfg" (match.py's settings of the part as a local run has them, with
    its PGN file). `write_part(number, summary)` is called for each part in
    order once all its pairs are in (its PGN written); it returns True when
    the SPRT is decided (or may go no further), and the outstanding tasks
    are then cancelled. `sprt` is (elo0, elo1, alpha, beta) for the progress
    lines, `penta` the pair counts of the parts written before. Returns
    the number of parts written; raises ClusterError."""
    run_id = uuid.uuid4().hex[:8]
    tasks = []  # (part, first, last)
    for k, part in enumerate(parts):
        pairs = len(part["fens"])
        tasks += [(k, i, min(i + task_pairs, pairs)) for i in range(0, pairs, task_pairs)]
    total_pairs = sum(len(p["fens"]) for p in parts)
    records = [dict() for _ in parts]  # part -> game index -> record
    next_task, written, attempts = 0, 0, {}
    pending = {}  # future -> task
    running_since = {}  # (key, worker) -> first time seen processing
    penta, pairs_done, retried = list(penta or [0] * 5), 0, 0
    t0 = last_report = last_poll = time.monotonic()
    workers_busy, workers_all, threads, known = 0, 0, 1, set()
    lower, upper = stats.sprt_bounds(sprt[2], sprt[3])

    def submit(task):
        k, first, last = task
        n = attempts.get(task, 0)
        key = "tevo-sprt-%s-p%d-%d-%d-try%d" % (run_id, k + 1, first, last, n)
        fens = parts[k]["fens"][first:last]
        f = client.submit(play_pairs, identity, parts[k]["argv"], fens, first, last, key=key, pure=False)
        pending[f] = task

    def scheduler_lost(err):
        return ClusterError("lost the scheduler (%s: %s); the parts written so far are kept: run the step "
                            "again to go on" % (type(err).__name__, err))

    def stop_all():
        for f in list(pending):
            f.cancel()
        pending.clear()

    try:
        while written < len(parts):
            now = time.monotonic()
            if client.status not in ("running", "connecting"):
                raise scheduler_lost(RuntimeError("the client is %s" % client.status))
            if now - last_poll >= 2 or not pending:
                last_poll = now
                if client.status == "running":
                    info = client.scheduler_info()
                    threads = sum(w.get("nthreads", 1) for w in info["workers"].values()) or 1
                    for gone in known - set(info["workers"]):
                        log("worker %s left the cluster; its tasks go to the others" % gone)
                    known = set(info["workers"])
                    workers_all = len(known)
                    processing = client.processing()
                    workers_busy = sum(1 for keys in processing.values() if keys)
                    seen = set()
                    for worker, keys in processing.items():
                        for key in keys:
                            seen.add((key, worker))
                            started = running_since.setdefault((key, worker), now)
                            if now - started > task_time:
                                log("task %s has run %.0f s on worker %s (more than --task-time): the worker is "
                                    "removed and its tasks go to the others" % (key, now - started, worker))
                                client.run_on_scheduler(_remover(worker))
                                running_since.pop((key, worker))
                    for gone in set(running_since) - seen:
                        del running_since[gone]
            # Keep every thread busy and a few tasks queued, no more: at a
            # bound little is left to cancel.
            while next_task < len(tasks) and len(pending) < 2 * threads + 2:
                submit(tasks[next_task])
                next_task += 1
            for f in [f for f in pending if f.done()]:
                task = pending.pop(f)
                if f.status == "finished":
                    part = records[task[0]]
                    fresh = [r for r in f.result() if r["index"] not in part]
                    for r in fresh:
                        part[r["index"]] = r
                    for g in range(2 * task[1], 2 * task[2], 2):
                        if g in part and g + 1 in part and any(r["index"] == g for r in fresh):
                            penta[stats.pair_index(match.a_points(part[g]), match.a_points(part[g + 1]))] += 1
                            pairs_done += 1
                    continue
                err = f.exception() if f.status == "error" else RuntimeError("the task was %s" % f.status)
                if _is_refusal(err):
                    stop_all()
                    raise ClusterError("the run stops: %s" % err)
                if "CommClosed" in type(err).__name__ or (client.status != "running" and f.status != "error"):
                    raise scheduler_lost(err)
                attempts[task] = attempts.get(task, 0) + 1
                retried += 1
                if attempts[task] > retries:
                    stop_all()
                    raise ClusterError("pairs %d-%d of part %d failed %d times; the last time: %s: %s" % (
                        task[1] + 1, task[2], task[0] + 1, attempts[task], type(err).__name__, err))
                log("pairs %d-%d of part %d failed (%s: %s); played again" % (
                    task[1] + 1, task[2], task[0] + 1, type(err).__name__, err))
                submit(task)
            # Parts in order, each once all its pairs are in.
            decided, wrote = False, False
            while not decided and written < len(parts) and len(records[written]) == parts[written]["cfg"].games:
                k = written
                cfg = parts[k]["cfg"]
                if os.path.exists(cfg.pgn):
                    os.remove(cfg.pgn)  # games of an earlier, broken-off try
                m = match.Match(cfg, out=io.StringIO())
                for g in sorted(records[k]):
                    m.add(records[k][g])
                written += 1
                records[k] = dict.fromkeys(records[k])  # kept as a count, not as games
                decided, wrote = write_part(k, m.summary()), True
            now = time.monotonic()
            if now - last_report >= report_every or wrote:
                last_report = now
                elapsed = now - t0
                rate = 2 * pairs_done / elapsed if elapsed > 0 else 0.0
                left = "0s" if decided else \
                    "%s at most" % _duration((total_pairs - pairs_done) * 2 / rate) if rate else "?"
                log("pairs %d of %d, %d parts written, %.2f games a second, %s, "
                    "LLR %.2f [%.2f, %.2f] on all pairs in, time left %s" % (
                        pairs_done, total_pairs, written, rate,
                        "%d of %d workers at work" % (workers_busy, workers_all) if workers_all else
                        "no worker has joined the scheduler yet",
                        stats.llr_pentanomial(penta, sprt[0], sprt[1]), lower, upper, left))
            if decided:
                stop_all()
                break
            time.sleep(0.2)
    except ClusterError:
        raise
    except (OSError, TimeoutError) as err:
        raise scheduler_lost(err)
    except Exception as err:
        if "CommClosed" in type(err).__name__ or client.status not in ("running",):
            raise scheduler_lost(err)
        raise
    elapsed = time.monotonic() - t0
    log("the cluster played %d pairs (%d games) in %s, %.2f games a second, %d tasks played again; %d parts "
        "written (%d pairs), the tasks left cancelled" % (
            pairs_done, 2 * pairs_done, _duration(elapsed), 2 * pairs_done / elapsed if elapsed > 0 else 0.0,
            retried, written, sum(len(p["fens"]) for p in parts[:written])))
    return written
