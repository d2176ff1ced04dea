// When a self-play game ends: the rules of chess, built from the same draw
// tests the search uses, and the adjudication that stops games whose result
// is no longer in doubt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "position/position.hpp"

namespace tevo {

enum class GameEnd {
  NONE,
  CHECKMATE,
  STALEMATE,
  REPETITION,
  FIFTY_MOVES,
  INSUFFICIENT_MATERIAL,
  PLY_CAP,
  WIN_ADJUDICATED,
  DRAW_ADJUDICATED,
};
constexpr int GAME_END_KINDS = 9;

const char* game_end_name(GameEnd end);

struct AdjudicationSettings {
  int32_t win_score = 2000;  // |score| at or above this (or a mate score) ...
  int32_t win_plies = 4;     // ... for the same side this many plies in a row wins
  int32_t draw_score = 10;   // |score| at or below this ...
  int32_t draw_plies = 10;   // ... this many plies in a row ...
  int32_t draw_after = 80;   // ... once this many plies are played is a draw
  int32_t max_plies = 400;   // a game this long is a draw
};

// The scores seen so far, as runs of plies.
struct AdjudicationState {
  int32_t white_winning = 0;  // plies in a row with white's score >= win_score
  int32_t black_winning = 0;
  int32_t drawish = 0;        // plies in a row with |score| <= draw_score
};

struct GameOutcome {
  GameEnd end = GameEnd::NONE;
  uint8_t result = 1;  // 0 black won, 1 draw, 2 white won (when end != NONE)
};

// What the rules say of a position reached in a game: checkmate (which wins
// even on the hundredth half-move), stalemate, the fifty-move rule, threefold
// repetition, insufficient material. key_history holds the keys of the
// game's earlier positions, oldest first.
GameOutcome rules_outcome(const Position& pos, const std::vector<uint64_t>& key_history);

// Records one more search score (white's view) and says whether the game is
// decided by adjudication after plies_played plies, or ends at the ply cap.
GameOutcome adjudicate(AdjudicationState& state, int32_t white_score, int32_t plies_played,
                       const AdjudicationSettings& settings);

}  // namespace tevo
