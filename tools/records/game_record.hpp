// One game as the records store it: the packed board of its start, then one
// (move, score) pair of 2 + 2 bytes per ply, then four zero bytes. Scores are
// the search's score of the position before the move, from white's view.
#pragma once

#include <cstdint>
#include <vector>

#include "position/position.hpp"
#include "records/packed_board.hpp"
#include "records/record_move.hpp"

namespace tevo {

struct RecordPly {
  Move move = NO_MOVE;  // the engine's move
  int16_t score = 0;    // white's view, of the position before the move
};

struct GameRecord {
  Position start{};
  uint8_t result = RESULT_DRAW;
  std::vector<RecordPly> plies;
  // Filled by the reader: the position before each ply, then the final one.
  std::vector<Position> positions;
};

// Bytes of the four zero bytes that close a game.
constexpr size_t GAME_END_SIZE = 4;

// A search score in the records' i16, mate scores included.
int16_t clamp_record_score(int32_t score);

// Appends the game's bytes.
void append_game(std::vector<uint8_t>& out, const GameRecord& game);

// The result seen from the side to move of pos: 1 win, 0.5 draw, 0 loss.
double result_for_side_to_move(uint8_t result, const Position& pos);

}  // namespace tevo

namespace tevo {

// The split of games into training and validation. A game's side depends on
// its own bytes and the seed only, never on where it sits in which file, so
// adding files or listing them in another order moves no game across.

// FNV-1a (64-bit) of the game's bytes as append_game writes them.
uint64_t game_hash(const GameRecord& game);

// Whether the game falls in the validation share `fraction` of the split
// drawn from seed: the same games for the same seed in every tool that
// splits by game (docs/records.md gives the exact rule).
bool is_validation_game(uint64_t seed, const GameRecord& game, double fraction);

}  // namespace tevo
