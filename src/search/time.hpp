// The search's clock and the tests of its limits: inside the tree every 1024
// nodes, and between iterations against the soft time limit.
#pragma once

#include <cstdint>

#include "search/searcher.hpp"

namespace tevo {

// Nodes between two looks at the stop flag, the clock and the node limit.
constexpr uint64_t POLL_INTERVAL = 1024;

// Whole milliseconds since the searcher was set up.
uint64_t elapsed_ms(const Searcher& s);

// The slow half of poll_limits: the stop flag, the hard time limit, the node limit.
void check_limits(Searcher& s);

// At a node's entry, before it is counted: looks at the limits when the node
// count is a multiple of 1024 and sets `stopped` when one is reached.
inline void poll_limits(Searcher& s) {
  if (s.nodes % POLL_INTERVAL == 0) check_limits(s);
}

// Percent of the soft limit the iteration loop may use: by the stability of
// the best move, and with `timemore` by the score drop and the share of the
// iteration's nodes spent on the best move.
uint64_t soft_time_factor(const Searcher& s, uint64_t stability, int32_t previous_score, int32_t score, int32_t depth,
                          uint64_t lines, uint64_t nodes_at_iteration_start, Move best_move);

// After a completed iteration: whether the soft time limit, stretched by how
// unstable the best move is, has run out. False without a soft limit.
bool soft_stop_due(const Searcher& s, uint64_t stability, int32_t previous_score, int32_t score, int32_t depth,
                   uint64_t lines, uint64_t nodes_at_iteration_start, Move best_move);

}  // namespace tevo
