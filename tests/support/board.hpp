// Positions for the tests: one read from FEN text, and the positions of
// random legal games.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "position/position.hpp"

namespace tevo::testing {

// The position of this FEN text. A text that does not read fails the test
// with the reader's message, and the start position stands in for it.
inline Position fen(std::string_view text) {
  FenResult parsed = parse_fen(text);
  if (parsed.position) return *parsed.position;
  ADD_FAILURE() << text << ": " << parsed.error;
  return start_position();
}

// Every position of `games` random legal games of up to `max_plies` moves
// from `start`, each as it stands after its move (the start is not listed).
// A game stops early at mate or stalemate. Each move is the generator's raw
// output modulo the number of legal moves, so the games are the same on
// every machine; the generator carries on from game to game.
template <typename Rng>
std::vector<Position> random_game_positions(Rng& rng, const Position& start, int games, int max_plies) {
  std::vector<Position> out;
  for (int game = 0; game < games; ++game) {
    Position pos = start;
    for (int ply = 0; ply < max_plies; ++ply) {
      const MoveList moves = legal_moves(pos);
      if (moves.count == 0) break;
      pos = make_move(pos, moves[rng() % moves.count]);
      out.push_back(pos);
    }
  }
  return out;
}

}  // namespace tevo::testing
