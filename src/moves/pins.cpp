#include "moves/pins.hpp"

#include "attacks/attacks.hpp"

namespace tevo {

Bitboard squares_between(Square a, Square b) {
  if (a == b) return 0;
  // Two sliders that see each other with nothing else on the board share
  // exactly the squares between them (other rays cross at most at a or b,
  // which neither attack set holds).
  if (rook_attacks(a, 0) & bit(b)) return rook_attacks(a, bit(b)) & rook_attacks(b, bit(a));
  if (bishop_attacks(a, 0) & bit(b)) return bishop_attacks(a, bit(b)) & bishop_attacks(b, bit(a));
  return 0;
}

Bitboard pinned_pieces(const Position& pos, Colour c) {
  const Square king = king_square(pos, c);
  if (king == NO_SQUARE) return 0;
  const Bitboard theirs = pos.colours[c ^ 1];
  Bitboard snipers = ((rook_attacks(king, 0) & (pos.pieces[ROOK] | pos.pieces[QUEEN])) |
                      (bishop_attacks(king, 0) & (pos.pieces[BISHOP] | pos.pieces[QUEEN]))) &
                     theirs;
  const Bitboard occupied = pos.occupied();
  Bitboard pinned = 0;
  while (snipers) {
    const Bitboard between = squares_between(king, pop_lsb(snipers)) & occupied;
    if (between && !(between & (between - 1))) pinned |= between & pos.colours[c];
  }
  return pinned;
}

}  // namespace tevo
