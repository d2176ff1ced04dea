/*
 * Fills the hash key tables with successive draws from a small generator, so a given seed yields
 * the same keys in every run.
 */
#include "position/zobrist.hpp"

namespace tevo {

namespace {

struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

}  // namespace

ZobristKeys build_zobrist_keys() {
  SplitMix64 rng{0x53434841434B4441ull};
  ZobristKeys keys{};
  // The order of these loops decides which draw each key gets; reordering them changes the hashes.
  for (auto& piece : keys.piece_square)
    for (auto& key : piece) key = rng.next();
  for (auto& key : keys.castling_keys) key = rng.next();
  for (auto& key : keys.en_passant_keys) key = rng.next();
  keys.side_key = rng.next();
  return keys;
}

}  // namespace tevo
