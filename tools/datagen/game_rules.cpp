/*
 * Decides after each ply whether a game is over and with which result. play_game asks the rules
 * first and adjudicates only when they leave the game open. The rules need just the position and
 * the earlier keys, while adjudication carries its run counters between calls in a state that must
 * start fresh for each game.
 */
#include "datagen/game_rules.hpp"

#include <cstdlib>

#include "moves/movegen.hpp"
#include "position/draw.hpp"
#include "types/score.hpp"

namespace tevo {

const char* game_end_name(GameEnd end) {
  switch (end) {
    case GameEnd::NONE: return "none";
    case GameEnd::CHECKMATE: return "checkmate";
    case GameEnd::STALEMATE: return "stalemate";
    case GameEnd::REPETITION: return "repetition";
    case GameEnd::FIFTY_MOVES: return "fifty moves";
    case GameEnd::INSUFFICIENT_MATERIAL: return "insufficient material";
    case GameEnd::PLY_CAP: return "ply cap";
    case GameEnd::WIN_ADJUDICATED: return "win adjudicated";
    case GameEnd::DRAW_ADJUDICATED: return "draw adjudicated";
  }
  return "?";
}

GameOutcome rules_outcome(const Position& pos, const std::vector<uint64_t>& key_history) {
  if (legal_moves(pos).count == 0) {
    if (in_check(pos)) return {GameEnd::CHECKMATE, pos.side_to_move == WHITE ? uint8_t{0} : uint8_t{2}};
    return {GameEnd::STALEMATE, 1};
  }
  if (pos.halfmove_clock >= 100) return {GameEnd::FIFTY_MOVES, 1};
  // key_history leaves out pos itself, so two earlier occurrences make this the third.
  if (repetition_count(key_history, pos) >= 2) return {GameEnd::REPETITION, 1};
  if (insufficient_material(pos)) return {GameEnd::INSUFFICIENT_MATERIAL, 1};
  return {};
}

GameOutcome adjudicate(AdjudicationState& state, int32_t white_score, int32_t plies_played,
                       const AdjudicationSettings& settings) {
  const bool mate = std::abs(white_score) >= MATE_THRESHOLD;
  // One ply short of the bound restarts the run: with win_score 2000, scores of 2100, 2300, 1900
  // and 2500 leave white_winning at 1.
  state.white_winning = white_score >= settings.win_score || (mate && white_score > 0) ? state.white_winning + 1 : 0;
  state.black_winning = -white_score >= settings.win_score || (mate && white_score < 0) ? state.black_winning + 1 : 0;
  // Runs also grow before draw_after, so with the defaults plies 71 to 80 can end the game at ply
  // 80.
  state.drawish = std::abs(white_score) <= settings.draw_score ? state.drawish + 1 : 0;
  // Without the test for 0, a switched-off rule would be met by an empty run at the first ply.
  if (settings.win_plies > 0 && state.white_winning >= settings.win_plies) return {GameEnd::WIN_ADJUDICATED, 2};
  if (settings.win_plies > 0 && state.black_winning >= settings.win_plies) return {GameEnd::WIN_ADJUDICATED, 0};
  if (settings.draw_plies > 0 && plies_played >= settings.draw_after && state.drawish >= settings.draw_plies)
    return {GameEnd::DRAW_ADJUDICATED, 1};
  if (settings.max_plies > 0 && plies_played >= settings.max_plies) return {GameEnd::PLY_CAP, 1};
  return {};
}

}  // namespace tevo
