// The validation split: a game's side comes from its own bytes and the seed,
// the documented example hashes as documented, and the shares come out near
// the fraction asked for.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "records/game_record.hpp"
#include "records/record_file.hpp"

namespace tevo {
namespace {

// The example game of docs/records.md: 1. f3 e5 2. g4 Qh4#.
constexpr const char* FOOLS_MATE_HEX =
    "ff ff 00 00 00 00 ff ff 16 42 25 61 00 00 00 00 88 88 88 88 9e ca ad e9"
    "40 00 01 00 00 00 00 00 4d 05 e2 ff 34 09 d8 ff 8e 07 6a ff fb 07 e9 86 00 00 00 00";

std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (const char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

GameRecord fools_mate() {
  const ParsedRecords parsed = parse_records(from_hex(FOOLS_MATE_HEX));
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.games.size(), 1u);
  return parsed.games.at(0);
}

// Many distinct short games: random legal plies from the initial position,
// random scores and results.
std::vector<GameRecord> random_games(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<GameRecord> games;
  for (size_t g = 0; g < count; g++) {
    GameRecord game;
    game.start = start_position();
    game.result = static_cast<uint8_t>(rng() % 3);
    Position pos = game.start;
    const size_t plies = 1 + rng() % 12;
    for (size_t ply = 0; ply < plies; ply++) {
      const MoveList moves = legal_moves(pos);
      if (moves.count == 0) break;
      const Move m = moves[rng() % moves.count];
      game.plies.push_back({m, static_cast<int16_t>(static_cast<int32_t>(rng() % 2001) - 1000)});
      pos = make_move(pos, m);
    }
    games.push_back(game);
  }
  return games;
}

TEST(ValidationSplit, DocumentedExampleHashesAsDocumented) {
  const GameRecord game = fools_mate();
  EXPECT_EQ(game_hash(game), 0xB13297D984B72FD2ull);
  // Its number is 0.48596 with seed 1 and 0.13948 with seed 3.
  struct Case {
    uint64_t seed;
    double fraction;
    bool held_out;
  };
  const Case cases[] = {{1, 0.5, true}, {1, 0.45, false}, {3, 0.14, true}, {3, 0.13, false}, {1, 1.0, true},
                        {1, 0.0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(is_validation_game(c.seed, game, c.fraction), c.held_out) << c.seed << " " << c.fraction;
}

TEST(ValidationSplit, EveryPartOfTheGameCounts) {
  const GameRecord game = fools_mate();
  const uint64_t hash = game_hash(game);
  EXPECT_EQ(game_hash(GameRecord(game)), hash);  // a copy, as a second file would hold it
  struct Change {
    const char* what;
    void (*apply)(GameRecord&);
  };
  const Change changes[] = {
      {"result", [](GameRecord& g) { g.result = RESULT_DRAW; }},
      {"a score", [](GameRecord& g) { g.plies[2].score = -149; }},
      {"the last move dropped", [](GameRecord& g) { g.plies.pop_back(); }},
      {"the start position", [](GameRecord& g) { g.start.halfmove_clock = 1; }},
  };
  for (const Change& c : changes) {
    GameRecord changed = game;
    c.apply(changed);
    EXPECT_NE(game_hash(changed), hash) << c.what;
  }
}

TEST(ValidationSplit, SharesFollowTheFractionAndTheSeed) {
  const std::vector<GameRecord> games = random_games(20000, 5);
  for (const double fraction : {0.02, 0.05, 0.3, 0.5}) {
    std::vector<bool> first(games.size()), second(games.size());
    uint64_t held = 0, held_other_seed = 0, both = 0;
    for (size_t i = 0; i < games.size(); i++) {
      first[i] = is_validation_game(1, games[i], fraction);
      second[i] = is_validation_game(2, games[i], fraction);
      held += first[i];
      held_other_seed += second[i];
      both += first[i] && second[i];
    }
    // Within five standard deviations of the expected count.
    const double n = static_cast<double>(games.size());
    const double expected = n * fraction, spread = 5 * std::sqrt(n * fraction * (1 - fraction));
    EXPECT_NEAR(static_cast<double>(held), expected, spread) << fraction;
    EXPECT_NEAR(static_cast<double>(held_other_seed), expected, spread) << fraction;
    // Another seed draws another split: the two overlap about as much as
    // independent draws would.
    const double overlap = n * fraction * fraction;
    EXPECT_NEAR(static_cast<double>(both), overlap, 5 * std::sqrt(overlap) + 1) << fraction;
  }
}

}  // namespace
}  // namespace tevo
