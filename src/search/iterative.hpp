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

// The root window of one aspiration attempt; alpha and beta are kept
// unclamped, the search receives them clamped to +-SCORE_INFINITE.
struct AspirationWindow {
  int32_t alpha = -SCORE_INFINITE;
  int32_t beta = SCORE_INFINITE;
  int32_t delta = ASPIRATION_DELTA;
};

// The first window of a line: full up to depth 4 or without a centre, else
// the centre +- ASPIRATION_DELTA.
AspirationWindow first_window(std::optional<int32_t> centre, int32_t depth);

// After a search of the window returned score: true when the score lies
// inside it; otherwise widens the window for the next attempt and returns false.
bool aspiration_step(AspirationWindow& window, int32_t score);

// The deepest iteration for a depth limit: clamped to 1..MAX_DEPTH, MAX_DEPTH without one.
int32_t max_iteration_depth(std::optional<uint32_t> depth_limit);

// A mate found within fewer moves than the depth searched ends the search.
bool mate_found_within(int32_t score, int32_t depth);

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
