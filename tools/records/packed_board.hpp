// The 32-byte packed board that starts every game record (little-endian):
//
//   bytes 0-7    occupancy, one bit per occupied square (a1 = bit 0)
//   bytes 8-23   one 4-bit piece per occupied square in ascending square
//                order, low nibble first; bits 0-2 the kind (pawn 0, knight 1,
//                bishop 2, rook 3, queen 4, king 5, 6 = a rook that still
//                carries a castling right), bit 3 set for black; unused
//                nibbles 0
//   byte 24      en-passant square or 64 for none; bit 7 set when black is to move
//   byte 25      half-move clock
//   bytes 26-27  full-move number
//   bytes 28-29  score (written 0; the first move's score is the game's first score)
//   byte 30      result: 0 black won, 1 draw, 2 white won
//   byte 31      unused, 0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "position/position.hpp"

namespace tevo {

constexpr size_t PACKED_BOARD_SIZE = 32;
using PackedBoard = std::array<uint8_t, PACKED_BOARD_SIZE>;

// Game results from white's point of view, as the records store them.
constexpr uint8_t RESULT_BLACK_WINS = 0, RESULT_DRAW = 1, RESULT_WHITE_WINS = 2;

// The nibble kind of a rook that still carries a castling right.
constexpr uint32_t CASTLING_ROOK = 6;

PackedBoard pack_board(const Position& pos, uint8_t result);

// Either the position and result of a packed board, or why it is not one.
struct UnpackedBoard {
  std::optional<Position> position;
  uint8_t result = RESULT_DRAW;
  std::string error;
};

// Reads a packed board through the engine's FEN reader, so a board the
// engine would refuse is refused here too, and checks that the board packs
// back to the same bytes (nothing was repaired on the way).
UnpackedBoard unpack_board(const PackedBoard& bytes);

}  // namespace tevo
