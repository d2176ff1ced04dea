// Check detection for a move that has not been made yet.
#pragma once

#include "position/position.hpp"
#include "types/move.hpp"

namespace tevo {

// Whether a legal quiet move (flag QUIET or DOUBLE_PUSH, not castling) gives
// check, directly or by uncovering a slider, without making it: equals
// in_check(make_move(pos, m)). A king never gives direct check, so a king
// stepping next to the other one, which is illegal, is not seen.
bool quiet_move_gives_check(const Position& pos, Move m);

}  // namespace tevo
