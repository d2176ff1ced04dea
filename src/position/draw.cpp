/*
 * Judges draws from the material left on the board and from position keys. Both repetition
 * functions share one bound on how far back they look.
 */
#include "position/draw.hpp"

#include <algorithm>

namespace tevo {

bool insufficient_material(const Position& pos) {
  if (pos.pieces[PAWN] | pos.pieces[ROOK] | pos.pieces[QUEEN]) return false;
  return popcount(pos.pieces[KNIGHT] | pos.pieces[BISHOP]) <= 1;
}

namespace {

// How far back a repetition can lie: no position before the last capture or
// pawn move can recur.
uint64_t repetition_reach(const std::vector<uint64_t>& key_history, const Position& pos) {
  // The history size also caps the reach, so length - k below cannot wrap when the clock exceeds
  // the stored keys.
  return std::min<uint64_t>(pos.halfmove_clock, key_history.size());
}

}  // namespace

int repetition_count(const std::vector<uint64_t>& key_history, const Position& pos) {
  const uint64_t length = key_history.size();
  const uint64_t reach = repetition_reach(key_history, pos);
  int count = 0;
  for (uint64_t k = 4; k <= reach; k += 2)
    if (key_history[length - k] == pos.key) count++;
  return count;
}

bool is_repetition(const std::vector<uint64_t>& key_history, uint64_t root_history_len, const Position& pos) {
  const uint64_t length = key_history.size();
  const uint64_t reach = repetition_reach(key_history, pos);
  bool seen_before_root = false;
  for (uint64_t k = 4; k <= reach; k += 2) {
    const uint64_t index = length - k;
    if (key_history[index] != pos.key) continue;
    // Index root_history_len is the root itself. With 10 game keys and length 14, k = 4 hits the
    // root and needs another match further back.
    if (seen_before_root || index > root_history_len) return true;
    seen_before_root = true;
  }
  return false;
}

}  // namespace tevo
