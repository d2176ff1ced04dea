#include "search/see.hpp"

#include <algorithm>

#include "attacks/attacks.hpp"

namespace tevo {

int32_t see(const Position& pos, Move move) {
  if (flags_of(move) == EN_PASSANT) return 0;

  const Square to = to_sq(move);
  // gain[t]: balance for the side making capture t if the piece then on the
  // square is taken next.
  std::array<int32_t, 34> gain;  // entry t is written before it is read
  const Piece victim = pos.board[to];
  gain[0] = is_capture(move) && victim != EMPTY ? SEE_VALUES[kind_of(victim)] : 0;

  PieceKind attacker = kind_of(pos.board[from_sq(move)]);
  Square from = from_sq(move);
  Bitboard occupancy = pos.occupied();
  Colour side = pos.side_to_move;
  // Pawns, knights and kings attack the square whatever stands between, so
  // they are found once; sliders are looked up again through the thinning
  // occupancy at every step, so that x-ray attackers join in.
  const Bitboard steppers = (pawn_attacks(BLACK, to) & pos.pieces_of(WHITE, PAWN)) |
                            (pawn_attacks(WHITE, to) & pos.pieces_of(BLACK, PAWN)) |
                            (knight_attacks(to) & pos.pieces[KNIGHT]) | (king_attacks(to) & pos.pieces[KING]);
  const Bitboard diagonal = pos.pieces[BISHOP] | pos.pieces[QUEEN];
  const Bitboard straight = pos.pieces[ROOK] | pos.pieces[QUEEN];

  int t = 1;
  for (;; ++t) {
    gain[t] = SEE_VALUES[attacker] - gain[t - 1];
    // Neither standing pat nor capturing can help this side any more.
    if (std::max(-gain[t - 1], gain[t]) < 0) break;
    if (t - 1 > 30) break;

    occupancy &= ~bit(from);
    side ^= 1;
    // Attackers of that side still on the board.
    const Bitboard attackers = pos.colours[side] & occupancy &
                               (steppers | (bishop_attacks(to, occupancy) & diagonal) |
                                (rook_attacks(to, occupancy) & straight));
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
