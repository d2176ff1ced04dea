#!/usr/bin/python3
"""The cluster side of tools/datagen/chunks.sh (SCHEDULER=ADDRESS): hands
each chunk to the scheduler's workers as a task (chunk_tasks.make_chunk),
checks every chunk it receives (its sha256, `tevo-data check`, its game
count), writes it whole as DIR/NAME through a temporary name and prints
"FIRST NAME" for chunks.sh to compress and list. Chunks are written in the
order they finish.

Faults: a worker lost in the middle of a chunk has the chunk played again
by another (Dask reschedules it); a chunk that fails on a worker (a crash,
the time limit) is tried again on a worker where it has not failed, up to
--retries times; a worker that refuses a task (other tools, no such
network) stops the run at once with its message; a scheduler that stays
out of reach for --scheduler-wait seconds stops the run. The chunks written
until then are kept, and the same command goes on from there.

Progress on standard error every --progress seconds: chunks done of all,
positions a second, workers at work, time left; a summary at the end.

Exit status: 0 all chunks written, 1 a setting refused before the start,
3 a task refused, 4 a chunk that failed more than --retries times, 5 the
scheduler out of reach, 130 interrupted.
"""
import argparse
import hashlib
import logging
import os
import subprocess
import sys
import time
import uuid

import chunk_tasks
import common

REFUSED, FAILED, GONE = 3, 4, 5  # exit statuses


def log(text):
    print("chunks.sh: " + text, file=sys.stderr, flush=True)


def default_time_limit(games, nodes):
    """A chunk's generous time limit on a worker: two minutes, and two
    seconds a game for every 1000 nodes a move (a game of 1000 nodes a move
    takes well under a second on one thread)."""
    return 120 + games * max(nodes, 1) * 2 // 1000


def option_value(options, name, default=None):
    return options[options.index(name) + 1] if name in options[:-1] else default


def inside_checkout(path, what):
    """`path` relative to the checkout, where the workers find their copy."""
    rel = os.path.relpath(os.path.abspath(path), common.ROOT)
    if rel.startswith(".."):
        raise SystemExit("chunks.sh: %s %s is outside the checkout %s: the workers find files by their path "
                         "inside their own checkout" % (what, path, common.ROOT))
    return rel


def task_options(options):
    """The options as the tasks carry them, with the network's identity and
    the book's sha256: --net and --book as paths inside the checkout."""
    options = list(options)
    network = option_value(options, "--net") or os.path.join(common.ROOT, "src", "dist", "tevo.net")
    if not os.path.isfile(network):
        raise SystemExit("chunks.sh: the network %s is missing" % network)
    inside_checkout(network, "the network")
    identity = common.task_identity(network)
    if "--net" in options[:-1]:
        options[options.index("--net") + 1] = identity["network_path"]
    book_sha = None
    if "--book" in options[:-1]:
        i = options.index("--book") + 1
        if not os.path.isfile(options[i]):
            raise SystemExit("chunks.sh: the book %s is missing" % options[i])
        book_sha = common.sha256_file(options[i])
        options[i] = inside_checkout(options[i], "the book")
    return identity, options, book_sha


def check_chunk(result, path, games, datatool):
    """Why the chunk a worker sent is not the chunk asked for, or None: its
    bytes against their sha256, then `tevo-data check` of the file at path
    (which holds the bytes) and its count of games. Returns (reason, positions)."""
    if hashlib.sha256(result["data"]).hexdigest() != result["sha256"]:
        return "its bytes do not have the sha256 the worker sent", 0
    done = subprocess.run([datatool, "check", path], capture_output=True, text=True)
    if done.returncode != 0:
        return "tevo-data check: " + (done.stderr.strip() or done.stdout.strip()), 0
    words = done.stdout.split()  # ok: G games, P positions
    if len(words) < 5 or words[0] != "ok:" or words[1] != str(games):
        return "tevo-data check says '%s', not %d games" % (done.stdout.strip(), games), 0
    return None, int(words[3])


def clock(seconds):
    seconds = int(seconds)
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


class Run:
    """The chunks of one client run and what has become of them."""

    def __init__(self, args, client, identity, options, book_sha):
        self.args, self.client = args, client
        self.identity, self.options, self.book_sha = identity, options, book_sha
        self.firsts = [int(f) for f in args.firsts.split(",") if f]
        self.futures = {}     # future -> first game
        self.failed_on = {}   # first game -> workers where it failed
        self.failures = {}    # first game -> times it failed
        self.done, self.positions, self.retried, self.workers_used = 0, 0, 0, set()
        self.start = time.monotonic()

    def name(self, first):
        return "%s-%07d.bin" % (os.path.basename(os.path.normpath(self.args.dir)), first)

    def submit(self, first):
        """Submits the chunk of game `first`, kept off the workers where it failed."""
        avoid = self.failed_on.get(first, set())
        workers = [w for w in self.client.scheduler_info().get("workers", {}) if w not in avoid]
        restrict = {"workers": workers, "allow_other_workers": False} if avoid and workers else {}
        future = self.client.submit(chunk_tasks.make_chunk, self.identity, first, self.args.games_per_chunk,
                                    self.options, self.args.time_limit, self.book_sha,
                                    key="tevo-chunk-%d-%s" % (first, uuid.uuid4().hex[:8]), pure=False, **restrict)
        self.futures[future] = first

    def receive(self, future):
        """Handles a finished task: writes a good chunk, retries a failed
        one, stops the run at a refusal."""
        first = self.futures.pop(future)
        name = self.name(first)
        if future.status == "finished":
            result = future.result()
            path = os.path.join(self.args.dir, name)
            tmp = path + ".cluster.tmp"
            with open(tmp, "wb") as f:
                f.write(result["data"])
            reason, positions = check_chunk(result, tmp, self.args.games_per_chunk, self.args.datatool)
            if reason is None:
                os.replace(tmp, path)
                print(first, name, flush=True)
                self.done += 1
                self.positions += positions
                self.workers_used.add(result["worker"])
                return
            os.remove(tmp)
            self.retry(first, result["worker"], "worker %s sent %s, which fails the check: %s"
                       % (result["worker"], name, reason))
            return
        error = future.exception()
        if isinstance(error, common.TaskRefused):
            log("stopped: %s" % error)
            raise SystemExit(REFUSED)
        self.retry(first, getattr(error, "worker", ""), "%s: %s" % (type(error).__name__, error))

    def retry(self, first, worker, why):
        tries = self.failures[first] = self.failures.get(first, 0) + 1
        self.failed_on.setdefault(first, set()).add(worker)
        if tries > self.args.retries:
            log("stopped: %s failed %d times, the last: %s" % (self.name(first), tries, why))
            raise SystemExit(FAILED)
        log("%s failed (%s); trying it again elsewhere" % (self.name(first), why))
        self.retried += 1
        self.submit(first)

    def busy_workers(self):
        ours = {f.key for f in self.futures}
        try:
            processing = self.client.processing()
        except Exception:  # the scheduler out of reach: reported by the main loop
            return 0
        return sum(1 for keys in processing.values() if ours & set(keys))

    def progress(self, final=False):
        elapsed = time.monotonic() - self.start
        total = len(self.firsts)
        rate = self.positions / elapsed if elapsed > 0 else 0.0
        if final:
            used = len(self.workers_used)
            log("%d of %d chunks made through %s in %s: %d positions, %.0f positions a second, by %d worker%s, "
                "%d tried again" % (self.done, total, self.args.scheduler, clock(elapsed), self.positions, rate,
                                    used, "" if used == 1 else "s", self.retried))
            return
        left = clock(elapsed * (total - self.done) / self.done) if self.done else "unknown"
        workers = len(self.client.scheduler_info().get("workers", {}))
        log("%d of %d chunks, %.0f positions a second, %d of %d workers at work, time left %s"
            % (self.done, total, rate, self.busy_workers(), workers, left))

    def loop(self):
        from distributed import wait
        for first in self.firsts:
            self.submit(first)
        next_report = time.monotonic() + self.args.progress
        lost_since = None
        while self.futures:
            try:
                finished, _ = wait(list(self.futures), timeout=1, return_when="FIRST_COMPLETED")
            except Exception:  # a timeout (nothing finished this second) or the scheduler lost
                finished = []
            if self.client.status != "running":
                lost_since = lost_since or time.monotonic()
                if time.monotonic() - lost_since > self.args.scheduler_wait:
                    self.scheduler_gone("it has not answered for %d s" % self.args.scheduler_wait)
                continue
            lost_since = None
            for future in finished:
                if future.status == "cancelled":
                    self.scheduler_gone("it dropped the task of %s" % self.name(self.futures[future]))
                self.receive(future)
            if time.monotonic() >= next_report:
                self.progress()
                next_report = time.monotonic() + self.args.progress
        self.progress(final=True)

    def scheduler_gone(self, why):
        log("stopped: the scheduler %s is gone (%s); %d of %d chunks were made and kept: run the same command "
            "again to go on" % (self.args.scheduler, why, self.done, len(self.firsts)))
        raise SystemExit(GONE)


def arguments(argv):
    p = argparse.ArgumentParser(description="The cluster client of tools/datagen/chunks.sh.")
    p.add_argument("--scheduler", required=True, help="the scheduler's address (tcp://HOST:PORT, tls://HOST:PORT)")
    p.add_argument("--dir", required=True, help="the data folder")
    p.add_argument("--games-per-chunk", type=int, required=True)
    p.add_argument("--firsts", required=True, help="the chunks to make, by first game, comma separated")
    p.add_argument("--datatool", default=os.path.join(common.ROOT, "build", "tools", "tevo-data"))
    p.add_argument("--task-timeout", dest="time_limit", type=int,
                   help="seconds a worker may take for a chunk before it is stopped and tried elsewhere "
                        "(default: 120 + 2 a game per 1000 nodes)")
    p.add_argument("--progress", type=float, default=30, help="seconds between progress lines")
    p.add_argument("--scheduler-wait", type=float, default=60,
                   help="seconds the scheduler may stay out of reach before the run stops")
    p.add_argument("--retries", type=int, default=3, help="times a failed chunk is tried again")
    p.add_argument("options", nargs="*", help="tevo-datagen options (after --)")
    args = p.parse_args(argv)
    if args.time_limit is None:
        args.time_limit = default_time_limit(args.games_per_chunk, int(option_value(args.options, "--nodes", 5000)))
    return args


def main(argv):
    args = arguments(argv)
    identity, options, book_sha = task_options(args.options)
    # The run says in its own words what went wrong; Dask's tracebacks of a
    # lost connection would only bury that.
    import distributed  # noqa: F401  (its logging set up first, then quietened)
    logging.getLogger("distributed").setLevel(logging.CRITICAL)
    try:
        client = common.connect(args.scheduler, timeout=args.scheduler_wait)
    except Exception as e:  # refused, out of reach, a TLS handshake that fails
        log("stopped: cannot reach the scheduler %s: %s" % (args.scheduler, e))
        return GONE
    run = Run(args, client, identity, options, book_sha)
    log("%d chunks of %d games through %s (%d workers now), a chunk's time limit %d s"
        % (len(run.firsts), args.games_per_chunk, args.scheduler,
           len(client.scheduler_info().get("workers", {})), args.time_limit))
    try:
        run.loop()
    except SystemExit as e:
        if e.code in (REFUSED, FAILED):
            client.cancel(list(run.futures))
        run.progress(final=True)
        raise
    except KeyboardInterrupt:
        log("stopped; the chunks written are kept: run the same command again to go on")
        client.cancel(list(run.futures))
        run.progress(final=True)
        return 130
    finally:
        try:
            client.close(timeout=5)
        except Exception:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
