// Which recorded positions a trainer learns from. A position whose best move
// wins material or that is in check is not quiet: its search score says more
// about the next few moves than about the position, so by default they are
// left out, as are scores so large they only say "won".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/game_record.hpp"

namespace tevo {

struct PositionFilter {
  bool skip_in_check = true;     // the side to move is in check
  bool skip_noisy_best = true;   // the recorded move is a capture or a promotion
  uint32_t skip_first = 0;       // the first N recorded plies of each game
  int32_t max_score = 10000;     // |score| beyond this
};

// Whether ply `ply` of the game is kept.
bool keep_position(const GameRecord& game, size_t ply, const PositionFilter& filter);

// Reads the filter options (--keep-check, --keep-noisy, --skip-first N,
// --max-score N) out of args, leaving the other arguments; false with a
// one-line error.
bool parse_filter_options(std::vector<std::string>& args, PositionFilter& filter, std::string& error);

// The filter options with their defaults, for usage texts.
std::string filter_usage();

}  // namespace tevo
