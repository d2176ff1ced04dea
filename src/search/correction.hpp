// The static evaluation as the search uses it: the raw score, fifty-move
// scaling, a correction learned from the difference between searched scores
// and static evaluations of similar positions, and a refinement by a stored
// search score.
#pragma once

#include <cstdint>
#include <optional>

#include "position/position.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"

namespace tevo {

// Corrected evaluations stay within +-CORRECTED_LIMIT; table entries within
// +-CORRECTION_LIMIT (1/256 centipawn).
constexpr int32_t CORRECTED_LIMIT = 29999;
constexpr int32_t CORRECTION_LIMIT = 16384;

// A hash of where one colour's knights, bishops, rooks, queens and king stand.
uint64_t piece_set_hash(const Position& pos, Colour c);

// The uncorrected evaluation of a node not in check: the table's stored
// evaluation on a hit, else the network's output for this ply's accumulator,
// else the hand-crafted evaluation.
int32_t raw_evaluation(const Searcher& s, const Position& pos, int ply, const std::optional<TtHit>& hit);

// Hints the processor to fetch the pawn and piece correction entries of a
// position about to be searched; no other effect.
void prefetch_correction(const Searcher& s, const Position& pos);

// The value plus the learned correction, clamped to +-29999 (unchanged when
// correction is off).
int32_t apply_correction(const Searcher& s, const Position& pos, int32_t value, int ply);

// Moves every correction entry this position reads toward best - scaled.
void update_correction(Searcher& s, const Position& pos, int32_t scaled, int32_t best, int32_t depth, int ply);

struct NodeEval {
  int32_t raw;     // stored in the table
  int32_t scaled;  // after fifty-move scaling, the base of correction updates
  int32_t eval;    // the node's static evaluation
};

// The full pipeline for a principal variation search node not in check; hit
// is the table entry with its score already converted to this ply.
NodeEval static_eval_for_node(const Searcher& s, const Position& pos, int ply, const std::optional<TtHit>& hit);

}  // namespace tevo
