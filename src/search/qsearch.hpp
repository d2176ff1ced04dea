// The quiescence search: captures (and every evasion when in check) at the
// leaves of the principal variation search, with stand pat, delta and
// exchange pruning.
#pragma once

#include <cstdint>

#include "position/position.hpp"
#include "search/searcher.hpp"
#include "search/tuning.hpp"

namespace tevo {

// The deepest ply a node searches from: there the static evaluation is returned.
constexpr int PLY_LIMIT = 120;

// Sentinel ordering score of quiet moves generated only for their checks at
// the first quiescence ply: below every capture and queen promotion, above
// the moves never searched here (INT32_MIN). The delta margin is DELTA_MARGIN
// of tuning.hpp.
constexpr int32_t QUIET_CHECK_SCORE = -1'000'000;

// Fail-soft score of pos within (alpha, beta); first is true when called from
// the principal variation search.
int32_t qsearch(Searcher& s, const Position& pos, int32_t alpha, int32_t beta, int ply, bool first);

// The position scored from scratch at the ply limit: evaluation and
// fifty-move scaling, no correction.
int32_t ply_limit_eval(const Searcher& s, const Position& pos);

}  // namespace tevo
