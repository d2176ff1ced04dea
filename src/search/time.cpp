/*
 * Decides when a search must end. The hard tests set `stopped` on the searcher, and nothing here
 * clears it again. The soft test leaves the searcher unchanged: it scales the soft limit by a
 * percentage from the latest iteration's results and compares that with the elapsed time.
 */
#include "search/time.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "search/limits.hpp"

namespace tevo {

uint64_t elapsed_ms(const Searcher& s) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.start_time);
  const int64_t count = ns.count();
  return count > 0 ? static_cast<uint64_t>(count) / 1'000'000 : 0;
}

// The clock is read only when a hard limit is set and the stop flag is not raised.
void check_limits(Searcher& s) {
  if (s.stop_flag && s.stop_flag->load(std::memory_order_relaxed))
    s.stopped = true;
  else if (s.hard_limit && elapsed_ms(s) >= *s.hard_limit)
    s.stopped = true;
  else if (s.node_limit && s.nodes >= *s.node_limit)
    s.stopped = true;
}

uint64_t soft_time_factor(const Searcher& s, uint64_t stability, int32_t previous_score, int32_t score, int32_t depth,
                          uint64_t lines, uint64_t nodes_at_iteration_start, Move best_move) {
  uint64_t factor = STABILITY_FACTORS[std::min<uint64_t>(stability, 6)];
  if (s.options.timemore && depth >= 5 && lines == 1) {
    const int64_t drop = std::clamp<int64_t>(static_cast<int64_t>(previous_score) - score, 0, 50);
    // A drop of 25 centipawns gives 150%, 50 or more doubles the time, and a rising score counts
    // as 0.
    factor = factor * static_cast<uint64_t>(100 + 2 * drop) / 100;
    const uint64_t iteration_nodes = std::max<uint64_t>(1, s.nodes - nodes_at_iteration_start);
    uint64_t best_move_nodes = 0;
    for (const RootNodeCount& c : s.root_node_counts)
      if (c.move == best_move) {
        best_move_nodes = c.nodes;
        break;
      }
    const uint64_t share = std::min<uint64_t>(100, best_move_nodes * 100 / iteration_nodes);
    // A share of 80 scales the factor to 70%; a best move missing from the counts has share 0,
    // giving 150%.
    factor = (150 - share) * factor / 100;
  }
  return factor;
}

bool soft_stop_due(const Searcher& s, uint64_t stability, int32_t previous_score, int32_t score, int32_t depth,
                   uint64_t lines, uint64_t nodes_at_iteration_start, Move best_move) {
  if (!s.soft_limit) return false;
  const uint64_t factor =
      soft_time_factor(s, stability, previous_score, score, depth, lines, nodes_at_iteration_start, best_move);
  // A soft limit so large that the product overflows can never be reached.
  const uint64_t scale = factor * 65;
  if (scale != 0 && *s.soft_limit > UINT64_MAX / scale) return false;
  // With factor 100 and a soft limit of 1000 ms, scale is 6500 and the search ends from 650 ms.
  return elapsed_ms(s) * 100 >= *s.soft_limit * scale / 100;
}

}  // namespace tevo
