/*
 * Copies a game, rewrites mate scores to +-32767 and passes the copy to append_game, so the
 * caller's record keeps its own scores.
 */
#include "records/viri_format.hpp"

#include "types/score.hpp"

namespace tevo {

int16_t viri_score(int16_t record_score) {
  // Both bounds are inclusive: a score equal to MATE_THRESHOLD counts as mate.
  if (record_score >= MATE_THRESHOLD) return 32767;
  if (record_score <= -MATE_THRESHOLD) return -32767;
  return record_score;
}

void append_viri_game(std::vector<uint8_t>& out, const GameRecord& game) {
  GameRecord converted;
  converted.start = game.start;
  converted.result = game.result;
  converted.plies = game.plies;
  for (RecordPly& ply : converted.plies) ply.score = viri_score(ply.score);
  append_game(out, converted);
}

}  // namespace tevo
