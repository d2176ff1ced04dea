// Positions for the evaluation tests: FEN reading, mirrored boards and
// positions from random games.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "position/position.hpp"
#include "support/board.hpp"

namespace tevo::eval_testing {

using testing::fen;

// The same position with the colours swapped and the board turned upside
// down (a2 becomes a7), the other side to move.
inline Position colour_flipped(const Position& pos) {
  Position out = empty_position();
  for (Square s = 0; s < 64; ++s)
    if (pos.board[s] != EMPTY)
      put_piece(out, make_piece(colour_of(pos.board[s]) ^ 1, kind_of(pos.board[s])), s ^ 56);
  out.side_to_move = pos.side_to_move ^ 1;
  out.halfmove_clock = pos.halfmove_clock;
  return out;
}

// The same position reflected left to right (a-file to h-file).
inline Position file_flipped(const Position& pos) {
  Position out = empty_position();
  for (Square s = 0; s < 64; ++s)
    if (pos.board[s] != EMPTY) put_piece(out, pos.board[s], s ^ 7);
  out.side_to_move = pos.side_to_move;
  out.halfmove_clock = pos.halfmove_clock;
  return out;
}

// Every position of `games` random legal games of up to `plies` moves each,
// the same on every run and machine (the generator's raw output is used).
inline std::vector<Position> random_game_positions(int games, int plies, uint32_t seed = 2026) {
  std::mt19937 rng(seed);
  return testing::random_game_positions(rng, start_position(), games, plies);
}

}  // namespace tevo::eval_testing
