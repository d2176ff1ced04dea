// Counting the legal moves of a position without making them: the last ply
// of perft, where only the number of moves matters.
#pragma once

#include <cstdint>

#include "position/position.hpp"

namespace tevo {

// The number of legal moves, equal to legal_moves(pos).count. Uses checkers
// and pins; en passant, the one move that can uncover an attack along a rank
// through two pieces, is still made and tested.
uint64_t count_legal_moves(const Position& pos);

}  // namespace tevo
