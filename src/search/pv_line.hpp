// One principal variation found at the root: its moves and score.
#pragma once

#include <cstdint>
#include <vector>

#include "types/move.hpp"

namespace tevo {

struct PvLine {
  std::vector<Move> pv;     // at most MAX_PLY moves, the first is best_move
  int32_t score = 0;
  Move best_move = NO_MOVE;
};

}  // namespace tevo
