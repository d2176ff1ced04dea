"""Tests of the match runner's chess rules (tools/match/chess_rules.py)."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'match'))

from chess_rules import Board, perft  # noqa: E402

PERFT_DIR = os.path.join(ROOT, 'tests', 'data', 'perft')


def read_perft(name):
    """(fen, {depth: count}) for each line of a perft suite."""
    out = []
    with open(os.path.join(PERFT_DIR, name)) as f:
        for line in f:
            if not line.strip():
                continue
            fen, *counts = line.split(';')
            depths = {}
            for c in counts:
                d, n = c.split()
                depths[int(d[1:])] = int(n)
            out.append((fen.strip(), depths))
    return out


def play(fen, moves):
    b = Board.from_fen(fen) if fen != 'start' else Board.start()
    for m in moves.split():
        b.push(m)
    return b


class PerftTest(unittest.TestCase):
    """Leaf counts against the engine's perft suites."""

    def check_suite(self, name, max_leaves, every=1):
        for fen, depths in read_perft(name)[::every]:
            b = Board.from_fen(fen)
            for depth in sorted(depths):
                if depths[depth] > max_leaves:
                    break
                with self.subTest(fen=fen, depth=depth):
                    self.assertEqual(perft(b, depth), depths[depth])
            # Making and taking back moves leaves the board as it was.
            self.assertEqual(b.fen(), Board.from_fen(fen).fen())

    def test_classic(self):
        # Start position to depth 4, Kiwipete to 3, the en-passant,
        # castling and promotion traps to 4 or more.
        self.check_suite('classic.epd', 200000)

    def test_random_positions(self):
        # One in five of the random positions, each to depth 2 or 3.
        self.check_suite('random.epd', 30000, every=5)


class FenTest(unittest.TestCase):
    def test_round_trips(self):
        fens = [fen for fen, _ in read_perft('classic.epd')] + [
            'rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2',
            'rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3',
            '8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1',
            '4k3/8/8/8/8/8/8/4K2R w K - 57 123',
        ]
        for fen in fens:
            with self.subTest(fen=fen):
                self.assertEqual(Board.from_fen(fen).fen(), fen)
                self.assertEqual(Board.from_fen(fen).copy().fen(), fen)

    def test_short_and_tidied_fens(self):
        cases = [
            ('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -',
             'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'),
            ('4k3/8/8/8/8/8/8/4K3 b - - 7', '4k3/8/8/8/8/8/8/4K3 b - - 7 1'),
            # Rights without king and rook at home are dropped.
            ('4k3/8/8/8/8/8/8/4K2R w KQkq - 0 1', '4k3/8/8/8/8/8/8/4K2R w K - 0 1'),
            ('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w qkQK - 0 1',
             'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'),
            # An en-passant square no pawn can take on is not written.
            ('rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1',
             'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1'),
            # Nor one whose capture would expose the king.
            ('8/8/8/KPp4r/8/8/8/7k w - c6 0 1', '8/8/8/KPp4r/8/8/8/7k w - - 0 1'),
        ]
        for fen, want in cases:
            with self.subTest(fen=fen):
                self.assertEqual(Board.from_fen(fen).fen(), want)

    def test_en_passant_written_after_double_push(self):
        self.assertEqual(play('start', 'e2e4').fen(),
                         'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1')
        self.assertEqual(play('start', 'e2e4 d7d5 e4e5 f7f5').fen(),
                         'rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3')

    def test_malformed(self):
        bad = [
            '', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 extra',
            'rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
            'rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
            'rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
            'rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1',
            'rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w kq - 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq - 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KKkq - 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9 0 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1',
            'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1',
            'P3k3/8/8/8/8/8/8/4K3 w - - 0 1',
            # The side that just moved cannot be in check.
            '4k3/8/8/8/8/8/8/4R1K1 w - - 0 1',
        ]
        for fen in bad:
            with self.subTest(fen=fen):
                with self.assertRaises(ValueError):
                    Board.from_fen(fen)


class MoveTest(unittest.TestCase):
    def test_legal_and_illegal(self):
        # (position, legal moves, illegal moves)
        cases = [
            # Moving into check, and a pinned knight leaving the line.
            ('k2rr3/8/8/8/8/8/4N3/4K3 w - - 0 1', 'e1f1 e1f2', 'e1d1 e1d2 e2c3 e2g1'),
            # Castling through check, into check, out of check.
            ('4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1', 'e1c1', 'e1g1 e1h1'),
            ('4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1', 'e1c1 e1a1', 'e1g1'),
            ('1k2r3/8/8/8/8/8/8/R3K2R w KQ - 0 1', 'e1d1 e1f1', 'e1g1 e1c1'),
            # b1 attacked does not stop the long castling; a piece on b1 does.
            ('1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1', 'e1c1 e1g1', ''),
            ('4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1', 'e1g1', 'e1c1'),
            # Without the right.
            ('r3k2r/8/8/8/8/8/8/R3K2R b Kk - 0 1', 'e8g8 e8h8', 'e8c8 e8a8'),
            # En passant exposing the king along the rank, and one that is fine.
            ('8/8/8/KPp4r/8/8/8/7k w - c6 0 1', 'b5b6 a5b6', 'b5c6'),
            ('8/8/8/1Pp4r/8/K7/8/7k w - c6 0 1', 'b5c6 b5b6', ''),
            # Promotions need the piece letter.
            ('4k3/P7/8/8/8/8/8/4K3 w - - 0 1', 'a7a8q a7a8r a7a8b a7a8n', 'a7a8 a7a8k'),
            # Malformed.
            ('start', 'e2e4', 'e2e9 e2 e2e4e i9a1 e7e5 e2e5 E2E4'),
        ]
        for fen, legal, illegal in cases:
            b = Board.start() if fen == 'start' else Board.from_fen(fen)
            for m in legal.split():
                with self.subTest(fen=fen, move=m):
                    self.assertTrue(b.is_legal(m))
                    c = b.copy()
                    c.push(m)
            for m in illegal.split():
                with self.subTest(fen=fen, move=m):
                    self.assertFalse(b.is_legal(m))
                    self.assertNotIn(m, b.legal_moves())
                    with self.assertRaises(ValueError):
                        b.copy().push(m)

    def test_moves_and_state(self):
        # Castling moves the rook and takes the rights; a capture on a rook's
        # home square takes that side's right.
        b = play('r3k2r/8/8/8/8/6n1/8/R3K2R b KQkq - 3 20', 'g3h1 e1c1 e8g8')
        self.assertEqual(b.fen(), 'r4rk1/8/8/8/8/8/8/2KR3n w - - 2 22')
        # King takes rook is the same castling.
        self.assertEqual(play('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1h1').fen(),
                         'r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1')
        # En passant removes the passed pawn.
        b = play('start', 'e2e4 a7a6 e4e5 d7d5 e5d6')
        self.assertEqual(b.fen(), 'rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3')
        self.assertEqual((b.turn, b.fullmove, b.halfmove), ('b', 3, 0))
        self.assertTrue(play('start', 'e2e4 f7f6 d1h5').in_check())
        self.assertFalse(play('start', 'e2e4').in_check())
        # pop takes every move back.
        for _ in range(5):
            b.pop()
        self.assertEqual(b.fen(), Board.start().fen())
        self.assertEqual(sorted(Board.start().legal_moves())[:3], ['a2a3', 'a2a4', 'b1a3'])

    def test_kept_moves_follow_the_position(self):
        # The legal moves a board keeps for its last positions are those of
        # the position it stands in, through pushes, takebacks, SAN (which
        # plays the move and takes it back), copies and repeated positions.
        import random
        rng = random.Random(7)
        for start in ('start', 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'):
            b = Board.start() if start == 'start' else Board.from_fen(start)
            for ply in range(300):
                moves = b.legal_moves()
                self.assertEqual(sorted(moves), sorted(Board.from_fen(b.fen()).legal_moves()), b.fen())
                if not moves:
                    break
                m = rng.choice(moves)
                self.assertTrue(b.is_legal(m))
                b.san(m)
                if ply % 7 == 3 and len(b.moves_played()) > 0:
                    b.pop()
                elif ply % 11 == 5:
                    b = b.copy()
                    b.push(m)
                else:
                    b.push(m)


class SanTest(unittest.TestCase):
    def test_san(self):
        cases = [
            ('start', 'e2e4', 'e4'),
            ('start', 'g1f3', 'Nf3'),
            # Disambiguation by file, by rank, by both.
            ('4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1', 'b1d2', 'Nbd2'),
            ('4k3/8/8/R7/8/8/8/R3K3 w - - 0 1', 'a1a3', 'R1a3'),
            ('4k3/8/8/R7/8/8/8/R3K3 w - - 0 1', 'a5a3', 'R5a3'),
            ('4k3/8/8/8/8/Q7/8/Q1Q4K w - - 0 1', 'a1b2', 'Qa1b2'),
            ('4k3/8/8/8/8/Q7/8/Q1Q4K w - - 0 1', 'c1b2', 'Qcb2'),
            # A pinned rival needs no disambiguation.
            ('4k3/8/8/8/b7/1N3N2/8/3K4 w - - 0 1', 'f3d2', 'Nd2'),
            # Captures, promotions, checks.
            ('3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1', 'e7d8q', 'exd8=Q+'),
            ('3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1', 'e7e8n', 'e8=N'),
            ('3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1', 'e7e8r', 'e8=R+'),
            ('rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3', 'e5f6', 'exf6'),
            ('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1g1', 'O-O'),
            ('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1c1', 'O-O-O'),
            ('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1h1', 'O-O'),
            ('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'a1a8', 'Rxa8+'),
            ('rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2', 'd8h4', 'Qh4#'),
        ]
        for fen, move, want in cases:
            b = Board.start() if fen == 'start' else Board.from_fen(fen)
            with self.subTest(fen=fen, move=move):
                self.assertEqual(b.san(move), want)
                self.assertEqual(b.fen(), (Board.start() if fen == 'start' else Board.from_fen(fen)).fen())
        with self.assertRaises(ValueError):
            Board.start().san('e2e5')


class OutcomeTest(unittest.TestCase):
    def test_outcomes(self):
        shuffle = 'g1f3 g8f6 f3g1 f6g8 '
        black_shuffle = 'g8f6 g1f3 f6g8 f3g1 '
        cases = [
            ('start', '', None),
            ('start', 'f2f3 e7e5 g2g4 d8h4', ('0-1', 'checkmate')),
            ('6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1', 'a1a8', ('1-0', 'checkmate')),
            ('7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', '', ('1/2-1/2', 'stalemate')),
            # Threefold: the start position for the third time.
            ('start', shuffle * 2, ('1/2-1/2', 'repetition')),
            ('start', shuffle + 'g1f3 g8f6 f3g1', None),
            # Lost castling rights make the first position a different one.
            ('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1f1 e8f8 f1e1 f8e8 ' * 2, None),
            ('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1f1 e8f8 f1e1 f8e8 ' * 3,
             ('1/2-1/2', 'repetition')),
            # So does a capturable en passant, but not one nobody can take.
            ('4k1n1/8/8/8/3p4/8/4P3/4K1N1 w - - 0 1', 'e2e4 ' + black_shuffle * 2, None),
            ('4k1n1/8/8/8/3p4/8/4P3/4K1N1 w - - 0 1', 'e2e4 ' + black_shuffle * 3,
             ('1/2-1/2', 'repetition')),
            ('4k1n1/8/8/8/8/8/4P3/4K1N1 w - - 0 1', 'e2e4 ' + black_shuffle * 2,
             ('1/2-1/2', 'repetition')),
            # Fifty moves; mate on the hundredth half-move still wins.
            ('k7/8/8/8/8/8/8/K6R w - - 99 80', '', None),
            ('k7/8/8/8/8/8/8/K6R w - - 99 80', 'h1h2', ('1/2-1/2', 'fifty')),
            ('k7/8/8/8/8/8/8/K6R w - - 100 80', '', ('1/2-1/2', 'fifty')),
            ('k7/8/1K6/8/8/8/8/7R w - - 99 80', 'h1h8', ('1-0', 'checkmate')),
            ('k7/8/1K6/8/8/8/8/7R w - - 98 80', 'h1h2', None),
            # Material.
            ('4k3/8/8/8/8/8/8/4K3 w - - 0 1', '', ('1/2-1/2', 'insufficient')),
            ('4k3/8/8/8/8/8/8/4KN2 w - - 0 1', '', ('1/2-1/2', 'insufficient')),
            ('4kb2/8/8/8/8/8/8/4K3 w - - 0 1', '', ('1/2-1/2', 'insufficient')),
            ('4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1', '', ('1/2-1/2', 'insufficient')),
            ('4k1b1/8/8/8/8/8/8/2B1K3 w - - 0 1', '', None),
            ('4k3/8/8/8/8/8/8/3NKN2 w - - 0 1', '', None),
            ('4kn2/8/8/8/8/8/8/4KN2 w - - 0 1', '', None),
            ('4k3/8/8/8/8/8/4P3/4K3 w - - 0 1', '', None),
            ('4k3/8/8/8/8/8/8/4K2R w - - 0 1', '', None),
            # The last capture leaves bare kings.
            ('4k3/8/8/8/8/8/4q3/4K3 w - - 0 1', 'e1e2', ('1/2-1/2', 'insufficient')),
        ]
        for fen, moves, want in cases:
            with self.subTest(fen=fen, moves=moves):
                self.assertEqual(play(fen, moves).outcome(), want)


if __name__ == '__main__':
    unittest.main()
