#!/usr/bin/env python3
"""One UCI session with an engine as an interface would hold it, to check a
released build where users run it (a Windows engine under wine).

    python3 tools/release/uci_session.py --engine "wine dist/tevo-windows-x86-64.exe" \\
        --net 'Z:\\tmp\\a folder\\tevo.net' --crlf

Sends uci, isready, searches (go depth 8, a deep node-limited search, go
infinite and stop, where each info line must arrive as it is written),
network files by path (one that exists, one that does not, and with
--net-unicode one in a folder with non-ASCII characters) and quit, waiting
for each answer with a deadline. --crlf ends every line with CR LF as
Windows interfaces do. Prints one line per step; the exit
status is 1 when a step fails.
"""
import argparse
import queue
import re
import shlex
import subprocess
import sys
import threading
import time


def read_lines(stream, lines, arrivals):
    """Puts each line of the engine's output on the queue, None at the end,
    and notes each with the moment it arrived."""
    for raw in stream:
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        arrivals.append((time.monotonic(), line))
        lines.put(line)
    lines.put(None)


class Session:
    """The engine process, its output lines (with their arrival times) and
    the line ending it is sent."""

    def __init__(self, command, crlf):
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        self.arrivals = []
        self.ending = b"\r\n" if crlf else b"\n"
        threading.Thread(target=read_lines, args=(self.proc.stdout, self.lines, self.arrivals), daemon=True).start()

    def send(self, *commands):
        """Writes the commands, one line each."""
        for command in commands:
            self.proc.stdin.write(command.encode("utf-8") + self.ending)
        self.proc.stdin.flush()

    def wait_for(self, pattern, timeout):
        """The output lines up to and including the first that matches the
        regular expression; raises RuntimeError when none comes in time."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError("no line matching %r within %g s (last: %r)" % (pattern, timeout, seen[-3:]))
            if line is None:
                raise RuntimeError("the engine ended before a line matching %r (last: %r)" % (pattern, seen[-3:]))
            seen.append(line)
            if re.search(pattern, line):
                return seen


def check(name, condition, detail=""):
    """Raises RuntimeError naming the step when the condition fails."""
    if not condition:
        raise RuntimeError("%s: %s" % (name, detail))


def info_time(line):
    """The milliseconds an info line reports the search has run, or None."""
    m = re.search(r" time (\d+)", line)
    return int(m.group(1)) if m else None


def run(session, net, timeout, other_net=None):
    """The steps of the session; prints one line per step that passed."""
    session.send("uci")
    lines = session.wait_for(r"^uciok$", timeout)
    check("uci", "id name Tevo 4" in lines, "no 'id name Tevo 4' in %r" % lines[:3])
    print("uci: %s, %d options, uciok" % (lines[0], sum(l.startswith("option name") for l in lines)))

    session.send("isready")
    session.wait_for(r"^readyok$", timeout)
    print("isready: readyok")

    session.send("setoption name Hash value 64", "setoption name Threads value 1", "ucinewgame",
                 "position startpos moves e2e4 e7e5", "go depth 8")
    lines = session.wait_for(r"^bestmove ", timeout)
    best = lines[-1].split()[1]
    check("go depth 8", re.fullmatch(r"[a-h][1-8][a-h][1-8][qrbn]?", best), lines[-1])
    check("go depth 8", any(l.startswith("info depth 8 ") for l in lines), "no info line of depth 8")
    print("go depth 8: %s" % lines[-1])

    # A long search on the search thread: deep lines in a pawn ending, where
    # the recursion reaches far more plies than in the opening.
    session.send("position fen 8/8/1k6/8/8/1K6/1P6/8 w - - 0 1", "go nodes 400000")
    lines = session.wait_for(r"^bestmove ", timeout * 6)
    depths = [int(m.group(1)) for m in (re.search(r" seldepth (\d+) ", l) for l in lines) if m]
    check("deep search", depths, "no seldepth in %r" % lines[-3:])
    print("go nodes 400000 (pawn ending): seldepth %d, %s" % (max(depths), lines[-1]))

    # Network files by path, as the interface's file dialog gives it.
    session.send("setoption name evalfile value %s" % net, "isready")
    lines = session.wait_for(r"^readyok$", timeout)
    check("evalfile", "info string the learned judgement from %s" % net in lines, "%r" % lines)
    session.send("position startpos", "go depth 8")
    lines = session.wait_for(r"^bestmove ", timeout)
    print("evalfile %s: loaded; go depth 8: %s" % (net, lines[-1]))
    missing = net + ".missing"
    session.send("setoption name evalfile value %s" % missing, "isready")
    lines = session.wait_for(r"^readyok$", timeout)
    check("evalfile (missing)", any(l.startswith("info string %s: " % missing) for l in lines), "%r" % lines)
    print("evalfile of a missing file: %s" % lines[0])

    # Non-ASCII folder names reach the engine as UTF-8 (an interface's file
    # dialog on Windows gives such paths for user folders).
    if other_net:
        session.send("setoption name evalfile value %s" % other_net, "isready")
        lines = session.wait_for(r"^readyok$", timeout)
        check("evalfile (non-ASCII path)", "info string the learned judgement from %s" % other_net in lines,
              "%r" % lines)
        print("evalfile %s: loaded" % other_net)

    # go infinite runs until stop. Every line must leave the engine as it is
    # written (a fully buffered stream holds lines back until it fills, so an
    # interface sees them in batches, some only after stop): an info line
    # arrives before stop is sent, and none arrives more than a second after
    # the search time it reports.
    session.send("isready")
    session.wait_for(r"^readyok$", timeout)
    seen = len(session.arrivals)
    session.send("position startpos", "go infinite")
    sent = time.monotonic()
    session.wait_for(r"^info depth ", min(timeout, 5.0))
    time.sleep(max(0.0, 5.0 - (time.monotonic() - sent)))
    stop_at = time.monotonic()
    session.send("stop")
    lines = session.wait_for(r"^bestmove ", timeout)
    infos = [(at, line) for at, line in session.arrivals[seen:] if line.startswith("info ") and info_time(line) is not None]
    late = ["%r came at %d ms" % (line, (at - sent) * 1000) for at, line in infos
            if (at - sent) * 1000 > info_time(line) + 1000]
    check("go infinite", not late, "%d info line(s) came over a second after their search time, e.g. %s"
          % (len(late), late[0] if late else ""))
    print("go infinite, stop after %.1f s: %d info lines before stop, each within a second of its time; %s"
          % (stop_at - sent, sum(at < stop_at for at, _ in infos), lines[-1]))

    session.send("quit")
    try:
        status = session.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RuntimeError("quit: the engine is still running after %g s" % timeout)
    check("quit", status == 0, "exit status %d" % status)
    print("quit: exit status 0")


def main(argv=None):
    """Runs the session; 0 when every step passed."""
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--engine", required=True, metavar="CMD", help="engine command, e.g. 'wine tevo.exe'")
    p.add_argument("--net", required=True, metavar="PATH", help="a network file, as the engine names it")
    p.add_argument("--net-unicode", metavar="PATH",
                   help="the same network by a path with non-ASCII characters (sent as UTF-8)")
    p.add_argument("--crlf", action="store_true", help="end the lines sent with CR LF")
    p.add_argument("--timeout", type=float, default=30.0, metavar="S", help="seconds for each answer (30)")
    args = p.parse_args(argv)
    session = Session(args.engine, args.crlf)
    try:
        run(session, args.net, args.timeout, args.net_unicode)
    except RuntimeError as e:
        print("uci_session.py: %s" % e, file=sys.stderr)
        session.proc.kill()
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
