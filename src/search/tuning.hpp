// The search's margins, depth limits, reductions and bonuses, in one place.
// Scores are centipawns, depths plies. Every bench node count depends on
// these numbers: a change here is a change of the engine's play.
//
// Named elsewhere, beside the code they shape: the aspiration window
// (ASPIRATION_DELTA, ASPIRATION_FULL in iterative.hpp), the ordering score
// bands and HISTORY_LIMIT (ordering.hpp), the evaluation and correction
// limits (CORRECTED_LIMIT, CORRECTION_LIMIT in correction.hpp), the piece
// values of the exchange evaluation (SEE_VALUES in see.hpp). Values a hidden
// UCI option sets (probcutmargin, histbonus, histprune, cutnodereduce,
// badcapturereduce, ...) live in settings.hpp.
#pragma once

#include <cstdint>

namespace tevo {

// Iterative deepening: iterations up to this depth search the full window.
constexpr int32_t ASPIRATION_FULL_WINDOW_DEPTH = 4;

// Internal iterative reduction: nodes at least this deep without a table move.
constexpr int32_t IIR_MIN_DEPTH = 4;

// Reverse futility pruning: eval - RFP_MARGIN x (depth - improving) >= beta.
constexpr int32_t RFP_MAX_DEPTH = 6;
constexpr int32_t RFP_MARGIN = 86;

// Null-move pruning: R = NULL_MOVE_BASE_REDUCTION + depth / NULL_MOVE_DEPTH_DIVISOR
// + min(NULL_MOVE_MAX_EVAL_REDUCTION, (eval - beta) / NULL_MOVE_EVAL_DIVISOR).
constexpr int32_t NULL_MOVE_MIN_DEPTH = 2;
constexpr int32_t NULL_MOVE_BASE_REDUCTION = 4;
constexpr int32_t NULL_MOVE_DEPTH_DIVISOR = 4;
constexpr int32_t NULL_MOVE_EVAL_DIVISOR = 194;
constexpr int32_t NULL_MOVE_MAX_EVAL_REDUCTION = 2;

// ProbCut: captures are tried against beta + probcutmargin (less this when
// improving), verified PROBCUT_REDUCTION plies shallower; the result counts
// as a search PROBCUT_DEPTH_CREDIT plies shallower than the node.
constexpr int32_t PROBCUT_MIN_DEPTH = 5;
constexpr int32_t PROBCUT_IMPROVING_DISCOUNT = 50;
constexpr int32_t PROBCUT_REDUCTION = 4;
constexpr int32_t PROBCUT_DEPTH_CREDIT = 3;

// Late-move pruning: at most (LMP_DEPTH_FACTOR x depth^2 + LMP_BASE) / divisor
// moves, the divisor LMP_DIVISOR_IMPROVING when improving, else LMP_DIVISOR.
constexpr int32_t LMP_DEPTH_FACTOR = 20;
constexpr int32_t LMP_BASE = 32;
constexpr int32_t LMP_DIVISOR_IMPROVING = 10;
constexpr int32_t LMP_DIVISOR = 20;

// Futility pruning: eval + FUTILITY_BASE + FUTILITY_PER_DEPTH x depth <= alpha.
constexpr int32_t FUTILITY_BASE = 99;
constexpr int32_t FUTILITY_PER_DEPTH = 78;

// Late-move, futility and history pruning of quiet moves: depth at most this.
constexpr int32_t QUIET_PRUNING_MAX_DEPTH = 4;

// SEE pruning: a quiet move losing more than SEE_QUIET_MARGIN x depth^2, a
// losing capture more than SEE_CAPTURE_MARGIN x depth, up to these depths.
constexpr int32_t SEE_QUIET_MAX_DEPTH = 8;
constexpr int32_t SEE_QUIET_MARGIN = 25;
constexpr int32_t SEE_CAPTURE_MAX_DEPTH = 6;
constexpr int32_t SEE_CAPTURE_MARGIN = 101;

// Singular extension: the table move is tested at nodes at least
// SINGULAR_MIN_DEPTH deep whose table entry is at most SINGULAR_DEPTH_SLACK
// plies shallower, against the table score less SINGULAR_MARGIN_EIGHTHS x
// depth / 8. Failing low by DOUBLE_EXTENSION_MARGIN more extends by two
// plies, at most MAX_DOUBLE_EXTENSIONS times along one line.
constexpr int32_t SINGULAR_MIN_DEPTH = 8;
constexpr int32_t SINGULAR_DEPTH_SLACK = 3;
constexpr int32_t SINGULAR_MARGIN_EIGHTHS = 18;
constexpr int32_t DOUBLE_EXTENSION_MARGIN = 20;
constexpr uint8_t MAX_DOUBLE_EXTENSIONS = 6;

// Late-move reductions: reductions[depth][move number] = ln(depth) x ln(move
// number) / REDUCTION_DIVISOR + REDUCTION_OFFSET (truncated), less a ply per
// LMR_HISTORY_DIVISOR of history. Reductions of any kind (late quiet moves,
// bad captures, check evasions) start at REDUCTION_MIN_DEPTH; late quiet
// check evasions from move number EVASION_REDUCTION_MIN_MOVE on.
constexpr double REDUCTION_DIVISOR = 2.35;
constexpr double REDUCTION_OFFSET = 0.72;
constexpr int32_t LMR_HISTORY_DIVISOR = 7971;
constexpr int32_t REDUCTION_MIN_DEPTH = 3;
constexpr int32_t EVASION_REDUCTION_MIN_MOVE = 3;

// endgamecare: fewer knights, bishops, rooks and queens than this on the board.
constexpr int ENDGAME_CARE_PIECES = 3;

// Quiescence delta pruning: eval + DELTA_MARGIN + value of the victim <= alpha.
constexpr int32_t DELTA_MARGIN = 205;

// History bonus of a cutoff at depth d: min(d x histbonus, HISTORY_BONUS_MAX),
// or min(d^2, HISTORY_BONUS_SQUARED_MAX) with histbonus 0 and always for the
// capture history.
constexpr int32_t HISTORY_BONUS_MAX = 1600;
constexpr int32_t HISTORY_BONUS_SQUARED_MAX = 1200;

// Capture ordering with capturehistory: CAPTURE_VICTIM_SCALE x value of the
// victim + capture history / CAPTURE_HISTORY_DIVISOR.
constexpr int32_t CAPTURE_VICTIM_SCALE = 8;
constexpr int32_t CAPTURE_HISTORY_DIVISOR = 8;

// Correction history: entries in 1/CORRECTION_GRAIN centipawn; an update
// moves them toward the error (clamped to +-CORRECTION_MAX_ERROR) with weight
// min(depth + 1, CORRECTION_MAX_WEIGHT) out of CORRECTION_GRAIN; the pawn
// entry counts PAWN_CORRECTION_WEIGHT times, the others once.
constexpr int32_t CORRECTION_GRAIN = 256;
constexpr int32_t CORRECTION_MAX_ERROR = 1000;
constexpr int32_t CORRECTION_MAX_WEIGHT = 16;
constexpr int32_t PAWN_CORRECTION_WEIGHT = 2;

}  // namespace tevo
