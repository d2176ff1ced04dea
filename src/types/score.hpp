// Scores are signed 32-bit centipawns from the side to move's point of view.
#pragma once

#include <cstdint>

namespace tevo {

constexpr int32_t SCORE_INFINITE = 32000;  // bounds every window
constexpr int32_t MATE_SCORE = 31000;      // mating at ply p scores MATE_SCORE - p
constexpr int32_t MATE_THRESHOLD = 30000;  // |score| >= this is a mate score
constexpr int32_t NO_EVAL = -32000;        // static evaluation of a node in check
constexpr int32_t EVAL_LIMIT = 20000;      // evaluations are clamped to +-EVAL_LIMIT

constexpr int MAX_PLY = 122;    // per-ply arrays hold plies 0..121
constexpr int MAX_DEPTH = 110;  // deepest iteration

}  // namespace tevo
