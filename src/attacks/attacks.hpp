// Attack sets of every piece kind: step tables for pawns, knights and kings,
// magic-bitboard lookups for bishops, rooks and queens.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "types/types.hpp"

namespace tevo {

struct MagicEntry {
  Bitboard mask;    // relevant occupancy: the rays without their edge squares
  uint64_t magic;   // the fixed multiplier of the square
  uint64_t offset;  // first entry of the square's block in slider_attacks
  uint32_t shift;   // 64 - popcount(mask)
};

struct AttackTables {
  std::array<MagicEntry, 64> rook_magics;
  std::array<MagicEntry, 64> bishop_magics;
  std::vector<Bitboard> slider_attacks;  // rook blocks of a1..h8, then bishop blocks
  std::array<Bitboard, 64> knight;
  std::array<Bitboard, 64> king;
  std::array<std::array<Bitboard, 64>, 2> pawn;  // capture targets by colour
};

// Builds the tables (checking every magic against reference attacks); stops
// the program if a magic collides.
AttackTables build_attack_tables();

// The process's tables, built by whichever thread asks first.
inline const AttackTables& attack_tables() {
  static const AttackTables tables = build_attack_tables();
  return tables;
}

// Reference slider attacks by walking rays, used to build and check the tables.
Bitboard slow_rook_attacks(Square s, Bitboard occupied);
Bitboard slow_bishop_attacks(Square s, Bitboard occupied);

inline Bitboard rook_attacks(Square s, Bitboard occupied) {
  const AttackTables& t = attack_tables();
  const MagicEntry& e = t.rook_magics[s];
  return t.slider_attacks[e.offset + (((occupied & e.mask) * e.magic) >> e.shift)];
}

inline Bitboard bishop_attacks(Square s, Bitboard occupied) {
  const AttackTables& t = attack_tables();
  const MagicEntry& e = t.bishop_magics[s];
  return t.slider_attacks[e.offset + (((occupied & e.mask) * e.magic) >> e.shift)];
}

inline Bitboard queen_attacks(Square s, Bitboard occupied) {
  return rook_attacks(s, occupied) | bishop_attacks(s, occupied);
}

inline Bitboard knight_attacks(Square s) { return attack_tables().knight[s]; }
inline Bitboard king_attacks(Square s) { return attack_tables().king[s]; }
inline Bitboard pawn_attacks(Colour c, Square s) { return attack_tables().pawn[c][s]; }

}  // namespace tevo
