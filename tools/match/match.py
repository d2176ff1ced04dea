#!/usr/bin/env python3
"""Plays a match between two UCI engines and reports the Elo difference.

Every opening is played twice with colours swapped (games 2k and 2k+1 form
a pair); results are from engine A's view. An engine that crashes, stops
answering, plays an illegal move or overruns its clock loses the game and
is started afresh for the next one. Otherwise a game ends by the rules
(mate, stalemate, repetition, fifty moves, insufficient material) or by
adjudication, which is off unless asked for.

  match.py --engine-a CMD --engine-b CMD (--tc B+I | --nodes N | --movetime MS)
           [--games N] [--openings FILE] [--pgn FILE] [--json FILE] [--sprt E0,E1]

See README.md beside this file. Exit codes: 0 done, 2 bad arguments or an
engine that cannot start at all, 1 any other failure.
"""
import argparse
import datetime
import json
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules  # noqa: E402
import stats  # noqa: E402
from uci_engine import Engine, EngineError, UciLog  # noqa: E402

MATE_CP = 100000  # a mate score as centipawns, for adjudication

# How a game ended: the reason key, the PGN Termination tag.
TERMINATION_TAG = {
    "mate": "normal", "stalemate": "normal", "repetition": "normal", "fifty": "normal",
    "insufficient": "normal", "adjudication": "adjudication", "max-plies": "adjudication",
    "time": "time forfeit", "illegal": "rules infraction", "crash": "abandoned", "hang": "stalled",
}
RULES_REASON = {"checkmate": "mate", "stalemate": "stalemate", "repetition": "repetition",
                "fifty": "fifty", "insufficient": "insufficient"}
RULES_TEXT = {"checkmate": "checkmate", "stalemate": "stalemate", "repetition": "threefold repetition",
              "fifty": "fifty-move rule", "insufficient": "insufficient material"}


class UsageError(Exception):
    """A bad command line (exit code 2)."""


class MatchError(Exception):
    """A failure during the match (exit code 1)."""


# -- settings ---------------------------------------------------------------
def parse_tc(text):
    """'10+0.1' or '60' -> (base seconds, increment seconds)."""
    try:
        base, _, inc = text.partition("+")
        base, inc = float(base), float(inc or 0)
    except ValueError:
        raise UsageError("bad time control %r (want BASE+INC in seconds, e.g. 10+0.1)" % text)
    if base <= 0 or inc < 0:
        raise UsageError("bad time control %r" % text)
    return base, inc


def tc_text(tc):
    return "%g+%g" % tc


def parse_option(text):
    """'Name=Value' -> (name, value); a bare 'Name' presses a button."""
    name, eq, value = text.partition("=")
    if not name.strip():
        raise UsageError("bad engine option %r (want NAME=VALUE)" % text)
    return name.strip(), (value.strip() if eq else None)


def parse_openings(path):
    """FENs from an EPD/FEN file: the first 4 to 6 fields of each line;
    EPD `hmvc n;` and `fmvn n;` give the move counters; blank lines and
    `#` comments are skipped."""
    fens = []
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise UsageError("cannot read the openings %s: %s" % (path, e.strerror))
    for number, line in enumerate(lines, 1):
        line = line.split("#")[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) < 4:
            raise UsageError("%s:%d: not a FEN/EPD line" % (path, number))
        half, full = "0", "1"
        rest = fields[4:]
        if rest and rest[0].isdigit():  # FEN counters
            half = rest.pop(0)
            if rest and rest[0].isdigit():
                full = rest.pop(0)
        for op in " ".join(rest).split(";"):  # EPD operations
            words = op.split()
            if len(words) == 2 and words[0] == "hmvc" and words[1].isdigit():
                half = words[1]
            elif len(words) == 2 and words[0] == "fmvn" and words[1].isdigit():
                full = words[1]
        fen = " ".join(fields[:4] + [half, full])
        try:
            board = chess_rules.Board.from_fen(fen)
        except ValueError as e:
            raise UsageError("%s:%d: bad position: %s" % (path, number, e))
        if not board.legal_moves():
            raise UsageError("%s:%d: the position has no legal move" % (path, number))
        fens.append(fen)
    if not fens:
        raise UsageError("no openings in %s" % path)
    return fens


def cores():
    """The cores this process may run on (what nproc reports)."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def timed(kind):
    """Whether games of this limit kind are decided by the clock."""
    return kind in ("tc", "movetime")


def clock_games():
    """Most games on the clock at once: a game's two engines think in turn,
    so a game keeps about one core busy, and one core is left for the
    runner and the system."""
    return max(1, cores() - 1)


def default_concurrency(kind):
    """Games at once unless told: every core at fixed nodes, one fewer on
    the clock."""
    return clock_games() if timed(kind) else cores()


def warn_oversubscribed(cfg, program):
    """One line on standard error when more games are asked to play on the
    clock at once than the cores can keep going."""
    if cfg.oversubscribed:
        print("%s: warning: %d games at once on the clock with %d cores: engines that wait for a core "
              "lose time (at most %d at once)" % (program, cfg.concurrency, cores(), clock_games()),
              file=sys.stderr)


def build_parser():
    p = argparse.ArgumentParser(prog="match.py", description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    for side in ("a", "b"):
        p.add_argument("--engine-" + side, required=True, metavar="CMD", help="engine %s command" % side.upper())
        p.add_argument("--name-" + side, metavar="NAME", help="its name (default: the command's file name)")
        p.add_argument("--option-" + side, action="append", default=[], metavar="NAME=VALUE",
                       help="a UCI option for engine %s (repeatable)" % side.upper())
        p.add_argument("--tc-" + side, metavar="BASE+INC", help="engine %s's own clock (time odds)" % side.upper())
        p.add_argument("--nodes-" + side, type=int, metavar="N",
                       help="engine %s's own node limit (node odds)" % side.upper())
        p.add_argument("--dir-" + side, metavar="DIR", help="engine %s's working directory" % side.upper())
    p.add_argument("--option", action="append", default=[], metavar="NAME=VALUE", help="a UCI option for both")
    p.add_argument("--tc", metavar="BASE+INC", help="clock in seconds, e.g. 10+0.1")
    p.add_argument("--time-margin", type=int, default=100, metavar="MS", help="allowed clock overrun (100)")
    p.add_argument("--nodes", type=int, metavar="N", help="go nodes N")
    p.add_argument("--movetime", type=int, metavar="MS", help="go movetime MS")
    p.add_argument("--games", type=int, default=2, metavar="N", help="games, rounded up to even (2)")
    p.add_argument("--concurrency", type=int, metavar="K",
                   help="games at a time (default: every core at --nodes, one fewer on the clock)")
    p.add_argument("--openings", metavar="FILE", help="EPD/FEN openings (default: the initial position)")
    p.add_argument("--opening-offset", type=int, default=0, metavar="K", help="start at the K-th opening (0)")
    p.add_argument("--seed", type=int, metavar="S", help="shuffle the openings with this seed first")
    p.add_argument("--resign-score", type=int, default=1000, metavar="CP")
    p.add_argument("--resign-moves", type=int, default=0, metavar="N",
                   help="adjudicate a loss after N moves of each side at or beyond the resign score (0: off)")
    p.add_argument("--draw-score", type=int, default=10, metavar="CP")
    p.add_argument("--draw-moves", type=int, default=0, metavar="N",
                   help="adjudicate a draw after N moves of each side within the draw score (0: off)")
    p.add_argument("--draw-after", type=int, default=0, metavar="PLY", help="no draw adjudication before this ply")
    p.add_argument("--max-plies", type=int, default=0, metavar="N", help="a draw after N plies (0: off)")
    p.add_argument("--pgn", metavar="FILE", help="append the games here as they finish")
    p.add_argument("--event", default="Tevo match", help="PGN Event tag")
    p.add_argument("--json", metavar="FILE", help="write the summary here")
    p.add_argument("--sprt", metavar="ELO0,ELO1", help="stop when the SPRT accepts H0 or H1")
    p.add_argument("--alpha", type=float, default=0.05)
    p.add_argument("--beta", type=float, default=0.05)
    p.add_argument("--hang-grace", type=float, default=5.0, metavar="S",
                   help="seconds beyond the clock before a silent engine loses (5)")
    p.add_argument("--move-timeout", type=float, default=60.0, metavar="S",
                   help="seconds a move may take under --nodes or --movetime (60)")
    p.add_argument("--start-timeout", type=float, default=10.0, metavar="S", help="uci/uciok and isready (10)")
    p.add_argument("--report-every", type=int, default=10, metavar="N", help="a progress line every N games (10)")
    p.add_argument("--uci-log", metavar="FILE", help="log the UCI dialogue")
    p.add_argument("-v", "--verbose", action="store_true", help="one line per game")
    return p


def config_from_args(argv):
    """The match settings from the command line (raises UsageError)."""
    parser = build_parser()

    def error(message):
        raise UsageError(message)
    parser.error = error
    args = parser.parse_args(argv)
    limit_kinds = [k for k in ("tc", "nodes", "movetime") if getattr(args, k) is not None]
    if args.tc_a or args.tc_b:
        if "tc" not in limit_kinds and (args.nodes is not None or args.movetime is not None):
            raise UsageError("--tc-a/--tc-b do not go with --nodes or --movetime")
        if "tc" not in limit_kinds and not (args.tc_a and args.tc_b):
            raise UsageError("give --tc, or both --tc-a and --tc-b")
        if "tc" not in limit_kinds:
            limit_kinds.append("tc")
    if args.nodes_a is not None or args.nodes_b is not None:
        if "nodes" not in limit_kinds and limit_kinds:
            raise UsageError("--nodes-a/--nodes-b do not go with --tc or --movetime")
        if "nodes" not in limit_kinds and (args.nodes_a is None or args.nodes_b is None):
            raise UsageError("give --nodes, or both --nodes-a and --nodes-b")
        if "nodes" not in limit_kinds:
            limit_kinds.append("nodes")
    if len(limit_kinds) != 1:
        raise UsageError("give exactly one of --tc, --nodes, --movetime")
    cfg = argparse.Namespace()
    cfg.kind = limit_kinds[0]
    cfg.nodes = None
    if cfg.kind == "tc":
        cfg.tc = {"a": parse_tc(args.tc_a or args.tc), "b": parse_tc(args.tc_b or args.tc)}
        texts = [tc_text(cfg.tc["a"]), tc_text(cfg.tc["b"])]
        cfg.limits = "tc " + (texts[0] if texts[0] == texts[1] else " / ".join(texts))
    elif cfg.kind == "nodes":
        own = {side: getattr(args, "nodes_" + side) for side in ("a", "b")}
        cfg.nodes = {side: args.nodes if n is None else n for side, n in own.items()}
        if min(cfg.nodes.values()) <= 0:
            raise UsageError("--nodes must be positive")
        texts = ["%d" % cfg.nodes["a"], "%d" % cfg.nodes["b"]]
        cfg.limits = "nodes " + (texts[0] if texts[0] == texts[1] else " / ".join(texts))
    else:
        if args.movetime <= 0:
            raise UsageError("--movetime must be positive")
        cfg.limits = "movetime %d" % args.movetime
    cfg.movetime = args.movetime
    if args.games < 1 or (args.concurrency is not None and args.concurrency < 1):
        raise UsageError("--games and --concurrency must be at least 1")
    cfg.games = args.games + args.games % 2
    cfg.concurrency = args.concurrency if args.concurrency is not None else default_concurrency(cfg.kind)
    cfg.oversubscribed = args.concurrency is not None and timed(cfg.kind) and args.concurrency > clock_games()
    both = [parse_option(o) for o in args.option]
    cfg.engines = {}
    for side in ("a", "b"):
        cmd = getattr(args, "engine_" + side)
        name = getattr(args, "name_" + side) or os.path.basename(cmd.split()[0] if cmd.split() else cmd)
        opts = dict((n, v) for n, v in both)
        opts.update(parse_option(o) for o in getattr(args, "option_" + side))
        cfg.engines[side] = {"cmd": cmd, "name": name, "options": list(opts.items()),
                             "dir": getattr(args, "dir_" + side)}
    cfg.openings_file, cfg.seed, cfg.offset = args.openings, args.seed, args.opening_offset
    if cfg.offset < 0:
        raise UsageError("--opening-offset must not be negative")
    fens = parse_openings(args.openings) if args.openings else [chess_rules.Board.start().fen()]
    if args.seed is not None:
        random.Random(args.seed).shuffle(fens)
    cfg.fens = fens
    cfg.sprt = None
    if args.sprt:
        try:
            elo0, elo1 = (float(x) for x in args.sprt.split(","))
        except ValueError:
            raise UsageError("bad --sprt %r (want ELO0,ELO1)" % args.sprt)
        if not (0 < args.alpha < 1 and 0 < args.beta < 1) or elo0 >= elo1:
            raise UsageError("bad SPRT settings (need elo0 < elo1, 0 < alpha, beta < 1)")
        cfg.sprt = (elo0, elo1, args.alpha, args.beta)
    for key in ("time_margin", "resign_score", "resign_moves", "draw_score", "draw_moves", "draw_after",
                "max_plies", "pgn", "event", "json", "hang_grace", "move_timeout", "start_timeout",
                "report_every", "uci_log", "verbose"):
        setattr(cfg, key, getattr(args, key))
    return cfg


# -- one game ---------------------------------------------------------------
def score_cp(info):
    """The engine's last score in centipawns (mates as +-MATE_CP), or None."""
    score = info.get("score")
    if not score or score[1] is None:
        return None
    kind, value = score
    if kind == "mate":
        return MATE_CP if value > 0 else -MATE_CP
    return value


def adjudicate(scores, plies, cfg):
    """('1-0'|'0-1'|'1/2-1/2', text) when the scores so far (one per ply,
    from the mover's view, None if unknown) call for adjudication."""
    n = cfg.resign_moves
    if n > 0 and len(scores) >= 2 * n:
        last = scores[-2 * n:]
        if None not in last:
            # Plies alternate movers; the side that just moved is last[-1].
            mover, other = last[-1::-2], last[-2::-2]
            if all(s <= -cfg.resign_score for s in mover) and all(s >= cfg.resign_score for s in other):
                return "loser-just-moved", "both engines agree that the side to move wins"
            if all(s >= cfg.resign_score for s in mover) and all(s <= -cfg.resign_score for s in other):
                return "winner-just-moved", "both engines agree that the side that moved wins"
    n = cfg.draw_moves
    if n > 0 and plies >= cfg.draw_after and len(scores) >= 2 * n:
        last = scores[-2 * n:]
        if None not in last and all(abs(s) <= cfg.draw_score for s in last):
            return "draw", "both engines see a draw"
    return None


def go_command(cfg, clocks, side):
    """The `go` command for engine `side` ("a" or "b"), which is to move."""
    if cfg.kind == "nodes":
        return "go nodes %d" % cfg.nodes[side]
    if cfg.kind == "movetime":
        return "go movetime %d" % cfg.movetime
    w, b = clocks["w"], clocks["b"]
    return "go wtime %d btime %d winc %d binc %d" % (
        max(1, round(w["left"] * 1000)), max(1, round(b["left"] * 1000)),
        round(w["inc"] * 1000), round(b["inc"] * 1000))


def play_game(cfg, fen, engines, a_white):
    """Plays one game from `fen`; engines is {"a": Engine, "b": Engine}.
    Returns the game record; the sides that must be restarted are listed
    in record["restart"]."""
    board = chess_rules.Board.from_fen(fen)
    colour_side = {"w": "a" if a_white else "b", "b": "b" if a_white else "a"}
    clocks = {}
    if cfg.kind == "tc":
        for colour in "wb":
            base, inc = cfg.tc[colour_side[colour]]
            clocks[colour] = {"left": base, "inc": inc}
    rec = {"fen": fen, "a_white": a_white, "moves": [], "comments": [], "restart": [],
           "start_turn": board.turn, "start_move": board.fullmove}
    ucis, scores = [], []
    base_position = "position fen " + fen

    def finish(result, reason, text):
        rec.update(result=result, reason=reason, text=text)
        return rec

    while True:
        colour = board.turn
        side = colour_side[colour]
        engine = engines[side]
        lose = "0-1" if colour == "w" else "1-0"
        win = "1-0" if colour == "w" else "0-1"
        position = base_position + (" moves " + " ".join(ucis) if ucis else "")
        if cfg.kind == "tc":
            timeout = clocks[colour]["left"] + cfg.time_margin / 1000.0 + cfg.hang_grace
        else:
            timeout = cfg.move_timeout
        status, move, elapsed, info = engine.search(position, go_command(cfg, clocks, side), timeout)
        who = engine.name
        if status == "crash":
            rec["restart"].append(side)
            return finish(lose, "crash", "%s crashed (its process ended)" % who)
        if status == "hang":
            rec["restart"].append(side)
            return finish(lose, "hang", "%s did not answer within %.1f s" % (who, timeout))
        if cfg.kind == "tc":
            clock = clocks[colour]
            clock["left"] -= elapsed
            if clock["left"] < -cfg.time_margin / 1000.0:
                rec["restart"].append(side)
                return finish(lose, "time", "%s lost on time (%.0f ms over)" % (who, -clock["left"] * 1000))
            clock["left"] = max(clock["left"], 0.0) + clock["inc"]
        if not move or not board.is_legal(move):
            rec["restart"].append(side)
            return finish(lose, "illegal", "%s played an illegal move %r" % (who, move))
        rec["moves"].append(board.san(move))
        cp = score_cp(info)
        comment = []
        if info.get("score"):
            kind, value = info["score"]
            comment.append(("%+.2f" % (value / 100.0)) if kind == "cp" else "#%d" % value)
        if info.get("depth") is not None:
            comment.append("d%d" % info["depth"])
        if info.get("nodes") is not None:
            comment.append("n%d" % info["nodes"])
        if cfg.kind == "tc":
            comment.append("%.2fs" % elapsed)
        rec["comments"].append(" ".join(comment))
        board.push(move)
        ucis.append(move)
        scores.append(cp)
        out = board.outcome()
        if out:
            result, why = out
            return finish(result, RULES_REASON[why], RULES_TEXT[why])
        adj = adjudicate(scores, len(ucis), cfg)
        if adj:
            verdict, text = adj
            result = {"loser-just-moved": lose, "winner-just-moved": win, "draw": "1/2-1/2"}[verdict]
            return finish(result, "adjudication", text)
        if cfg.max_plies and len(ucis) >= cfg.max_plies:
            return finish("1/2-1/2", "max-plies", "drawn after %d plies" % len(ucis))


def a_points(rec):
    """A's points in a finished game."""
    if rec["result"] == "1/2-1/2":
        return 0.5
    white_won = rec["result"] == "1-0"
    return 1.0 if white_won == rec["a_white"] else 0.0


def pgn_text(rec, cfg):
    """One game as PGN."""
    white = cfg.engines["a" if rec["a_white"] else "b"]["name"]
    black = cfg.engines["b" if rec["a_white"] else "a"]["name"]
    tags = [("Event", cfg.event), ("Site", "local"), ("Date", rec["date"]),
            ("Round", str(rec["index"] + 1)), ("White", white), ("Black", black),
            ("Result", rec["result"]), ("FEN", rec["fen"]), ("SetUp", "1"),
            ("TimeControl", cfg.limits), ("Termination", TERMINATION_TAG[rec["reason"]]),
            ("PlyCount", str(len(rec["moves"])))]
    head = "".join('[%s "%s"]\n' % (k, v.replace("\\", "\\\\").replace('"', '\\"')) for k, v in tags)
    words = []
    number, turn = rec["start_move"], rec["start_turn"]
    for i, (san, comment) in enumerate(zip(rec["moves"], rec["comments"])):
        if turn == "w":
            words.append("%d." % number)
        elif i == 0:
            words.append("%d..." % number)
        words.append(san)
        if comment:
            words.append("{%s}" % comment)
        if turn == "b":
            number += 1
        turn = "b" if turn == "w" else "w"
    words.append("{%s}" % rec["text"].replace("}", ")"))
    words.append(rec["result"])
    lines, line = [], ""
    for w in words:
        if line and len(line) + 1 + len(w) > 79:
            lines.append(line)
            line = w
        else:
            line = line + " " + w if line else w
    lines.append(line)
    return head + "\n" + "\n".join(lines) + "\n\n"


# -- the match --------------------------------------------------------------
class Match:
    """Shared state of a running match: the schedule, the results, output."""

    def __init__(self, cfg, out=sys.stdout):
        self.cfg = cfg
        self.out = out
        self.lock = threading.Lock()
        self.next_game = 0
        self.stop = False
        self.error = None  # (exit code, message)
        self.records = {}
        self.pairs = {}
        self.penta = [0] * 5
        self.terminations = dict.fromkeys(
            ["mate", "stalemate", "repetition", "fifty", "insufficient", "adjudication",
             "time", "illegal", "crash", "hang", "max-plies"], 0)
        self.wdl = [0, 0, 0]
        self.warned = set()
        self.log = UciLog(cfg.uci_log) if cfg.uci_log else None
        self.t0 = time.monotonic()

    def warn(self, text):
        with self.lock:
            if text in self.warned:
                return
            self.warned.add(text)
        print("match.py: warning: " + text, file=sys.stderr)

    def fail(self, code, message):
        with self.lock:
            if self.error is None:
                self.error = (code, message)
            self.stop = True

    def take_game(self):
        """The next game index to play, or None. After an SPRT stop only the
        second game of a pair already begun is handed out."""
        with self.lock:
            g = self.next_game
            if g >= self.cfg.games or self.error or (self.stop and g % 2 == 0):
                return None
            self.next_game += 1
            return g

    def opening(self, g):
        return self.cfg.fens[(self.cfg.offset + g // 2) % len(self.cfg.fens)]

    def llr(self):
        elo0, elo1, _, _ = self.cfg.sprt
        return stats.llr_pentanomial(self.penta, elo0, elo1)

    def add(self, rec):
        cfg = self.cfg
        with self.lock:
            self.records[rec["index"]] = rec
            points = a_points(rec)
            self.wdl[{1.0: 0, 0.5: 1, 0.0: 2}[points]] += 1
            self.terminations[rec["reason"]] += 1
            pair = rec["index"] // 2
            self.pairs.setdefault(pair, []).append(points)
            if len(self.pairs[pair]) == 2:
                self.penta[stats.pair_index(*self.pairs[pair])] += 1
                if cfg.sprt and not self.stop:
                    _, _, alpha, beta = cfg.sprt
                    if stats.sprt_result(self.llr(), alpha, beta):
                        self.stop = True
            if cfg.pgn:
                with open(cfg.pgn, "a", encoding="utf-8") as f:
                    f.write(pgn_text(rec, cfg))
            done = len(self.records)
            if cfg.verbose:
                white = cfg.engines["a" if rec["a_white"] else "b"]["name"]
                black = cfg.engines["b" if rec["a_white"] else "a"]["name"]
                self.say("game %d: %s - %s %s (%s: %s)" % (rec["index"] + 1, white, black,
                                                          rec["result"], rec["reason"], rec["text"]))
            if cfg.report_every > 0 and done % cfg.report_every == 0:
                self.say(self.progress())

    def say(self, text):
        print(text, file=self.out, flush=True)

    def progress(self):
        w, d, l = self.wdl
        text = "%d games, %s - %s: %d-%d-%d, Elo %s" % (
            w + d + l, self.cfg.engines["a"]["name"], self.cfg.engines["b"]["name"], w, d, l,
            stats.format_elo(stats.pentanomial_elo(self.penta) if sum(self.penta) else None))
        if self.cfg.sprt:
            lower, upper = stats.sprt_bounds(self.cfg.sprt[2], self.cfg.sprt[3])
            text += ", LLR %.2f [%.2f, %.2f]" % (self.llr(), lower, upper)
        return text + " (%.0f s)" % (time.monotonic() - self.t0)

    def worker(self):
        cfg = self.cfg
        engines = {}
        try:
            for side in ("a", "b"):
                e = cfg.engines[side]
                engines[side] = Engine(e["cmd"], e["name"], e["options"], e["dir"], self.log, self.warn)
                try:
                    engines[side].start(cfg.start_timeout)
                except EngineError as err:
                    return self.fail(2, "engine %s cannot start: %s" % (side.upper(), err))
            while True:
                g = self.take_game()
                if g is None:
                    return
                for side in ("a", "b"):
                    if not self.ready(engines[side]):
                        return self.fail(1, "engine %s (%s) cannot be restarted" % (side.upper(), engines[side].name))
                rec = play_game(cfg, self.opening(g), engines, g % 2 == 0)
                rec["index"] = g
                rec["date"] = datetime.date.today().strftime("%Y.%m.%d")
                for side in rec["restart"]:
                    engines[side].kill()
                self.add(rec)
        except Exception as err:  # a bug or an I/O error: stop the match
            self.fail(1, "%s: %s" % (type(err).__name__, err))
        finally:
            for e in engines.values():
                e.quit()

    def ready(self, engine):
        """Brings an engine to a new game, restarting it when it is dead or
        does not answer; False when two starts in a row fail."""
        for _ in range(2):
            if engine.alive() and engine.new_game(self.cfg.start_timeout):
                return True
            try:
                engine.start(self.cfg.start_timeout)
            except EngineError:
                continue
            if engine.new_game(self.cfg.start_timeout):
                return True
        return False

    def run(self):
        threads = [threading.Thread(target=self.worker, daemon=True)
                   for _ in range(min(self.cfg.concurrency, self.cfg.games))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if self.log:
            self.log.close()

    def summary(self):
        cfg = self.cfg
        w, d, l = self.wdl
        s = {"engine_a": cfg.engines["a"]["name"], "engine_b": cfg.engines["b"]["name"],
             "limits": cfg.limits, "games": w + d + l, "wins": w, "draws": d, "losses": l,
             "pentanomial": list(self.penta), "terminations": dict(self.terminations),
             "elo": stats.trinomial_elo(w, d, l), "elo_pairs": stats.pentanomial_elo(self.penta)}
        if cfg.sprt:
            s["sprt"] = stats.sprt_block(self.penta, *cfg.sprt)
        s["openings"] = {"file": cfg.openings_file, "seed": cfg.seed, "offset": cfg.offset,
                         "used": len(self.pairs)}
        s["options"] = {side: dict(cfg.engines[side]["options"]) for side in ("a", "b")}
        incomplete = sum(1 for p in self.pairs.values() if len(p) < 2)
        if incomplete:
            s["incomplete_pairs"] = incomplete
        if self.error:
            s["error"] = self.error[1]
        return s

    def final_line(self):
        s = self.summary()
        text = "%s - %s, %s: %d games, %d-%d-%d, Elo %s, pairs %s" % (
            s["engine_a"], s["engine_b"], s["limits"], s["games"], s["wins"], s["draws"], s["losses"],
            stats.format_elo(s["elo"]), stats.format_elo(s["elo_pairs"]))
        if "sprt" in s:
            sp = s["sprt"]
            text += ", LLR %.2f [%.2f, %.2f] %s" % (sp["llr"], sp["lower"], sp["upper"],
                                                    sp["result"] or "undecided")
        return text


def write_json(path, data):
    """Writes JSON atomically: a temporary file beside it, then a rename."""
    tmp = "%s.tmp%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2)
        f.write("\n")
    os.replace(tmp, path)


def main(argv=None, out=sys.stdout):
    try:
        cfg = config_from_args(sys.argv[1:] if argv is None else argv)
    except UsageError as e:
        print("match.py: %s" % e, file=sys.stderr)
        return 2
    warn_oversubscribed(cfg, "match.py")
    match = Match(cfg, out)
    try:
        match.run()
    except KeyboardInterrupt:
        match.fail(1, "interrupted")
    if cfg.json:
        try:
            write_json(cfg.json, match.summary())
        except OSError as e:
            print("match.py: cannot write %s: %s" % (cfg.json, e.strerror), file=sys.stderr)
            return 1
    match.say(match.final_line())
    if match.error:
        print("match.py: %s" % match.error[1], file=sys.stderr)
        return match.error[0]
    return 0


if __name__ == "__main__":
    sys.exit(main())
