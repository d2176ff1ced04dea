"""One UCI engine process, as the match runner drives it.

A reader thread turns the engine's output into time-stamped lines on a
queue, so that every wait has a deadline: an engine that crashes (end of
output) or stays silent (deadline passed) is told apart from one that
answers, and the time of a move is taken when its `bestmove` line arrived,
not when the runner got round to reading it.
"""
import os
import queue
import shlex
import signal
import subprocess
import sys
import threading
import time


class EngineError(Exception):
    """The engine could not be started or did not answer as UCI requires."""


class UciLog:
    """Append-only log of the UCI dialogue of all engines (thread-safe)."""

    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")
        self.lock = threading.Lock()
        self.t0 = time.monotonic()

    def write(self, name, pid, direction, text):
        with self.lock:
            self.file.write("%10.3f %s(%s) %s %s\n" % (time.monotonic() - self.t0, name, pid, direction, text))
            self.file.flush()

    def close(self):
        self.file.close()


def parse_info(line, info):
    """Updates `info` (depth, score, nodes) from a UCI `info` line. The
    score is kept as ("cp", n) or ("mate", n), from the side to move's view."""
    words = line.split()
    i = 1
    while i < len(words):
        w = words[i]
        if w == "depth" and i + 1 < len(words):
            info["depth"] = _int(words[i + 1])
            i += 2
        elif w == "nodes" and i + 1 < len(words):
            info["nodes"] = _int(words[i + 1])
            i += 2
        elif w == "score" and i + 2 < len(words) and words[i + 1] in ("cp", "mate"):
            info["score"] = (words[i + 1], _int(words[i + 2]))
            i += 3
        elif w in ("pv", "string"):
            break  # the rest is moves or free text
        else:
            i += 1


def _int(text):
    try:
        return int(text)
    except ValueError:
        return None


class Engine:
    """A UCI engine process: `cmd` (split like a shell would), a display
    `name`, `options` as (name, value) pairs sent after `uciok`."""

    def __init__(self, cmd, name, options=(), cwd=None, log=None, warn=None):
        self.cmd = cmd
        self.name = name
        self.options = list(options)
        self.cwd = cwd
        self.log = log
        self.warn = warn or (lambda text: print("warning: " + text, file=sys.stderr))
        self.proc = None
        self.lines = None
        self.eof = False
        self.listed = set()  # option names the engine announced (lower case)
        self.id_name = None

    # -- process --------------------------------------------------------
    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def start(self, timeout=10.0):
        """Starts the process and does `uci` / `uciok` and the options.
        Raises EngineError when the engine does not get that far."""
        self.kill()
        try:
            argv = shlex.split(self.cmd)
            self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, cwd=self.cwd, text=True,
                                         bufsize=1, errors="replace")
        except (OSError, ValueError) as e:
            self.proc = None
            raise EngineError("%s: cannot start %r: %s" % (self.name, self.cmd, e))
        self.lines = queue.Queue()
        self.eof = False
        threading.Thread(target=_read_lines, args=(self.proc.stdout, self.lines), daemon=True).start()
        self.send("uci")
        self.listed = set()
        deadline = time.monotonic() + timeout
        while True:
            got = self._get(deadline)
            if got is None:
                why = "the process ended" if self.eof else "no uciok within %g s" % timeout
                self.kill()
                raise EngineError("%s: %s (%s)" % (self.name, why, self.cmd))
            line = got[1]
            if line.startswith("option name "):
                rest = line[len("option name "):]
                self.listed.add(rest.split(" type ")[0].strip().lower())
            elif line.startswith("id name "):
                self.id_name = line[len("id name "):].strip()
            elif line.strip() == "uciok":
                break
        for name, value in self.options:
            if name.lower() not in self.listed:
                self.warn("%s does not list the option %r; sent anyway" % (self.name, name))
            self.send("setoption name %s" % name if value is None else "setoption name %s value %s" % (name, value))

    def new_game(self, timeout=30.0):
        """`ucinewgame` then `isready` / `readyok`; False when the engine
        died or did not answer in time."""
        self.send("ucinewgame")
        return self.ping(timeout)

    def ping(self, timeout=30.0):
        """`isready` / `readyok`; False on a crash or a timeout."""
        self.send("isready")
        deadline = time.monotonic() + timeout
        while True:
            got = self._get(deadline)
            if got is None:
                return False
            if got[1].strip() == "readyok":
                return True

    def search(self, position, go, timeout):
        """Sends `position` and `go`, waits up to `timeout` seconds for
        `bestmove`. Returns (status, move, elapsed seconds, info) with status
        "ok", "crash" (the engine ended) or "hang" (no answer in time); info
        holds the last depth, score and node count seen."""
        self._drain()
        info = {}
        self.send(position, go)
        t0 = time.monotonic()
        deadline = t0 + timeout
        while True:
            got = self._get(deadline)
            if got is None:
                status = "crash" if self.eof else "hang"
                return status, None, time.monotonic() - t0, info
            stamp, line = got
            if line.startswith("info "):
                parse_info(line, info)
            elif line.startswith("bestmove"):
                words = line.split()
                return "ok", words[1] if len(words) > 1 else "", stamp - t0, info

    def quit(self):
        """Asks the engine to quit, kills it when it does not."""
        if self.alive():
            self.send("quit")
            try:
                self.proc.wait(timeout=1.0)
            except subprocess.TimeoutExpired:
                pass
        self.kill()

    def kill(self):
        """Kills the process by its id (if still running) and reaps it."""
        proc, self.proc = self.proc, None
        if proc is None:
            return
        if proc.poll() is None:
            try:
                os.kill(proc.pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            proc.wait(timeout=5.0)
        except subprocess.TimeoutExpired:
            pass
        for stream in (proc.stdin, proc.stdout):
            try:
                stream.close()
            except OSError:
                pass

    # -- lines ----------------------------------------------------------
    def send(self, *lines):
        """Writes the lines to the engine in one flush."""
        for text in lines:
            if self.log:
                self.log.write(self.name, self.proc.pid if self.proc else "-", ">", text)
        try:
            self.proc.stdin.write("".join(text + "\n" for text in lines))
            self.proc.stdin.flush()
        except (OSError, ValueError, AttributeError):
            pass  # a dead engine shows up as the end of its output

    def _get(self, deadline):
        """The next (time, line) before the deadline, or None at the end of
        the output or when the deadline passed."""
        if self.lines is None:
            return None
        wait = deadline - time.monotonic()
        if wait <= 0:
            return None
        try:
            got = self.lines.get(timeout=wait)
        except queue.Empty:
            return None
        if got is None:
            self.eof = True
            self.lines.put(None)  # stays at the end for later reads
            return None
        if self.log:
            self.log.write(self.name, self.proc.pid if self.proc else "-", "<", got[1])
        return got

    def _drain(self):
        """Drops lines left over from an earlier command."""
        while self.lines is not None:
            try:
                got = self.lines.get_nowait()
            except queue.Empty:
                return
            if got is None:
                self.lines.put(None)
                return


def _read_lines(stream, lines):
    """Reader thread: (monotonic time, line) for each line, None at the end."""
    try:
        for line in stream:
            lines.put((time.monotonic(), line.rstrip("\r\n")))
    except (OSError, ValueError):
        pass
    lines.put(None)
