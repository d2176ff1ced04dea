// Pinned pieces, and the legality test they make cheap: most moves of a
// side not in check cannot leave its king attacked, and need no attack test.
#pragma once

#include "position/position.hpp"
#include "types/move.hpp"

namespace tevo {

// The squares strictly between a and b when they share a rank, file or
// diagonal, else nothing.
Bitboard squares_between(Square a, Square b);

// Pieces of colour c that are the only piece between c's king and an enemy
// rook, bishop or queen on that line.
Bitboard pinned_pieces(const Position& pos, Colour c);

// The same answer as opponent_in_check(child) for a move m made in pos
// (child = make_move(pos, m)), given whether pos was in check and the side
// to move's pinned pieces: a move that is not a king move, not en passant,
// not out of check and not by a pinned piece can only cover lines to its own
// king, never open one, so it is legal without a test.
inline bool leaves_king_attacked(const Position& pos, Move m, const Position& child, bool checked, Bitboard pinned) {
  const Square from = from_sq(m);
  if (!checked && flags_of(m) != EN_PASSANT && kind_of(pos.board[from]) != KING && !(pinned & bit(from)))
    return false;
  return opponent_in_check(child);
}

}  // namespace tevo
