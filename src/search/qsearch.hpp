// The quiescence search: captures (and every evasion when in check) at the
// leaves of the principal variation search, with stand pat, delta and
// exchange pruning.
#pragma once

#include <cstdint>

#include "position/position.hpp"
#include "search/searcher.hpp"

namespace tevo {

// The deepest ply a node searches from: there the static evaluation is returned.
constexpr int PLY_LIMIT = 120;

// Quiet moves generated only for their checks at the first quiescence ply.
constexpr int32_t QUIET_CHECK_SCORE = -1'000'000;
// Added to the stand-pat score and the captured piece's value before a capture is dropped.
constexpr int32_t DELTA_MARGIN = 205;

// Fail-soft score of pos within (alpha, beta); first is true when called from
// the principal variation search.
int32_t qsearch(Searcher& s, const Position& pos, int32_t alpha, int32_t beta, int ply, bool first);

// The position scored from scratch at the ply limit: evaluation and
// fifty-move scaling, no correction.
int32_t ply_limit_eval(const Searcher& s, const Position& pos);

}  // namespace tevo
