// Static exchange evaluation: the material balance of a move once both sides
// have recaptured on its to-square with their cheapest attackers.
#pragma once

#include <array>
#include <cstdint>

#include "position/position.hpp"
#include "types/move.hpp"

namespace tevo {

// Piece values of the exchange, by kind: pawn, knight, bishop, rook, queen, king.
constexpr std::array<int32_t, 6> SEE_VALUES = {100, 320, 330, 500, 950, 20000};

// Material outcome of the move for the side making it (0 = even). Sees x-ray
// attackers behind the square; ignores pins, checks and promotions; en passant
// scores 0.
int32_t see(const Position& pos, Move move);

}  // namespace tevo
