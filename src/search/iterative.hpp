// Iterative deepening: depth 1, 2, 3, ... at the root, each inside an
// aspiration window around the previous score, for one or more principal
// variations.
#pragma once

#include <cstdint>
#include <optional>

#include "position/position.hpp"
#include "search/pv_line.hpp"
#include "search/searcher.hpp"

namespace tevo {

// First half-width of the aspiration window; it doubles after every fail and
// the window opens fully once it reaches ASPIRATION_FULL.
constexpr int32_t ASPIRATION_DELTA = 17;
constexpr int32_t ASPIRATION_FULL = 801;

struct SearchResult {
  uint64_t nodes = 0;
  int32_t score = 0;
  int32_t depth = 0;
  Move best_move = NO_MOVE;  // NO_MOVE when the root has no legal move
};

// Searches the root until a limit is reached; returns the last completed
// iteration's best move, score and depth.
SearchResult iterative_deepening(Searcher& s, const Position& root, std::optional<uint32_t> depth_limit);

}  // namespace tevo
