/*
 * Pins the exact text made for a score and for an info line, which contains such a score.
 */
#include <gtest/gtest.h>

#include "search/output.hpp"

namespace tevo {
namespace {

TEST(ScoreText, CentipawnsAndMates) {
  // From 30000 up, the distance to 31000 counts plies and is rounded up to moves: 30997 is 3
  // plies, so mate 2.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "cp 0"},          {35, "cp 35"},         {-120, "cp -120"},    {29999, "cp 29999"},
      {-29999, "cp -29999"}, {30999, "mate 1"},     {30998, "mate 1"},    {30997, "mate 2"},
      {-30998, "mate -1"},  {-30996, "mate -2"},   {-30999, "mate -1"},  {30000, "mate 500"},
      {-30000, "mate -500"},
  };
  for (const auto& [score, text] : cases) EXPECT_EQ(score_text(score), text) << score;
}

TEST(InfoLine, ExactFormat) {
  const std::vector<Move> pv = {make_move(12, 28, DOUBLE_PUSH), make_move(52, 36, DOUBLE_PUSH),
                                make_move(52, 60, PROMO_QUEEN)};
  // The speed is nodes * 1000 / time: 123456 * 1000 / 250 = 493824.
  EXPECT_EQ(info_line(7, 11, std::nullopt, 25, 123456, 250, 17, pv),
            "info depth 7 seldepth 11 score cp 25 nodes 123456 nps 493824 hashfull 17 time 250 pv e2e4 e7e5 e7e8q");
  EXPECT_EQ(info_line(3, 0, 2, -30998, 999, 1, 0, {pv[0]}),
            "info depth 3 seldepth 0 multipv 2 score mate -1 nodes 999 nps 999000 hashfull 0 time 1 pv e2e4");
}

}  // namespace
}  // namespace tevo
