// Squares, colours, pieces and bitboards: the numbering every table of the
// engine is indexed by.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace tevo {

// a1 = 0, b1 = 1, ..., h1 = 7, a2 = 8, ..., h8 = 63.
using Square = uint32_t;
constexpr Square NO_SQUARE = 64;

using Colour = uint32_t;
constexpr Colour WHITE = 0;
constexpr Colour BLACK = 1;

using PieceKind = uint32_t;
constexpr PieceKind PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5;

// code = colour * 6 + kind; EMPTY marks an empty square of the board array.
using Piece = uint32_t;
constexpr Piece EMPTY = 12;

using Bitboard = uint64_t;

constexpr Bitboard RANK_1 = 0x00000000000000FFull;
constexpr Bitboard RANK_2 = 0x000000000000FF00ull;
constexpr Bitboard RANK_7 = 0x00FF000000000000ull;
constexpr Bitboard RANK_8 = 0xFF00000000000000ull;
constexpr Bitboard FILE_A = 0x0101010101010101ull;

constexpr uint32_t file_of(Square s) { return s & 7; }
constexpr uint32_t rank_of(Square s) { return s >> 3; }
constexpr Square make_square(uint32_t file, uint32_t rank) { return rank * 8 + file; }
constexpr Bitboard bit(Square s) { return Bitboard{1} << s; }

constexpr PieceKind kind_of(Piece p) { return p % 6; }
constexpr Colour colour_of(Piece p) { return p < 6 ? WHITE : BLACK; }
constexpr Piece make_piece(Colour c, PieceKind k) { return c * 6 + k; }

constexpr const char PIECE_LETTERS[] = "PNBRQKpnbrqk";
char piece_letter(Piece p);  // fatal for codes above 11

// The lowest square of a non-empty set, and the set without it.
inline Square lsb(Bitboard b) { return static_cast<Square>(std::countr_zero(b)); }
inline Square pop_lsb(Bitboard& b) {
  Square s = lsb(b);
  b &= b - 1;
  return s;
}
inline int popcount(Bitboard b) { return std::popcount(b); }

// "e4", "h8"; only for squares 0..63.
std::string square_text(Square s);

}  // namespace tevo
