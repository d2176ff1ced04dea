// The trainer's validation split goes by game: the held-out games are those
// is_validation_game picks (the rule tevo-data split uses too), whatever
// files they come in and in whatever order the files are listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "train_fixture.hpp"

namespace tevo {
namespace {

using SampleKey = std::tuple<uint64_t, std::array<uint8_t, 16>, int16_t, uint8_t, uint8_t>;
using GameKey = std::vector<SampleKey>;  // a game by its kept samples

GameKey game_key(const std::vector<TrainingSample>& samples) {
  GameKey key;
  for (const TrainingSample& s : samples) key.push_back({s.occupied, s.pieces, s.score, s.result, s.side_to_move});
  return key;
}

std::vector<GameRecord> fixture_games() {
  RecordReader reader;
  EXPECT_TRUE(open_records(reader, fixture_path())) << reader.error;
  std::vector<GameRecord> games;
  GameRecord game;
  while (read_game(reader, game) == ReadStatus::GAME) games.push_back(game);
  EXPECT_EQ(games.size(), 80u);
  return games;
}

// The held-out games of read_samples over these files, sorted.
std::vector<GameKey> held_out(const std::vector<std::string>& files, uint64_t seed, double fraction,
                              uint64_t* counted = nullptr) {
  DataSettings data;
  data.files = files;
  data.split_seed = seed;
  data.validation_fraction = fraction;
  std::vector<GameKey> games;
  DataSurvey survey;
  const std::string error = read_samples(
      data, true,
      [&](const std::vector<TrainingSample>& samples) {
        games.push_back(game_key(samples));
        return true;
      },
      &survey);
  EXPECT_EQ(error, "");
  EXPECT_EQ(survey.validation_games, games.size());
  if (counted) *counted = survey.games;
  std::sort(games.begin(), games.end());
  return games;
}

TEST(TrainerSplit, HoldsOutTheGamesTheRulePicks) {
  const std::vector<GameRecord> games = fixture_games();
  struct Case {
    uint64_t seed;
    double fraction;
  };
  for (const Case c : {Case{1, 0.05}, Case{7, 0.2}, Case{8, 0.5}}) {
    std::vector<GameKey> expected;
    for (const GameRecord& game : games) {
      if (!is_validation_game(c.seed, game, c.fraction)) continue;
      std::vector<TrainingSample> samples;
      for (size_t ply = 0; ply < game.plies.size(); ++ply)
        if (keep_position(game, ply, PositionFilter{}))
          samples.push_back(make_sample(game.positions[ply], game.plies[ply].score, game.result));
      expected.push_back(game_key(samples));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(held_out({fixture_path()}, c.seed, c.fraction), expected) << c.seed << " " << c.fraction;
  }
}

TEST(TrainerSplit, FilesAddedOrReorderedMoveNoGame) {
  // The fixture's 80 games cut into three files.
  const std::vector<GameRecord> games = fixture_games();
  TempDir dir("split");
  const std::string a = dir / "a.bin", b = dir / "b.bin", c = dir / "c.bin";
  const size_t cuts[] = {0, 30, 55, games.size()};
  const std::string paths[] = {a, b, c};
  for (int f = 0; f < 3; f++) {
    std::vector<uint8_t> bytes;
    for (size_t g = cuts[f]; g < cuts[f + 1]; g++) append_game(bytes, games[g]);
    std::ofstream(paths[f], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  const uint64_t seed = 7;
  const double fraction = 0.25;
  // Each file alone; then any list of them, the files added before or after
  // one another in every order, holds out exactly their games together.
  std::vector<GameKey> joined;
  for (const std::string& path : paths) {
    const std::vector<GameKey> own = held_out({path}, seed, fraction);
    joined.insert(joined.end(), own.begin(), own.end());
  }
  std::sort(joined.begin(), joined.end());
  EXPECT_GT(joined.size(), 5u);
  EXPECT_EQ(held_out({fixture_path()}, seed, fraction), joined);
  const std::vector<std::vector<std::string>> orders = {{a, b, c}, {c, b, a}, {b, c, a}, {c, a, b}};
  for (const std::vector<std::string>& order : orders) {
    uint64_t counted = 0;
    EXPECT_EQ(held_out(order, seed, fraction, &counted), joined) << order[0];
    EXPECT_EQ(counted, 80u);
  }
}

}  // namespace
}  // namespace tevo
