// The hand-crafted evaluation: feature counts from white's point of view,
// weighted, blended by game phase, scaled in drawish endgames.
#pragma once

#include <array>
#include <cstdint>

#include "eval/hce_params.hpp"
#include "position/position.hpp"

namespace tevo {

// Counts per row, white's minus black's (tempo and rook behind passer are
// counted directly), and the game phase 0..24.
struct FeatureCounts {
  std::array<int32_t, EVAL_ROWS> counts{};
  int32_t phase = 0;
};

// min(24, knights + bishops + 2 x rooks + 4 x queens of both colours).
int32_t game_phase(const Position& pos);

// Every feature of the position. The quick form leaves the attack-map,
// mobility, restricted and king-attacker rows at 0.
FeatureCounts count_features(const Position& pos, bool quick);

// Scale factor out of 128 for drawish endgames, given which side is ahead.
int32_t endgame_scale(const Position& pos, Colour strong);

// The score for the side to move, in [-20000, 20000].
int32_t evaluate_hand_crafted(const Position& pos, const EvalParameters& params, bool quick);

// Phase-blended material plus piece-square score of the normal parameters,
// from white's point of view (no other term, no endgame scaling).
int32_t material_square_score(const Position& pos);

}  // namespace tevo
