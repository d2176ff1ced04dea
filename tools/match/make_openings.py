#!/usr/bin/env python3
"""Makes balanced match openings: short random games from the initial
position, each kept when a short search of a UCI engine finds it level.

  tools/match/make_openings.py [--engine CMD] [--nodes N] [--count N]
      [--plies N] [--seed S] [--bound CP] [--option NAME=VALUE]... [--out FILE]

Each opening is --plies random moves (default 8) from the initial position,
drawn with a Random(--seed): uniformly among the legal moves that do not
leave the moved piece en prise (a piece landing where a cheaper enemy piece
attacks it, or attacked and undefended, unless what it captured pays for
it); among all legal moves if every move hangs something. The engine
(default ./tevo) then searches the position with `go nodes N` (default
20000) after `ucinewgame`, so every search starts afresh and the result
depends only on the seed and the engine. The opening is kept when the last
reported score is `cp X` with |X| <= --bound (default 60, from the side to
move); mate scores and finished games are dropped, and so is a position
already kept. Writes --count (default 1000) lines
`<4 FEN fields> hmvc N; fmvn N;` under a header of `#` comments giving the
command, the engine and the filter, to --out (default standard output).
Progress goes to standard error.
"""
import argparse
import random
import shlex
import subprocess
import sys

import chess_rules

VALUES = {'P': 1, 'N': 3, 'B': 3, 'R': 5, 'Q': 9, 'K': 0}


def hangs(board, uci):
    """Whether the move leaves the moved piece to be taken for more than
    it captured: the landing square is attacked by a cheaper enemy piece,
    or attacked and not defended."""
    s = chess_rules.parse_square(uci[:2])
    t = chess_rules.parse_square(uci[2:4])
    piece = board.sq[s].upper()
    if piece == 'K':
        return False          # a legal king move is never en prise
    target = board.sq[t]
    gain = VALUES[target.upper()] if target else 0
    us, them = board.turn, ('b' if board.turn == 'w' else 'w')
    after = board.copy()
    after.push(uci)
    attackers = after.attackers(t, them)
    if not attackers:
        return False
    value = VALUES[after.sq[t].upper()]
    if after.attackers(t, us):
        cheapest = min(VALUES[after.sq[a].upper()] for a in attackers)
        loss = max(0, value - cheapest)
    else:
        loss = value
    return loss > gain


def choose_move(board, rng):
    """A random legal move, avoiding the ones that hang material."""
    moves = board.legal_moves()
    safe = [m for m in moves if not hangs(board, m)]
    return rng.choice(safe or moves)


def random_opening(rng, plies):
    """The board after `plies` random moves from the initial position, or
    None if the game ended on the way."""
    board = chess_rules.Board.start()
    for _ in range(plies):
        if board.outcome() is not None:
            return None
        board.push(choose_move(board, rng))
    if board.outcome() is not None:
        return None
    return board


def epd_line(board):
    """The opening as an EPD line with its move counters."""
    return '%s hmvc %d; fmvn %d;' % (board.epd(), board.halfmove, board.fullmove)


def parse_score(line):
    """('cp', X) or ('mate', N) from a UCI `info` line, None without a score."""
    words = line.split()
    if words[:1] != ['info'] or 'string' in words or 'score' not in words:
        return None
    i = words.index('score')
    try:
        kind, value = words[i + 1], int(words[i + 2])
    except (IndexError, ValueError):
        return None
    if kind not in ('cp', 'mate'):
        return None
    return (kind, value)


def balanced(score, bound):
    """Whether a search score keeps the opening."""
    return score is not None and score[0] == 'cp' and abs(score[1]) <= bound


class EngineError(Exception):
    pass


def start_engine(command, options):
    """Start a UCI engine and bring it to readyok; returns (process, name)."""
    try:
        proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True, bufsize=1)
    except OSError as e:
        raise EngineError('cannot start %s: %s' % (command, e.strerror)) from None
    send(proc, 'uci')
    name, offered = command, set()
    for line in read_until(proc, 'uciok'):
        words = line.split()
        if words[:2] == ['id', 'name']:
            name = ' '.join(words[2:])
        elif words[:2] == ['option', 'name']:
            offered.add(' '.join(words[2:words.index('type')] if 'type' in words else words[2:]))
    settings = dict(options)
    if 'Threads' in offered:
        settings.setdefault('Threads', '1')
    for key, value in settings.items():
        send(proc, 'setoption name %s value %s' % (key, value))
    send(proc, 'isready')
    read_until(proc, 'readyok')
    return proc, name


def send(proc, text):
    try:
        proc.stdin.write(text + '\n')
        proc.stdin.flush()
    except OSError:
        raise EngineError('the engine has gone (writing %r)' % text) from None


def read_until(proc, first_word):
    """The engine's lines up to and including the one starting with first_word."""
    lines = []
    while True:
        line = proc.stdout.readline()
        if not line:
            raise EngineError('the engine has gone (waiting for %s)' % first_word)
        line = line.strip()
        lines.append(line)
        if line.split()[:1] == [first_word]:
            return lines


def search(proc, board, nodes):
    """The engine's last score for the position after `go nodes`."""
    send(proc, 'ucinewgame')
    send(proc, 'isready')
    read_until(proc, 'readyok')
    send(proc, 'position fen ' + board.fen())
    send(proc, 'go nodes %d' % nodes)
    score = None
    for line in read_until(proc, 'bestmove'):
        s = parse_score(line)
        if s is not None:
            score = s
    return score


def make_openings(proc, count, plies, seed, nodes, bound, progress=None):
    """`count` balanced openings (boards) in the order found."""
    rng = random.Random(seed)
    kept, seen, tried = [], set(), 0
    while len(kept) < count:
        board = random_opening(rng, plies)
        if board is None:
            continue
        key = board.epd()
        if key in seen:
            continue
        seen.add(key)
        tried += 1
        if balanced(search(proc, board, nodes), bound):
            kept.append(board)
            if progress and len(kept) % 50 == 0:
                progress('%d kept of %d searched' % (len(kept), tried))
    return kept, tried


def header(argv, engine_name, args, tried):
    """The comment lines at the top of the file."""
    # The output file is this one: left out of the command.
    shown, skip = [], False
    for a in argv:
        if skip:
            skip = False
        elif a == '--out':
            skip = True
        elif not a.startswith('--out='):
            shown.append(a)
    command = ' '.join(shlex.quote(a) for a in ['tools/match/make_openings.py'] + shown)
    return [
        '# Balanced openings for Tevo\'s matches, one position a line.',
        '# Made by: %s' % command,
        '# Engine: %s; seed %d.' % (engine_name, args.seed),
        '# Random %d-ply games from the initial position (uniform among moves that' % args.plies,
        '# do not hang the moved piece), kept when `go nodes %d` scores the position' % args.nodes,
        '# within +-%d cp for the side to move, no mate scores, no position twice;' % args.bound,
        '# %d kept of %d distinct positions searched.' % (args.count, tried),
    ]


def build_parser():
    p = argparse.ArgumentParser(prog='make_openings.py', description=__doc__.split('\n\n')[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--engine', default='./tevo', metavar='CMD', help='UCI engine command (default ./tevo)')
    p.add_argument('--nodes', type=int, default=20000, help='nodes a search (default 20000)')
    p.add_argument('--count', type=int, default=1000, help='openings to write (default 1000)')
    p.add_argument('--plies', type=int, default=8, help='random moves an opening (default 8)')
    p.add_argument('--seed', type=int, default=1, help='random seed (default 1)')
    p.add_argument('--bound', type=int, default=60, help='largest |score| kept, centipawns (default 60)')
    p.add_argument('--option', action='append', default=[], metavar='NAME=VALUE',
                   help='a UCI option for the engine (repeatable)')
    p.add_argument('--out', metavar='FILE', help='output file (default standard output)')
    return p


def main(argv):
    args = build_parser().parse_args(argv)
    options = []
    for text in args.option:
        name, eq, value = text.partition('=')
        if not name.strip() or not eq:
            sys.exit('make_openings.py: bad option %r (want NAME=VALUE)' % text)
        options.append((name.strip(), value.strip()))
    try:
        proc, name = start_engine(args.engine, options)
        try:
            kept, tried = make_openings(proc, args.count, args.plies, args.seed, args.nodes,
                                        args.bound, lambda text: print(text, file=sys.stderr))
        finally:
            try:
                send(proc, 'quit')
            except EngineError:
                pass
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    except EngineError as e:
        sys.exit('make_openings.py: %s' % e)
    lines = header(argv, name, args, tried) + [epd_line(b) for b in kept]
    text = '\n'.join(lines) + '\n'
    if args.out:
        with open(args.out, 'w') as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == '__main__':
    main(sys.argv[1:])
