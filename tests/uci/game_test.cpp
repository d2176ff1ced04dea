// A whole game against itself on a clock, driven the way a chess interface
// drives the engine: every move must be legal and arrive within its time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "search/limits.hpp"
#include "uci/engine_session.hpp"

namespace tevo {
namespace {

using testing::EngineSession;
using Clock = std::chrono::steady_clock;

constexpr uint64_t START_MS = 4000;  // per side
constexpr uint64_t INC_MS = 40;
constexpr uint64_t MOVE_OVERHEAD_MS = 30;
constexpr uint64_t GRACE_MS = 50;
constexpr size_t MIN_PLIES = 150;
constexpr size_t MAX_GAME_PLIES = 220;

TEST(GameSlow, SelfPlayOnTheClock) {
  EngineSession engine;
  engine.send("uci");
  ASSERT_TRUE(engine.read_until([](const std::string& l) { return l == "uciok"; }));
  size_t total_plies = 0;
  while (total_plies < MIN_PLIES) {
    engine.send("ucinewgame");
    ASSERT_TRUE(engine.sync());
    Position position = start_position();
    std::string moves;
    uint64_t clock[2] = {START_MS, START_MS};
    for (size_t ply = 0; ply < MAX_GAME_PLIES; ply++) {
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
      ASSERT_LT(used, clock[us]) << "lost on time: " << go;
      clock[us] = clock[us] - used + INC_MS;
      position = make_move(position, move);
      moves += " " + text;
      total_plies++;
    }
  }
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace
}  // namespace tevo
