// Move generation in the engine's fixed order: pawns (push, captures, en
// passant) square by square, then knights, bishops, rooks, queens and the
// king, then castling king side before queen side.
#pragma once

#include <array>
#include <cstdint>

#include "position/position.hpp"
#include "types/fatal.hpp"

namespace tevo {

struct MoveList {
  std::array<Move, 384> moves;
  uint64_t count = 0;

  void push(Move m) {
    if (count >= moves.size()) fatal("move list overflow");
    moves[count++] = m;
  }
  Move operator[](uint64_t i) const { return moves[i]; }
  const Move* begin() const { return moves.data(); }
  const Move* end() const { return moves.data() + count; }
};

// All pseudo-legal moves: the mover's king may be left attacked.
void generate_moves(const Position& pos, MoveList& list);

// Pseudo-legal captures (en passant included) and all promotions.
void generate_noisy(const Position& pos, MoveList& list);

// The legal moves, in generation order.
MoveList legal_moves(const Position& pos);

// The legal move whose UCI text is exactly this, or NO_MOVE.
Move find_legal_move(const Position& pos, std::string_view text);

}  // namespace tevo
