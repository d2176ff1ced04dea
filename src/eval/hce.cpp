#include "eval/hce.hpp"

namespace tevo {

int32_t game_phase(const Position&) { return 0; }
FeatureCounts count_features(const Position&, bool) { return {}; }
int32_t endgame_scale(const Position&, Colour) { return 128; }
int32_t evaluate_hand_crafted(const Position&, const EvalParameters&, bool) { return 0; }
int32_t material_square_score(const Position&) { return 0; }

}  // namespace tevo
