// Perft: leaf counts of the legal move tree, to check the move generator and
// make_move and to time them.
#pragma once

#include <cstdint>

#include "position/position.hpp"

namespace tevo {

// Leaves at the given depth, no output.
uint64_t perft(const Position& pos, uint32_t depth);

// The reference count by the plain definition: make every pseudo-legal
// move, drop the illegal ones, recurse. perft must agree with it.
uint64_t perft_reference(const Position& pos, uint32_t depth);

// Prints "move: count" for each legal root move in generation order, an
// empty line and "Nodes searched: N"; returns N. Depth 0 counts as 1.
uint64_t perft_divide(const Position& pos, uint32_t depth);

}  // namespace tevo
