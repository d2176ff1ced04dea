// A move in 16 bits: from-square (bits 0-5), to-square (6-11), flag (12-15).
#pragma once

#include <cstdint>
#include <string>

#include "types/types.hpp"

namespace tevo {

using Move = uint16_t;
constexpr Move NO_MOVE = 0;

enum MoveFlag : uint32_t {
  QUIET = 0,
  DOUBLE_PUSH = 1,
  KING_CASTLE = 2,
  QUEEN_CASTLE = 3,
  CAPTURE = 4,
  EN_PASSANT = 5,
  PROMO_KNIGHT = 8,
  PROMO_BISHOP = 9,
  PROMO_ROOK = 10,
  PROMO_QUEEN = 11,
  PROMO_CAPTURE_KNIGHT = 12,
  PROMO_CAPTURE_BISHOP = 13,
  PROMO_CAPTURE_ROOK = 14,
  PROMO_CAPTURE_QUEEN = 15,
};

constexpr Move make_move(Square from, Square to, uint32_t flags) {
  return static_cast<Move>(from | (to << 6) | (flags << 12));
}
constexpr Square from_sq(Move m) { return m & 63; }
constexpr Square to_sq(Move m) { return (m >> 6) & 63; }
constexpr uint32_t flags_of(Move m) { return m >> 12; }
constexpr bool is_capture(Move m) { return (m & 0x4000) != 0; }
constexpr bool is_promotion(Move m) { return (m & 0x8000) != 0; }
constexpr bool is_quiet(Move m) { return (m & 0xC000) == 0; }
// Knight, bishop, rook or queen.
constexpr PieceKind promotion_kind(Move m) { return (flags_of(m) & 3) + 1; }

// UCI long algebraic text: e2e4, e7e8q, e1g1 for castling.
std::string move_text(Move m);

}  // namespace tevo
