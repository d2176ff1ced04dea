"""The rules of chess for the match runner: positions, legal moves, SAN and
the end of a game.

A board is an 8x8 mailbox, square index = file + 8 * rank (a1 = 0, h8 = 63),
each square holding a piece letter ('P', 'n', ...: upper case is White) or
None. Moves are UCI strings: 'e2e4', promotions 'e7e8q', castling as the
king's two-square move 'e1g1' (king-takes-rook 'e1h1' is accepted too and
means the same castling).

Legal moves come from pseudo-legal ones: with the king not in check, a move
of a piece that is not pinned is legal as it stands; king moves, en passant,
moves of pinned pieces and every move out of check are made on the board and
the king's square is tested for attacks.

fen() writes the en-passant square only when an en-passant capture is
legal; the same rule decides whether two positions repeat.

  board = Board.start()
  board.push('e2e4')
  board.san('g8f6')         # 'Nf6'
  board.outcome()           # None, or ('1-0', 'checkmate'), ...
"""

FILES = 'abcdefgh'
START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'

# Directions as (file step, rank step).
ROOK_DIRS = ((1, 0), (-1, 0), (0, 1), (0, -1))
BISHOP_DIRS = ((1, 1), (1, -1), (-1, 1), (-1, -1))
KNIGHT_STEPS = ((1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2))


def square_name(sq):
    """'e4' for square 28."""
    return FILES[sq & 7] + str((sq >> 3) + 1)


def parse_square(name):
    """28 for 'e4'; ValueError on anything else."""
    if len(name) != 2 or name[0] not in FILES or name[1] not in '12345678':
        raise ValueError('bad square %r' % name)
    return FILES.index(name[0]) + 8 * (int(name[1]) - 1)


def _ray(sq, df, dr):
    """The squares from sq (excluded) in one direction up to the edge."""
    f, r = sq & 7, sq >> 3
    out = []
    f, r = f + df, r + dr
    while 0 <= f < 8 and 0 <= r < 8:
        out.append(f + 8 * r)
        f, r = f + df, r + dr
    return tuple(out)


def _steps(sq, steps):
    """The squares one step away from sq, for each step that stays on the board."""
    f, r = sq & 7, sq >> 3
    return tuple(f + df + 8 * (r + dr) for df, dr in steps
                 if 0 <= f + df < 8 and 0 <= r + dr < 8)


# Tables built once.
ROOK_RAYS = [tuple(_ray(s, df, dr) for df, dr in ROOK_DIRS) for s in range(64)]
BISHOP_RAYS = [tuple(_ray(s, df, dr) for df, dr in BISHOP_DIRS) for s in range(64)]
KNIGHT_TO = [_steps(s, KNIGHT_STEPS) for s in range(64)]
KING_TO = [_steps(s, ROOK_DIRS + BISHOP_DIRS) for s in range(64)]
# Squares from which a pawn of the colour attacks sq.
PAWN_ATTACKERS = {
    'w': [_steps(s, ((-1, -1), (1, -1))) for s in range(64)],
    'b': [_steps(s, ((-1, 1), (1, 1))) for s in range(64)],
}
# Squares a pawn of the colour on sq captures on.
PAWN_CAPTURES = {
    'w': [_steps(s, ((-1, 1), (1, 1))) for s in range(64)],
    'b': [_steps(s, ((-1, -1), (1, -1))) for s in range(64)],
}

# Castling: right letter -> (king from, king to, rook from, rook to,
# squares that must be empty, squares the king passes that must be safe).
CASTLING = {
    'K': (4, 6, 7, 5, (5, 6), (5, 6)),
    'Q': (4, 2, 0, 3, (1, 2, 3), (3, 2)),
    'k': (60, 62, 63, 61, (61, 62), (61, 62)),
    'q': (60, 58, 56, 59, (57, 58, 59), (59, 58)),
}
# Rights lost when a piece leaves or is captured on a square.
RIGHTS_LOST = {4: 'KQ', 7: 'K', 0: 'Q', 60: 'kq', 63: 'k', 56: 'q'}


PIECES = {'w': frozenset('PNBRQK'), 'b': frozenset('pnbrqk')}


def _colour(piece):
    return 'w' if piece.isupper() else 'b'


def _other(colour):
    return 'b' if colour == 'w' else 'w'


class Board:
    """A chess position with the history needed for repetitions.

    Attributes: sq (64 squares), turn ('w'/'b'), castling (a subset of
    'KQkq' in that order, '' for none), ep (the square passed by the last
    double pawn push, or None), halfmove, fullmove.
    """

    def __init__(self):
        self.sq = [None] * 64
        self.turn = 'w'
        self.castling = ''
        self.ep = None
        self.halfmove = 0
        self.fullmove = 1
        self.kings = {'w': None, 'b': None}
        self._undo = []       # states to restore by pop()
        self._keys = []       # position keys of the game so far, this one last
        self._legal = []      # (key, legal moves) of the last two positions asked

    # ----- setting up -------------------------------------------------

    @classmethod
    def start(cls):
        """The initial position."""
        return cls.from_fen(START_FEN)

    @classmethod
    def from_fen(cls, fen):
        """The position of a FEN with 4 to 6 fields (halfmove clock 0 and
        move number 1 when left out). ValueError on a malformed FEN or an
        impossible position (kings missing, pawns on the back ranks, the
        side not to move in check). Castling rights without the king and
        rook on their squares are dropped, and so is an en-passant square
        no double push can have left."""
        if not isinstance(fen, str):
            raise ValueError('FEN must be a string')
        fields = fen.split()
        if not 4 <= len(fields) <= 6:
            raise ValueError('FEN needs 4 to 6 fields, got %d: %r' % (len(fields), fen))
        b = cls()
        ranks = fields[0].split('/')
        if len(ranks) != 8:
            raise ValueError('FEN board needs 8 ranks: %r' % fields[0])
        for i, row in enumerate(ranks):
            r = 7 - i
            f = 0
            for ch in row:
                if ch in '12345678':
                    f += int(ch)
                elif ch in 'PNBRQKpnbrqk':
                    if f >= 8:
                        raise ValueError('FEN rank %r has more than 8 squares' % row)
                    b.sq[f + 8 * r] = ch
                    f += 1
                else:
                    raise ValueError('bad character %r in FEN board' % ch)
            if f != 8:
                raise ValueError('FEN rank %r does not fill 8 squares' % row)
        for colour, king in (('w', 'K'), ('b', 'k')):
            where = [s for s in range(64) if b.sq[s] == king]
            if len(where) != 1:
                raise ValueError('FEN needs exactly one %s king' % ('white' if colour == 'w' else 'black'))
            b.kings[colour] = where[0]
        if any(b.sq[s] in ('P', 'p') for s in list(range(8)) + list(range(56, 64))):
            raise ValueError('pawn on the first or last rank')

        if fields[1] not in ('w', 'b'):
            raise ValueError('side to move must be w or b, got %r' % fields[1])
        b.turn = fields[1]

        rights = fields[2]
        if rights != '-':
            if not rights or any(c not in 'KQkq' for c in rights) or len(set(rights)) != len(rights):
                raise ValueError('bad castling field %r' % rights)
        b.castling = ''.join(c for c in 'KQkq' if c in rights and b._castling_possible(c))

        ep = fields[3]
        if ep != '-':
            s = parse_square(ep)
            want_rank, pawn, behind = (5, 'p', -8) if b.turn == 'w' else (2, 'P', 8)
            if s >> 3 != want_rank:
                raise ValueError('en-passant square %r on the wrong rank' % ep)
            # The pawn that moved two squares stands just beyond s and the
            # squares it crossed are empty.
            if b.sq[s + behind] == pawn and b.sq[s] is None and b.sq[s - behind] is None:
                b.ep = s

        for name, idx, least in (('halfmove clock', 4, 0), ('move number', 5, 1)):
            if len(fields) > idx:
                try:
                    value = int(fields[idx])
                except ValueError:
                    raise ValueError('bad %s %r' % (name, fields[idx])) from None
                if value < 0:
                    raise ValueError('negative %s' % name)
                setattr(b, 'halfmove' if idx == 4 else 'fullmove', max(value, least))

        if b._attacked(b.kings[_other(b.turn)], b.turn):
            raise ValueError('the side not to move is in check')
        b._keys = [b._key()]
        return b

    def _castling_possible(self, right):
        king_from, _, rook_from, _, _, _ = CASTLING[right]
        king, rook = ('K', 'R') if right.isupper() else ('k', 'r')
        return self.sq[king_from] == king and self.sq[rook_from] == rook

    def copy(self):
        """An independent copy, history included."""
        b = Board.__new__(Board)
        b.sq = self.sq[:]
        b.turn = self.turn
        b.castling = self.castling
        b.ep = self.ep
        b.halfmove = self.halfmove
        b.fullmove = self.fullmove
        b.kings = dict(self.kings)
        b._undo = self._undo[:]
        b._keys = self._keys[:]
        b._legal = []
        return b

    # ----- writing ----------------------------------------------------

    def board_fen(self):
        """The first FEN field."""
        rows = []
        for r in range(7, -1, -1):
            row, empty = '', 0
            for f in range(8):
                p = self.sq[f + 8 * r]
                if p is None:
                    empty += 1
                else:
                    if empty:
                        row += str(empty)
                        empty = 0
                    row += p
            if empty:
                row += str(empty)
            rows.append(row)
        return '/'.join(rows)

    def epd(self):
        """The first four FEN fields (en passant only when capturable)."""
        ep = self._legal_ep()
        return '%s %s %s %s' % (self.board_fen(), self.turn, self.castling or '-',
                                square_name(ep) if ep is not None else '-')

    def fen(self):
        """The full six-field FEN."""
        return '%s %d %d' % (self.epd(), self.halfmove, self.fullmove)

    def __str__(self):
        return self.fen()

    def __repr__(self):
        return 'Board.from_fen(%r)' % self.fen()

    # ----- attacks ----------------------------------------------------

    def _attacked(self, s, by):
        """Whether colour `by` attacks square s."""
        sq = self.sq
        if by == 'w':
            pawn, knight, bishop, rook, queen, king = 'PNBRQK'
        else:
            pawn, knight, bishop, rook, queen, king = 'pnbrqk'
        for t in PAWN_ATTACKERS[by][s]:
            if sq[t] == pawn:
                return True
        for t in KNIGHT_TO[s]:
            if sq[t] == knight:
                return True
        for t in KING_TO[s]:
            if sq[t] == king:
                return True
        for ray in ROOK_RAYS[s]:
            for t in ray:
                p = sq[t]
                if p is not None:
                    if p == rook or p == queen:
                        return True
                    break
        for ray in BISHOP_RAYS[s]:
            for t in ray:
                p = sq[t]
                if p is not None:
                    if p == bishop or p == queen:
                        return True
                    break
        return False

    def attackers(self, s, by):
        """The squares of the pieces of colour `by` that attack square s
        (or square name), pins not considered."""
        if isinstance(s, str):
            s = parse_square(s)
        sq = self.sq
        if by == 'w':
            pawn, knight, bishop, rook, queen, king = 'PNBRQK'
        else:
            pawn, knight, bishop, rook, queen, king = 'pnbrqk'
        out = [t for t in PAWN_ATTACKERS[by][s] if sq[t] == pawn]
        out += [t for t in KNIGHT_TO[s] if sq[t] == knight]
        out += [t for t in KING_TO[s] if sq[t] == king]
        for rays, slider in ((ROOK_RAYS, rook), (BISHOP_RAYS, bishop)):
            for ray in rays[s]:
                for t in ray:
                    p = sq[t]
                    if p is not None:
                        if p == slider or p == queen:
                            out.append(t)
                        break
        return sorted(out)

    def in_check(self):
        """Whether the side to move is in check."""
        return self._attacked(self.kings[self.turn], _other(self.turn))

    def _pinned(self):
        """The squares of the side to move's pieces pinned to its king."""
        us, them = self.turn, _other(self.turn)
        k = self.kings[us]
        sq = self.sq
        pinned = set()
        for rays, sliders in ((ROOK_RAYS, 'RQ' if them == 'w' else 'rq'),
                              (BISHOP_RAYS, 'BQ' if them == 'w' else 'bq')):
            for ray in rays[k]:
                own = None
                for t in ray:
                    p = sq[t]
                    if p is None:
                        continue
                    if _colour(p) == us:
                        if own is not None:
                            break
                        own = t
                    else:
                        if own is not None and p in sliders:
                            pinned.add(own)
                        break
        return pinned

    # ----- move generation --------------------------------------------

    def _pseudo_moves(self):
        """Pseudo-legal moves as (from, to, promotion letter or None),
        castling included with its full safety test."""
        us, them = self.turn, _other(self.turn)
        own, enemy = PIECES[us], PIECES[them]
        sq = self.sq
        moves = []
        add = moves.append
        if us == 'w':
            forward, start_rank, last_rank = 8, 1, 7
        else:
            forward, start_rank, last_rank = -8, 6, 0
        for s in range(64):
            p = sq[s]
            if p not in own:
                continue
            kind = p.upper()
            if kind == 'P':
                targets = []
                t = s + forward
                if sq[t] is None:
                    targets.append(t)
                    if s >> 3 == start_rank and sq[t + forward] is None:
                        targets.append(t + forward)
                for t in PAWN_CAPTURES[us][s]:
                    q = sq[t]
                    if q in enemy or t == self.ep:
                        targets.append(t)
                for t in targets:
                    if t >> 3 == last_rank:
                        for promo in 'qrbn':
                            add((s, t, promo))
                    else:
                        add((s, t, None))
            elif kind == 'N' or kind == 'K':
                for t in (KNIGHT_TO if kind == 'N' else KING_TO)[s]:
                    q = sq[t]
                    if q is None or q in enemy:
                        add((s, t, None))
            else:
                ray_sets = ()
                if kind != 'B':
                    ray_sets += ROOK_RAYS[s]
                if kind != 'R':
                    ray_sets += BISHOP_RAYS[s]
                for ray in ray_sets:
                    for t in ray:
                        q = sq[t]
                        if q is None:
                            add((s, t, None))
                        else:
                            if q in enemy:
                                add((s, t, None))
                            break
        # Castling: rights kept only while king and rook are at home.
        for right in (('K', 'Q') if us == 'w' else ('k', 'q')):
            if right not in self.castling:
                continue
            king_from, king_to, _, _, empty, safe = CASTLING[right]
            if any(sq[t] is not None for t in empty):
                continue
            if self._attacked(king_from, them) or any(self._attacked(t, them) for t in safe):
                continue
            add((king_from, king_to, None))
        return moves

    def _leaves_king_safe(self, move):
        """Whether the side to move's king is safe after the move (made and
        taken back on the squares only)."""
        s, t, promo = move
        sq = self.sq
        us = self.turn
        p = sq[s]
        captured = sq[t]
        ep_victim = None
        if p in ('P', 'p') and t == self.ep and captured is None:
            ep_victim = t - 8 if us == 'w' else t + 8
        sq[t] = p
        sq[s] = None
        if ep_victim is not None:
            victim = sq[ep_victim]
            sq[ep_victim] = None
        king = t if p in ('K', 'k') else self.kings[us]
        safe = not self._attacked(king, _other(us))
        sq[s] = p
        sq[t] = captured
        if ep_victim is not None:
            sq[ep_victim] = victim
        return safe

    def _legal_tuples(self):
        """The legal moves as (from, to, promotion) tuples; the caller must
        not change the list. A move is checked, written in SAN, played and
        the game's end tested, each asking for the moves of the same two
        positions, so the lists of the last two positions asked are kept.
        A position is known by its key object in the history (every move
        played makes a new one), which costs no hashing."""
        key = self._keys[-1] if self._keys else None
        if key is not None:
            for known, moves in self._legal:
                if known is key:
                    return moves
        moves = self._generate_legal()
        self._legal = [(key, moves)] + self._legal[:1]
        return moves

    def _generate_legal(self):
        moves = self._pseudo_moves()
        check = self.in_check()
        pinned = self._pinned()
        king_sq = self.kings[self.turn]
        ep = self.ep
        sq = self.sq
        out = []
        for m in moves:
            s, t, _ = m
            if s == king_sq:
                if abs(t - s) == 2 and not check:
                    out.append(m)     # castling, already tested
                elif self._leaves_king_safe(m):
                    out.append(m)
            elif check or s in pinned or (t == ep and sq[s] in ('P', 'p')):
                if self._leaves_king_safe(m):
                    out.append(m)
            else:
                out.append(m)
        return out

    def legal_moves(self):
        """All legal moves in UCI notation."""
        return [_uci(m) for m in self._legal_tuples()]

    def _legal_ep(self):
        """The en-passant square if a legal en-passant capture exists."""
        ep = self.ep
        if ep is None:
            return None
        pawn = 'P' if self.turn == 'w' else 'p'
        for s in PAWN_ATTACKERS[self.turn][ep]:
            if self.sq[s] == pawn and self._leaves_king_safe((s, ep, None)):
                return ep
        return None

    def _parse(self, uci):
        """The legal move tuple for a UCI string; ValueError otherwise."""
        if not isinstance(uci, str) or len(uci) not in (4, 5):
            raise ValueError('malformed move %r' % (uci,))
        s = parse_square(uci[0:2])
        t = parse_square(uci[2:4])
        promo = uci[4] if len(uci) == 5 else None
        if promo is not None and promo not in 'qrbn':
            raise ValueError('malformed move %r' % uci)
        # King takes own rook: the castling on that side.
        p = self.sq[s]
        if p in ('K', 'k') and promo is None and self.sq[t] == ('R' if p == 'K' else 'r'):
            for right, (king_from, king_to, rook_from, _, _, _) in CASTLING.items():
                if king_from == s and rook_from == t and _colour(p) == _colour(right):
                    t = king_to
        m = (s, t, promo)
        if m not in self._legal_tuples():
            raise ValueError('illegal move %s in %s' % (uci, self.fen()))
        return m

    def is_legal(self, uci):
        """Whether uci is a legal move here."""
        try:
            self._parse(uci)
        except ValueError:
            return False
        return True

    # ----- making moves -----------------------------------------------

    def push(self, uci):
        """Play a move; ValueError if it is malformed or illegal."""
        self._make(self._parse(uci))

    def _make(self, move):
        s, t, promo = move
        sq = self.sq
        us = self.turn
        p = sq[s]
        captured = sq[t]
        self._undo.append((move, p, captured, self.castling, self.ep,
                           self.halfmove, self.fullmove))
        kind = p.upper()
        sq[s] = None
        sq[t] = p
        new_ep = None
        if kind == 'P':
            if t == self.ep and captured is None:
                sq[t - 8 if us == 'w' else t + 8] = None
            elif abs(t - s) == 16:
                new_ep = (s + t) // 2
            if promo:
                sq[t] = promo.upper() if us == 'w' else promo
        elif kind == 'K':
            self.kings[us] = t
            if abs(t - s) == 2:
                for right, (king_from, king_to, rook_from, rook_to, _, _) in CASTLING.items():
                    if king_from == s and king_to == t:
                        sq[rook_to] = sq[rook_from]
                        sq[rook_from] = None
        if self.castling:
            lost = RIGHTS_LOST.get(s, '') + RIGHTS_LOST.get(t, '')
            if lost:
                self.castling = ''.join(c for c in self.castling if c not in lost)
        self.halfmove = 0 if (kind == 'P' or captured is not None) else self.halfmove + 1
        if us == 'b':
            self.fullmove += 1
        self.ep = new_ep
        self.turn = _other(us)
        self._keys.append(self._key())

    def pop(self):
        """Take back the last move played on this board; returns it (UCI)."""
        if not self._undo:
            raise ValueError('no move to take back')
        move, p, captured, castling, ep, halfmove, fullmove = self._undo.pop()
        self._keys.pop()
        s, t, _ = move
        sq = self.sq
        us = _other(self.turn)
        sq[s] = p
        sq[t] = captured
        if p in ('P', 'p') and t == ep and captured is None:
            sq[t - 8 if us == 'w' else t + 8] = 'p' if us == 'w' else 'P'
        if p in ('K', 'k'):
            self.kings[us] = s
            if abs(t - s) == 2:
                for right, (king_from, king_to, rook_from, rook_to, _, _) in CASTLING.items():
                    if king_from == s and king_to == t:
                        sq[rook_from] = sq[rook_to]
                        sq[rook_to] = None
        self.turn = us
        self.castling = castling
        self.ep = ep
        self.halfmove = halfmove
        self.fullmove = fullmove
        return _uci(move)

    def _key(self):
        """What makes two positions the same for repetitions."""
        return (tuple(self.sq), self.turn, self.castling, self._legal_ep())

    # ----- notation ---------------------------------------------------

    def san(self, uci):
        """The move in standard algebraic notation ('Nbd7', 'exd8=Q+',
        'O-O', 'Qh4#'); ValueError if illegal."""
        m = self._parse(uci)
        s, t, promo = m
        p = self.sq[s]
        kind = p.upper()
        if kind == 'K' and abs(t - s) == 2:
            text = 'O-O' if t > s else 'O-O-O'
        else:
            capture = self.sq[t] is not None or (kind == 'P' and t == self.ep)
            if kind == 'P':
                text = (FILES[s & 7] + 'x' if capture else '') + square_name(t)
                if promo:
                    text += '=' + promo.upper()
            else:
                rivals = [o for o, ot, _ in self._legal_tuples()
                          if ot == t and o != s and self.sq[o] == p]
                text = kind
                if rivals:
                    if all((o & 7) != (s & 7) for o in rivals):
                        text += FILES[s & 7]
                    elif all((o >> 3) != (s >> 3) for o in rivals):
                        text += str((s >> 3) + 1)
                    else:
                        text += square_name(s)
                text += ('x' if capture else '') + square_name(t)
        self._make(m)
        if self.in_check():
            text += '#' if not self._legal_tuples() else '+'
        self.pop()
        return text

    # ----- the end of the game ----------------------------------------

    def is_insufficient_material(self):
        """No mate is possible by any play: only kings, with one knight at
        most, or bishops all on squares of one colour."""
        knights, bishop_colours = 0, set()
        for s, p in enumerate(self.sq):
            if p is None or p in 'Kk':
                continue
            if p in 'Nn':
                knights += 1
            elif p in 'Bb':
                bishop_colours.add(((s & 7) + (s >> 3)) & 1)
            else:
                return False
        if knights == 0:
            return len(bishop_colours) <= 1
        return knights == 1 and not bishop_colours

    def repetitions(self):
        """How many times the current position has occurred since the last
        capture or pawn move (this time included)."""
        keys = self._keys
        key = keys[-1]
        n = 0
        # Only positions with the same side to move, back to the last
        # irreversible move.
        last = max(len(keys) - 1 - self.halfmove, 0)
        for i in range(len(keys) - 1, last - 1, -2):
            if keys[i] == key:
                n += 1
        return n

    def outcome(self):
        """None while the game goes on, else (result, reason): result '1-0',
        '0-1' or '1/2-1/2', reason 'checkmate', 'stalemate', 'insufficient',
        'fifty' or 'repetition'. Mate on the move that reaches the fifty-move
        limit still wins."""
        if not self._legal_tuples():
            if self.in_check():
                return ('0-1' if self.turn == 'w' else '1-0', 'checkmate')
            return ('1/2-1/2', 'stalemate')
        if self.is_insufficient_material():
            return ('1/2-1/2', 'insufficient')
        if self.halfmove >= 100:
            return ('1/2-1/2', 'fifty')
        if self.repetitions() >= 3:
            return ('1/2-1/2', 'repetition')
        return None

    def moves_played(self):
        """The moves pushed on this board since it was set up (UCI)."""
        return [_uci(u[0]) for u in self._undo]


def _uci(move):
    s, t, promo = move
    return square_name(s) + square_name(t) + (promo or '')


def perft(board, depth):
    """The number of leaves of the legal move tree to the depth."""
    moves = board._legal_tuples()
    if depth <= 1:
        return len(moves) if depth == 1 else 1
    n = 0
    for m in moves:
        board._make(m)
        n += perft(board, depth - 1)
        board.pop()
    return n
