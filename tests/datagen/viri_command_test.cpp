// tevo-data viri: our records in the viriformat layout, mate scores as
// +-32767 and every other byte as it was; the output is never overwritten.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "records/record_file.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tevo {
namespace {

std::string temp(const std::string& name) { return tevo::testing::temp_path("viri", name); }

using tevo::testing::read_bytes;

// 1. f3 e5 2. g4 Qh4#, black mating: the last score is a mate score.
GameRecord fools_mate(int16_t last_score) {
  GameRecord game;
  game.start = start_position();
  game.result = RESULT_BLACK_WINS;
  Position pos = game.start;
  const char* moves[] = {"f2f3", "e7e5", "g2g4", "d8h4"};
  const int16_t scores[] = {-30, -40, -150, last_score};
  for (int i = 0; i < 4; i++) {
    const Move m = find_legal_move(pos, moves[i]);
    game.plies.push_back({m, scores[i]});
    pos = make_move(pos, m);
  }
  return game;
}

TEST(ViriCommand, WritesTheSameGamesWithMateScoresAtTheEndOfTheScale) {
  const std::string in = temp("in.bin"), out = temp("out.viri");
  std::remove(out.c_str());
  std::vector<uint8_t> ours, expected;
  for (int16_t mate : {-30999, -30000}) append_game(ours, fools_mate(mate));
  append_game(ours, fools_mate(-500));
  for (int16_t score : {-32767, -32767, -500}) append_game(expected, fools_mate(score));
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(ours.data()), static_cast<long>(ours.size()));
  }
  const auto r = tevo::testing::run_process(TEVO_DATA_EXE, {"viri", in, out}, "", 60000);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + ": 3 games, 12 positions, 2 mate scores written as +-32767\n");
  EXPECT_EQ(read_bytes(out), expected);
  // An existing output is left alone.
  const auto again = tevo::testing::run_process(TEVO_DATA_EXE, {"viri", in, out}, "", 60000);
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
  EXPECT_EQ(read_bytes(out), expected);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace tevo
