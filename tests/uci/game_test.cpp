// A whole game against itself on a clock, driven the way a chess interface
// drives the engine: every move must be legal and arrive within its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "search/limits.hpp"
#include "support/engine_session.hpp"

namespace tevo {
namespace {

using testing::EngineSession;
using Clock = std::chrono::steady_clock;

constexpr uint64_t START_MS = 4000;  // per side
constexpr uint64_t INC_MS = 40;
constexpr uint64_t MOVE_OVERHEAD_MS = 30;
constexpr uint64_t GRACE_MS = 50;
constexpr size_t GAME_PLIES = 150;  // a game is played to here unless it ends before
constexpr int MAX_GAMES = 4;

TEST(GameSlow, SelfPlayOnTheClock) {
  EngineSession engine;
  engine.send("uci");
  ASSERT_TRUE(engine.read_until([](const std::string& l) { return l == "uciok"; }));
  size_t longest = 0;
  int games = 0;
  int64_t closest = INT64_MIN;  // largest time used minus allotment, ms
  while (longest < GAME_PLIES && games < MAX_GAMES) {
    games++;
    engine.send("ucinewgame");
    ASSERT_TRUE(engine.sync());
    Position position = start_position();
    std::string moves;
    uint64_t clock[2] = {START_MS, START_MS};
    size_t ply = 0;
    for (; ply < GAME_PLIES; ply++) {
      if (legal_moves(position).count == 0) break;  // mate or stalemate
      const Colour us = position.side_to_move;
      engine.send("position startpos" + (moves.empty() ? "" : " moves" + moves));
      const std::string go = "go wtime " + std::to_string(clock[WHITE]) + " btime " + std::to_string(clock[BLACK]) +
                             " winc " + std::to_string(INC_MS) + " binc " + std::to_string(INC_MS);
      SearchLimits limits;
      limits.time = clock[us];
      limits.inc = INC_MS;
      const uint64_t allotment = *compute_time_limits(limits, MOVE_OVERHEAD_MS).hard_limit;
      const auto sent = Clock::now();
      engine.send(go);
      const auto lines = engine.read_until_prefix("bestmove ", 60000);
      const uint64_t used = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
      ASSERT_TRUE(lines) << "no bestmove after " << go;
      const std::string text = lines->back().substr(9);
      const Move move = find_legal_move(position, text);
      ASSERT_NE(move, NO_MOVE) << "bestmove " << text << " in " << to_fen(position);
      EXPECT_LE(used, allotment + GRACE_MS) << go << " in " << to_fen(position);
      closest = std::max(closest, static_cast<int64_t>(used) - static_cast<int64_t>(allotment));
      ASSERT_LT(used, clock[us]) << "lost on time: " << go;
      clock[us] = clock[us] - used + INC_MS;
      position = make_move(position, move);
      moves += " " + text;
    }
    longest = std::max(longest, ply);
  }
  // A mate before move 75 in every game would leave the long game untested.
  EXPECT_EQ(longest, GAME_PLIES);
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(), 0);
  RecordProperty("games", games);
  RecordProperty("closest_to_allotment_ms", static_cast<int>(closest));
}

}  // namespace
}  // namespace tevo
