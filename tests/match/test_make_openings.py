"""Tests of the opening maker (tools/match/make_openings.py), with a small
stand-in engine instead of Tevo."""
import os
import random
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'match'))

from chess_rules import Board  # noqa: E402
import make_openings as mo  # noqa: E402

SCRIPT = os.path.join(ROOT, 'tools', 'match', 'make_openings.py')

# Scores each position by a checksum of its FEN: cp in -100..100, and a
# mate score for one position in seven.
STAND_IN = textwrap.dedent('''\
    import sys
    fen = ''
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'uci':
            print('id name StandIn 1')
            print('option name Threads type spin default 1 min 1 max 4')
            print('uciok')
        elif words[0] == 'isready':
            print('readyok')
        elif words[0] == 'position':
            fen = ' '.join(words[2:8])
        elif words[0] == 'go':
            h = sum(ord(c) * (i + 1) for i, c in enumerate(fen))
            print('info depth 1 score cp 999 nodes 1')
            if h % 7 == 0:
                print('info depth 2 score mate 3 nodes 2')
            else:
                print('info depth 2 score cp %d nodes 2' % (h % 201 - 100))
            print('bestmove 0000')
        elif words[0] == 'quit':
            break
        sys.stdout.flush()
''')


def stand_in_score(fen):
    h = sum(ord(c) * (i + 1) for i, c in enumerate(fen))
    return ('mate', 3) if h % 7 == 0 else ('cp', h % 201 - 100)


def read_epd(line):
    """A FEN from an EPD line with hmvc/fmvn, as the match runner reads it."""
    fields = line.split()
    ops = dict(op.split() for op in ' '.join(fields[4:]).split(';') if op.strip())
    return ' '.join(fields[:4] + [ops['hmvc'], ops['fmvn']])


class PiecesTest(unittest.TestCase):
    def test_epd_lines_round_trip(self):
        rng = random.Random(7)
        boards = [b for b in (mo.random_opening(rng, 8) for _ in range(40)) if b]
        self.assertGreater(len(boards), 30)
        for b in boards:
            line = mo.epd_line(b)
            self.assertEqual(Board.from_fen(read_epd(line)).fen(), b.fen())
            self.assertEqual((b.turn, b.fullmove), ('w', 5))
        # A double push the opponent can take en passant keeps its square.
        b = Board.from_fen('rnbqkbnr/ppp1pppp/8/8/3p4/8/PPPPPPPP/RNBQKBNR w KQkq - 0 3')
        b.push('e2e4')
        line = mo.epd_line(b)
        self.assertEqual(line, 'rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 hmvc 0; fmvn 3;')
        self.assertEqual(Board.from_fen(read_epd(line)).fen(), b.fen())

    def test_openings_are_reproducible(self):
        def run(seed):
            rng = random.Random(seed)
            return [mo.random_opening(rng, 6) for _ in range(10)]
        first, again, other = run(3), run(3), run(4)
        self.assertEqual([b and b.fen() for b in first], [b and b.fen() for b in again])
        self.assertNotEqual([b and b.fen() for b in first], [b and b.fen() for b in other])

    def test_hangs(self):
        after_e4_e5 = 'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2'
        after_e4_nf6 = 'rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 1 2'
        cases = [
            (after_e4_e5, 'g1f3', False),
            (after_e4_e5, 'd1h5', False),
            (after_e4_e5, 'f1c4', False),
            (after_e4_e5, 'e1e2', False),
            # Attacked by a pawn, by a knight.
            (after_e4_e5, 'f1a6', True),
            (after_e4_nf6, 'd1g4', True),
            (after_e4_nf6, 'd1f3', False),
            # Attacked, undefended or defended.
            ('4k3/8/2n5/8/8/8/8/3QK3 w - - 0 1', 'd1d4', True),
            ('4k3/8/2n5/8/8/8/8/3QK3 w - - 0 1', 'd1a4', False),
            ('4k3/8/2n5/8/8/B1P5/8/4K3 w - - 0 1', 'a3b4', False),
            ('4k3/8/2n5/8/8/Q1P5/8/4K3 w - - 0 1', 'a3b4', True),
            ('4k3/8/8/8/5q2/8/3P4/3QK3 w - - 0 1', 'd2d4', False),
            ('4k3/8/8/8/5q2/8/3P4/4K3 w - - 0 1', 'd2d4', True),
            # Pawn takes pawn and is taken back: even.
            ('rnbqkbnr/ppp2ppp/8/3pp3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3', 'e4d5', False),
            # Knight takes a defended pawn, queen a defended knight; queen
            # for queen is even.
            ('r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3', 'f3e5', True),
            ('4k3/1p6/2n5/8/8/8/8/2Q1K3 w - - 0 1', 'c1c6', True),
            ('4k3/1p6/2q5/8/8/8/8/2Q1K3 w - - 0 1', 'c1c6', False),
        ]
        for fen, move, want in cases:
            with self.subTest(fen=fen, move=move):
                self.assertEqual(mo.hangs(Board.from_fen(fen), move), want)

    def test_scores_and_filter(self):
        cases = [
            ('info depth 10 seldepth 14 score cp 12 nodes 500 pv e2e4', ('cp', 12)),
            ('info depth 7 score mate -2 nodes 80', ('mate', -2)),
            ('info depth 9 score cp -45 upperbound nodes 9', ('cp', -45)),
            ('info string score cp 5', None),
            ('info depth 1 nodes 5', None),
            ('info depth 1 score', None),
            ('bestmove e2e4', None),
            ('', None),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(mo.parse_score(line), want)
        for score, want in [(('cp', 60), True), (('cp', -60), True), (('cp', 61), False),
                            (('cp', -61), False), (('mate', 1), False), (None, False)]:
            with self.subTest(score=score):
                self.assertEqual(mo.balanced(score, 60), want)


class EndToEndTest(unittest.TestCase):
    def test_file_from_stand_in_engine(self):
        with tempfile.TemporaryDirectory() as tmp:
            engine = os.path.join(tmp, 'stand_in.py')
            with open(engine, 'w') as f:
                f.write(STAND_IN)
            outs = []
            for name in ('a.epd', 'b.epd'):
                out = os.path.join(tmp, name)
                subprocess.run([sys.executable, SCRIPT, '--engine', '%s %s' % (sys.executable, engine),
                                '--count', '12', '--seed', '3', '--bound', '30', '--plies', '6',
                                '--out', out], check=True, stderr=subprocess.DEVNULL, timeout=120)
                with open(out) as f:
                    outs.append(f.read())
            self.assertEqual(outs[0], outs[1])
            lines = outs[0].splitlines()
            comments = [line for line in lines if line.startswith('#')]
            positions = [line for line in lines if not line.startswith('#')]
            self.assertEqual(len(positions), 12)
            header = '\n'.join(comments)
            self.assertIn('--count 12 --seed 3 --bound 30 --plies 6', header)
            self.assertNotIn('--out', header)
            self.assertIn('StandIn 1', header)
            fens = [read_epd(line) for line in positions]
            self.assertEqual(len(set(fens)), 12)
            for fen in fens:
                board = Board.from_fen(fen)
                self.assertEqual(board.fen(), fen)
                self.assertEqual((board.turn, board.fullmove), ('w', 4))
                kind, value = stand_in_score(fen)
                self.assertEqual(kind, 'cp')
                self.assertLessEqual(abs(value), 30)

    def test_engine_that_fails_to_start(self):
        r = subprocess.run([sys.executable, SCRIPT, '--engine', '/nonexistent/engine', '--count', '1'],
                           capture_output=True, text=True, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn('cannot start', r.stderr)


if __name__ == '__main__':
    unittest.main()
