#include "moves/gives_check.hpp"

#include "moves/pins.hpp"

namespace tevo {

namespace {

// Two squares share a file or a rank: a rook could see from one to the other.
bool on_straight_line(Square a, Square b) { return file_of(a) == file_of(b) || rank_of(a) == rank_of(b); }

// Two squares share a diagonal: a bishop could see from one to the other.
bool on_diagonal(Square a, Square b) {
  return rank_of(a) - file_of(a) == rank_of(b) - file_of(b) || rank_of(a) + file_of(a) == rank_of(b) + file_of(b);
}

}  // namespace

bool plain_move_gives_check(const Position& pos, Move m) {
  const Colour us = pos.side_to_move;
  const Square king = king_square(pos, us ^ 1);
  const Square from = from_sq(m), to = to_sq(m);
  const Bitboard occupied = (pos.occupied() ^ bit(from)) | bit(to);
  const Bitboard target = bit(king);
  // The line tests only skip lookups that cannot reach the king.
  switch (kind_of(pos.board[from])) {
    case PAWN:
      if (pawn_attacks(us, to) & target) return true;
      break;
    case KNIGHT:
      if (knight_attacks(to) & target) return true;
      break;
    case BISHOP:
      if (on_diagonal(to, king) && (bishop_attacks(to, occupied) & target)) return true;
      break;
    case ROOK:
      if (on_straight_line(to, king) && (rook_attacks(to, occupied) & target)) return true;
      break;
    case QUEEN:
      if ((on_diagonal(to, king) && (bishop_attacks(to, occupied) & target)) ||
          (on_straight_line(to, king) && (rook_attacks(to, occupied) & target)))
        return true;
      break;
    default:
      break;
  }
  // A slider behind the vacated square: only along a line through the king.
  const Bitboard ours = pos.colours[us] & ~bit(from);
  if (on_diagonal(from, king) && (bishop_attacks(king, occupied) & ours & (pos.pieces[BISHOP] | pos.pieces[QUEEN])))
    return true;
  return on_straight_line(from, king) && (rook_attacks(king, occupied) & ours & (pos.pieces[ROOK] | pos.pieces[QUEEN]));
}

CheckSquares check_squares(const Position& pos) {
  const Colour us = pos.side_to_move;
  CheckSquares checks;
  const Square king = king_square(pos, us ^ 1);
  if (king == NO_SQUARE) return checks;
  const Bitboard occupied = pos.occupied();
  checks.by_kind[PAWN] = pawn_attacks(us ^ 1, king);
  checks.by_kind[KNIGHT] = knight_attacks(king);
  checks.by_kind[BISHOP] = bishop_attacks(king, occupied);
  checks.by_kind[ROOK] = rook_attacks(king, occupied);
  checks.by_kind[QUEEN] = checks.by_kind[BISHOP] | checks.by_kind[ROOK];
  Bitboard snipers = ((rook_attacks(king, 0) & (pos.pieces[ROOK] | pos.pieces[QUEEN])) |
                      (bishop_attacks(king, 0) & (pos.pieces[BISHOP] | pos.pieces[QUEEN]))) &
                     pos.colours[us];
  while (snipers) {
    const Bitboard between = squares_between(king, pop_lsb(snipers)) & occupied;
    if (between && !(between & (between - 1))) checks.blockers |= between;
  }
  return checks;
}

}  // namespace tevo
