// tevo-data split holds out the games is_validation_game picks (the rule the
// trainer uses too), so a game's side does not depend on the file around it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/game_record.hpp"
#include "records/record_file.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tevo {
namespace {

std::string temp(const std::string& name) { return tevo::testing::temp_path("split", name); }

using tevo::testing::read_bytes;

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// The games of a file by their hashes, sorted.
std::vector<uint64_t> games_of(const std::string& path) {
  const ParsedRecords parsed = parse_records(read_bytes(path));
  EXPECT_EQ(parsed.error, "") << path;
  std::vector<uint64_t> games;
  for (const GameRecord& game : parsed.games) games.push_back(game_hash(game));
  std::sort(games.begin(), games.end());
  return games;
}

// Runs tevo-data split; returns the validation file's games.
std::vector<uint64_t> split(const std::string& in, const std::string& seed, const std::string& fraction,
                                        size_t expected_total) {
  const std::string train = temp("train.bin"), val = temp("val.bin");
  std::remove(train.c_str());
  std::remove(val.c_str());
  const auto r = tevo::testing::run_process(
      TEVO_DATA_EXE, {"split", in, "--train", train, "--val", val, "--seed", seed, "--fraction", fraction}, "", 60000);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto held = games_of(val);
  EXPECT_EQ(held.size() + games_of(train).size(), expected_total);
  return held;
}

TEST(DataSplit, HoldsOutTheGamesTheRulePicksInAnyFileOrder) {
  RecordReader reader;
  ASSERT_TRUE(open_records(reader, std::string(TEVO_SOURCE_DIR) + "/tests/data/train_games.bin.xz")) << reader.error;
  std::vector<GameRecord> games;
  GameRecord game;
  while (read_game(reader, game) == ReadStatus::GAME) games.push_back(game);
  ASSERT_EQ(games.size(), 80u);

  struct Case {
    uint64_t seed;
    double fraction;
    const char* seed_text;
    const char* fraction_text;
  };
  for (const Case& c : {Case{1, 0.05, "1", "0.05"}, Case{7, 0.25, "7", "0.25"}}) {
    std::vector<uint64_t> expected;
    std::vector<uint8_t> forward, backward;
    for (const GameRecord& g : games) {
      append_game(forward, g);
      if (is_validation_game(c.seed, g, c.fraction)) expected.push_back(game_hash(g));
    }
    for (auto g = games.rbegin(); g != games.rend(); ++g) append_game(backward, *g);
    std::sort(expected.begin(), expected.end());
    EXPECT_FALSE(expected.empty());

    // The games in file order, the same games the other way round, and the
    // first half alone: each holds out the rule's games and no others.
    const std::string in = temp("in.bin");
    write_bytes(in, forward);
    EXPECT_EQ(split(in, c.seed_text, c.fraction_text, 80), expected) << c.seed_text;
    write_bytes(in, backward);
    EXPECT_EQ(split(in, c.seed_text, c.fraction_text, 80), expected) << c.seed_text;
    std::vector<uint8_t> first_half;
    std::vector<uint64_t> expected_half;
    for (size_t i = 0; i < 40; i++) {
      append_game(first_half, games[i]);
      if (is_validation_game(c.seed, games[i], c.fraction)) expected_half.push_back(game_hash(games[i]));
    }
    std::sort(expected_half.begin(), expected_half.end());
    write_bytes(in, first_half);
    EXPECT_EQ(split(in, c.seed_text, c.fraction_text, 40), expected_half) << c.seed_text;
  }
}

}  // namespace
}  // namespace tevo
