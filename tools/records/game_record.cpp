/*
 * Turns a game into its record bytes and derives from those same bytes the hash that picks
 * training or validation, so a change to what append_game writes can also move games across the
 * split.
 */
#include "records/game_record.hpp"

#include <algorithm>

namespace tevo {

// The lower bound is -32767, so negating a stored score still fits 16 bits.
int16_t clamp_record_score(int32_t score) {
  return static_cast<int16_t>(std::clamp(score, -32767, 32767));
}

void append_game(std::vector<uint8_t>& out, const GameRecord& game) {
  const PackedBoard board = pack_board(game.start, game.result);
  out.insert(out.end(), board.begin(), board.end());
  for (const RecordPly& ply : game.plies) {
    const RecordMove m = to_record_move(ply.move);
    const uint16_t s = static_cast<uint16_t>(ply.score);
    out.push_back(static_cast<uint8_t>(m));
    out.push_back(static_cast<uint8_t>(m >> 8));
    out.push_back(static_cast<uint8_t>(s));
    out.push_back(static_cast<uint8_t>(s >> 8));
  }
  out.insert(out.end(), GAME_END_SIZE, 0);
}

double result_for_side_to_move(uint8_t result, const Position& pos) {
  const double white = result / 2.0;
  // A stored 2 gives 1.0 with white to move and 0.0 with black.
  return pos.side_to_move == WHITE ? white : 1.0 - white;
}

}  // namespace tevo

namespace tevo {

uint64_t game_hash(const GameRecord& game) {
  std::vector<uint8_t> bytes;
  append_game(bytes, game);
  uint64_t h = 0xCBF29CE484222325ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

bool is_validation_game(uint64_t seed, const GameRecord& game, double fraction) {
  // One SplitMix64 step from the hash mixed with the seed, taken as a
  // number in [0, 1): FNV-1a alone spreads its low bits poorly.
  uint64_t z = (game_hash(game) ^ seed) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits fit a double exactly and stay below 1: a fraction of 1 takes every game, 0
  // none.
  return static_cast<double>(z >> 11) * 0x1.0p-53 < fraction;
}

}  // namespace tevo
