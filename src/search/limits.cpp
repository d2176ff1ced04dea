/*
 * Turns the limits of a search request into a soft and a hard time budget. Infinite takes
 * precedence over a fixed move time, and that over the clock; with none of them there is no time
 * limit. Subtractions stop at 0 and sums saturate, so extreme inputs cannot wrap around.
 */
#include "search/limits.hpp"

#include <algorithm>
#include <limits>

namespace tevo {

namespace {

constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();

// a - b, stopping at 0.
constexpr uint64_t sub_floor(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// a * 3 / 4 without the intermediate product overflowing.
constexpr uint64_t three_quarters(uint64_t a) { return a / 4 * 3 + a % 4 * 3 / 4; }

// a + b, saturating at the largest value.
constexpr uint64_t add_sat(uint64_t a, uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }

// a * 3, saturating at the largest value.
constexpr uint64_t triple_sat(uint64_t a) { return a > U64_MAX / 3 ? U64_MAX : a * 3; }

}  // namespace

TimeLimits compute_time_limits(const SearchLimits& limits, uint64_t move_overhead) {
  if (limits.infinite) return {};
  if (limits.movetime) {
    // A fixed move time sets only the hard limit, at least 1.
    return {std::nullopt, std::max<uint64_t>(1, sub_floor(*limits.movetime, move_overhead))};
  }
  if (limits.time) {
    const uint64_t remaining = std::max<uint64_t>(1, sub_floor(*limits.time, move_overhead));
    const uint64_t mtg = limits.movestogo.value_or(DEFAULT_MOVES_TO_GO);
    // With 60000 left, overhead 100, 30 moves to go and increment 1000, the share is 1996 + 750 =
    // 2746. That is the soft limit, and three times it, 8238, the hard one.
    const uint64_t divisor = mtg == 0 ? 1 : std::min<uint64_t>(mtg, 50);
    const uint64_t share = add_sat(remaining / divisor, three_quarters(limits.inc));
    const uint64_t soft = std::max<uint64_t>(1, std::min(remaining / 2, share));
    const uint64_t hard = std::max<uint64_t>(1, std::min(three_quarters(remaining), triple_sat(soft)));
    return {soft, hard};
  }
  return {};
}

}  // namespace tevo
