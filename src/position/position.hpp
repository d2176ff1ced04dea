// The position: a plain value. Making a move returns a new position
// (copy-make); nothing is ever unmade.
#pragma once

#include <array>
#include <cstdint>

#include "attacks/attacks.hpp"
#include "types/move.hpp"
#include "types/types.hpp"

namespace tevo {

// Castling rights bits.
constexpr uint8_t WHITE_KING_SIDE = 1, WHITE_QUEEN_SIDE = 2, BLACK_KING_SIDE = 4, BLACK_QUEEN_SIDE = 8;

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct Position {
  std::array<uint8_t, 64> board;     // piece code per square, EMPTY where none
  std::array<Bitboard, 6> pieces;    // by kind, both colours
  std::array<Bitboard, 2> colours;   // all white pieces, all black pieces
  uint64_t ep_square;                // en-passant target, or NO_SQUARE
  uint64_t key;                      // hash of the whole position
  uint64_t pawn_key;                 // hash of the pawns only
  uint32_t halfmove_clock;
  uint32_t fullmove_number;
  uint8_t castling;
  uint8_t side_to_move;

  Bitboard occupied() const { return colours[WHITE] | colours[BLACK]; }
  Bitboard pieces_of(Colour c, PieceKind k) const { return pieces[k] & colours[c]; }
};

// An empty board: every square EMPTY, white to move, full-move number 1.
Position empty_position();

// The position of START_FEN; fatal if it cannot be read.
Position start_position();

void put_piece(Position& pos, Piece piece, Square s);
Piece remove_piece(Position& pos, Square s);

// The key by its definition, from scratch.
uint64_t compute_key(const Position& pos);
// The pawn key by its definition, from scratch.
uint64_t compute_pawn_key(const Position& pos);

// Makes a move generated for this position; the mover's king may be left
// attacked, which the caller checks with opponent_in_check.
Position make_move(const Position& pos, Move m);
Position make_null_move(const Position& pos);
// The key of make_move(pos, m) without making the move: for asking the
// table for a child's cluster ahead of time.
uint64_t key_after(const Position& pos, Move m);

bool is_attacked(const Position& pos, Square s, Colour by);

inline Square king_square(const Position& pos, Colour c) {
  Bitboard kings = pos.pieces_of(c, KING);
  return kings ? lsb(kings) : NO_SQUARE;
}

// The side to move is in check.
bool in_check(const Position& pos);
// The side that just moved left its king attacked: the position is illegal.
bool opponent_in_check(const Position& pos);

}  // namespace tevo
