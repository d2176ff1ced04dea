// The fixed hash keys of pieces on squares, castling rights, en-passant files
// and the side to move.
#pragma once

#include <array>
#include <cstdint>

namespace tevo {

struct ZobristKeys {
  std::array<std::array<uint64_t, 64>, 12> piece_square;
  std::array<uint64_t, 16> castling_keys;
  std::array<uint64_t, 8> en_passant_keys;
  uint64_t side_key;
};

// 793 consecutive SplitMix64 draws from a fixed seed.
ZobristKeys build_zobrist_keys();

inline const ZobristKeys& zobrist() {
  static const ZobristKeys keys = build_zobrist_keys();
  return keys;
}

}  // namespace tevo
