// What bounds a search ("go" limits) and the time budget drawn from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "types/move.hpp"

namespace tevo {

// The limits of one "go", all for the side to move.
struct SearchLimits {
  std::optional<uint64_t> nodes;      // node limit
  std::optional<uint64_t> movetime;   // fixed time per move, ms
  std::optional<uint64_t> time;       // the side to move's clock, ms
  std::optional<uint64_t> movestogo;  // moves to the next time control (20 when absent)
  std::vector<Move> searchmoves;      // root move restriction, empty = all
  std::optional<uint32_t> depth;      // deepest iteration
  uint64_t inc = 0;                   // increment per move, ms
  bool infinite = false;              // no time limits at all
};

// The time budget of one search, in ms since the search's start.
struct TimeLimits {
  std::optional<uint64_t> soft_limit;  // clock-based only: tested between iterations
  std::optional<uint64_t> hard_limit;  // tested inside the tree every 1024 nodes
};

// Percent of the soft limit by how many iterations in a row kept the best
// move (index capped at 6).
constexpr std::array<uint64_t, 7> STABILITY_FACTORS = {200, 150, 120, 100, 90, 80, 70};

// Moves to go assumed when "go" gives none.
constexpr uint64_t DEFAULT_MOVES_TO_GO = 20;

// Soft and hard limits from the "go" limits and the Move Overhead option.
TimeLimits compute_time_limits(const SearchLimits& limits, uint64_t move_overhead);

}  // namespace tevo
