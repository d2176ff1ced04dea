// The rules that end self-play games: checkmate, stalemate, the fifty-move
// rule, repetition, insufficient material, and the adjudication of scores.
#include <gtest/gtest.h>

#include "datagen/game_rules.hpp"
#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "support/board.hpp"
#include "types/score.hpp"

namespace tevo {
namespace {

using testing::fen;

// Results are from white's side: 0 is a black win, 1 a draw, 2 a white win. The rows around the
// hundredth half-move fix the order of the checks: with the clock at 100 a mate still counts as a
// win, the same clock without mate is a draw, and 99 is one too early.
TEST(GameRules, PositionsThatEndTheGame) {
  struct Case {
    const char* fen;
    GameEnd end;
    uint8_t result;
  };
  const Case cases[] = {
      {START_FEN, GameEnd::NONE, 1},
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", GameEnd::CHECKMATE, 0},
      {"6rk/6pp/8/8/8/8/8/K5QR b - - 0 1", GameEnd::NONE, 1},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", GameEnd::STALEMATE, 1},
      {"R5k1/5ppp/8/8/8/8/8/K7 b - - 0 1", GameEnd::CHECKMATE, 2},
      // A mate on the hundredth half-move still wins.
      {"R5k1/5ppp/8/8/8/8/8/K7 b - - 100 80", GameEnd::CHECKMATE, 2},
      {"6rk/6pp/8/8/8/8/8/K6R b - - 100 80", GameEnd::FIFTY_MOVES, 1},
      {"6rk/6pp/8/8/8/8/8/K6R b - - 99 80", GameEnd::NONE, 1},
      {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", GameEnd::INSUFFICIENT_MATERIAL, 1},
      {"8/8/4k3/8/8/3KN3/8/8 w - - 0 1", GameEnd::INSUFFICIENT_MATERIAL, 1},
      {"8/8/4k3/8/8/3KB3/8/8 w - - 0 1", GameEnd::INSUFFICIENT_MATERIAL, 1},
      {"8/8/4k3/8/8/3KNN2/8/8 w - - 0 1", GameEnd::NONE, 1},
      {"8/8/4k3/8/8/3K4/7P/8 w - - 0 1", GameEnd::NONE, 1},
  };
  for (const Case& c : cases) {
    // The key history is empty, so repetition cannot end these games.
    const GameOutcome outcome = rules_outcome(fen(c.fen), {});
    EXPECT_EQ(outcome.end, c.end) << c.fen;
    // A game that goes on has no result to compare, so the 1 in the NONE rows is not checked.
    if (c.end != GameEnd::NONE) {
      EXPECT_EQ(outcome.result, c.result) << c.fen;
    }
  }
}

TEST(GameRules, ThreefoldRepetitionNeedsTwoEarlierVisits) {
  Position pos = start_position();
  std::vector<uint64_t> keys;
  const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  int plies = 0;
  for (int round = 0; round < 2; round++)
    for (const char* text : shuffle) {
      // The key goes in before the move, so keys holds the earlier positions and not the one being
      // judged. After 8 plies the start key stands at indexes 0 and 4, and the current position is
      // the third visit.
      keys.push_back(pos.key);
      pos = make_move(pos, find_legal_move(pos, text));
      plies++;
      const GameOutcome outcome = rules_outcome(pos, keys);
      // The start position comes back after 4 and 8 plies: the third time is the draw.
      EXPECT_EQ(outcome.end, plies == 8 ? GameEnd::REPETITION : GameEnd::NONE) << plies;
    }
}

TEST(GameRules, Adjudication) {
  const AdjudicationSettings settings;  // win 2000 x 4 plies, draw 10 x 10 plies after ply 80, cap 400
  struct Case {
    std::vector<int32_t> scores;  // white's view, one a ply
    int32_t first_ply;            // plies played before the first score
    GameEnd end;
    uint8_t result;
  };
  // A run must be unbroken and on one side: 1999 restarts the win count and leaves three scores
  // after it, as does a change of sign.
  const Case cases[] = {
      {{2000, 2100, 2500, 2000}, 10, GameEnd::WIN_ADJUDICATED, 2},
      {{-2000, -2100, -2500, -2000}, 10, GameEnd::WIN_ADJUDICATED, 0},
      {{2000, 2100, 1999, 2000, 2000, 2000}, 10, GameEnd::NONE, 1},
      {{2000, -MATE_SCORE + 5, -2000, -2000}, 10, GameEnd::NONE, 1},
      {{MATE_SCORE - 9, MATE_SCORE - 8, 2500, MATE_SCORE - 5}, 10, GameEnd::WIN_ADJUDICATED, 2},
      {{0, 5, -10, 10, 0, 0, 0, 0, 0, 0}, 70, GameEnd::DRAW_ADJUDICATED, 1},
      {{0, 5, -10, 10, 0, 0, 0, 0, 0, 0}, 60, GameEnd::NONE, 1},
      {{0, 5, -11, 10, 0, 0, 0, 0, 0, 0}, 70, GameEnd::NONE, 1},
      {{300}, 399, GameEnd::PLY_CAP, 1},
  };
  for (const Case& c : cases) {
    // The state carries the runs from call to call, so a new case needs a new one.
    AdjudicationState state;
    GameOutcome outcome;
    int32_t ply = c.first_ply;
    for (const int32_t s : c.scores) {
      // The ply is raised before the call: ten scores after 70 plies are judged at plies 71 to 80,
      // just reaching the draw, while after 60 they end at ply 70.
      outcome = adjudicate(state, s, ++ply, settings);
      if (outcome.end != GameEnd::NONE) break;
    }
    EXPECT_EQ(outcome.end, c.end) << c.scores[0] << " from ply " << c.first_ply;
    if (c.end != GameEnd::NONE) {
      EXPECT_EQ(outcome.result, c.result);
    }
  }
}

}  // namespace
}  // namespace tevo
