// Moves as the game records store them. This is not the engine's own move
// encoding: castling is written as the king taking its own rook, and the
// move type sits in the top two bits.
//
//   bits 0-5   from square (a1 = 0 ... h8 = 63)
//   bits 6-11  to square (castling: the rook's square, e1h1 / e1a1)
//   bits 12-13 promotion piece: knight 0, bishop 1, rook 2, queen 3 (0 otherwise)
//   bits 14-15 type: 0 normal, 1 en passant, 2 castling, 3 promotion
#pragma once

#include <cstdint>

#include "position/position.hpp"
#include "types/move.hpp"

namespace tevo {

using RecordMove = uint16_t;

// The four zero bytes that close a game are a move of 0 with a score of 0;
// no real move is a1a1, so 0 never stands for a move.
constexpr RecordMove NO_RECORD_MOVE = 0;

enum RecordMoveType : uint32_t { RECORD_NORMAL = 0, RECORD_EN_PASSANT = 1, RECORD_CASTLING = 2, RECORD_PROMOTION = 3 };

constexpr Square record_from(RecordMove m) { return m & 63; }
constexpr Square record_to(RecordMove m) { return (m >> 6) & 63; }
constexpr uint32_t record_type(RecordMove m) { return m >> 14; }
// Knight, bishop, rook or queen, as the engine numbers kinds.
constexpr PieceKind record_promotion_kind(RecordMove m) { return ((m >> 12) & 3) + 1; }

// The record form of an engine move.
RecordMove to_record_move(Move m);

// The legal engine move of this position that the record move stands for,
// or NO_MOVE when there is none.
Move from_record_move(const Position& pos, RecordMove m);

}  // namespace tevo
