// The principal variation search: fail-soft negamax with a transposition
// table, pruning, extensions and late-move reductions.
#pragma once

#include <cstdint>

#include "position/position.hpp"
#include "search/searcher.hpp"

namespace tevo {

// Score of pos searched to depth within (alpha, beta). in_check tells whether
// the side to move is in check; cut_node marks an expected fail-high node.
int32_t pvs(Searcher& s, const Position& pos, int32_t alpha, int32_t beta, int32_t depth, int ply, bool after_null,
            bool in_check, bool cut_node);

}  // namespace tevo
