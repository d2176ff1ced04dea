// Check detection for a move that has not been made yet.
#pragma once

#include <array>

#include "position/position.hpp"
#include "types/move.hpp"

namespace tevo {

// Whether a legal plain move (flag QUIET, DOUBLE_PUSH or CAPTURE: no
// castling, en passant or promotion) gives check, directly or by uncovering
// a slider, without making it: equals in_check(make_move(pos, m)). A capture
// leaves its square occupied, so the captured piece opens no line. A king
// never gives direct check, so a king stepping next to the other one, which
// is illegal, is not seen.
bool plain_move_gives_check(const Position& pos, Move m);

// The moves plain_move_gives_check takes.
constexpr bool is_plain_move(Move m) {
  return flags_of(m) == QUIET || flags_of(m) == DOUBLE_PUSH || flags_of(m) == CAPTURE;
}

// What a node learns once about checks on the other king, to test many
// moves cheaply.
struct CheckSquares {
  std::array<Bitboard, 6> by_kind{};  // squares from which a piece of ours of this kind attacks their king
  Bitboard blockers = 0;              // sole pieces between their king and one of our sliders
};

CheckSquares check_squares(const Position& pos);

// plain_move_gives_check(pos, m), with the node's check squares: a direct
// check is one bit test (the vacated square cannot open a line from the
// destination to their king, or the moving slider would be giving check
// already); only a move of a blocker can uncover one, and that rare case
// takes the full test.
inline bool plain_move_gives_check(const Position& pos, Move m, const CheckSquares& checks) {
  const Square from = from_sq(m);
  if (checks.by_kind[kind_of(pos.board[from])] & bit(to_sq(m))) return true;
  return (checks.blockers & bit(from)) && plain_move_gives_check(pos, m);
}

}  // namespace tevo
