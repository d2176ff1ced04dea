#include "search/see.hpp"

#include <algorithm>

#include "attacks/attacks.hpp"

namespace tevo {

namespace {

// Pieces of one side that attack the square through the given occupancy.
Bitboard attackers_of(const Position& pos, Square sq, Colour side, Bitboard occupancy) {
  const Bitboard own = pos.colours[side] & occupancy;
  const Bitboard diagonal = pos.pieces[BISHOP] | pos.pieces[QUEEN];
  const Bitboard straight = pos.pieces[ROOK] | pos.pieces[QUEEN];
  return own & ((pawn_attacks(side ^ 1, sq) & pos.pieces[PAWN]) |
                (knight_attacks(sq) & pos.pieces[KNIGHT]) | (king_attacks(sq) & pos.pieces[KING]) |
                (bishop_attacks(sq, occupancy) & diagonal) | (rook_attacks(sq, occupancy) & straight));
}

}  // namespace

int32_t see(const Position& pos, Move move) {
  if (flags_of(move) == EN_PASSANT) return 0;

  const Square to = to_sq(move);
  // gain[t]: balance for the side making capture t if the piece then on the
  // square is taken next.
  std::array<int32_t, 34> gain{};
  const Piece victim = pos.board[to];
  gain[0] = is_capture(move) && victim != EMPTY ? SEE_VALUES[kind_of(victim)] : 0;

  PieceKind attacker = kind_of(pos.board[from_sq(move)]);
  Square from = from_sq(move);
  Bitboard occupancy = pos.occupied();
  Colour side = pos.side_to_move;

  int t = 1;
  for (;; ++t) {
    gain[t] = SEE_VALUES[attacker] - gain[t - 1];
    // Neither standing pat nor capturing can help this side any more.
    if (std::max(-gain[t - 1], gain[t]) < 0) break;
    if (t - 1 > 30) break;

    occupancy &= ~bit(from);
    side ^= 1;
    const Bitboard attackers = attackers_of(pos, to, side, occupancy);
    if (attackers == 0) break;
    for (PieceKind kind = PAWN; kind <= KING; ++kind) {
      const Bitboard of_kind = attackers & pos.pieces[kind];
      if (of_kind != 0) {
        attacker = kind;
        from = lsb(of_kind);
        break;
      }
    }
  }

  if (t < 2) return gain[0];
  for (int i = t - 2; i >= 0; --i) gain[i] = -std::max(-gain[i], gain[i + 1]);
  return gain[0];
}

}  // namespace tevo
