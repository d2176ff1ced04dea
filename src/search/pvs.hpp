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

// The position repeats an earlier one in a way that counts as a draw: once
// inside the search, or twice when the earlier occurrences lie at or before
// the root.
bool is_repetition(const Searcher& s, const Position& pos);

// Neither side can mate: no pawns, rooks or queens and at most one minor piece.
bool insufficient_material(const Position& pos);

// Whether a quiet move (flag 0 or 1) gives check, without making it.
bool quiet_move_gives_check(const Position& pos, Move m);

}  // namespace tevo
