/*
 * Encodes an engine move as a 16-bit record move and finds the engine move again by encoding each
 * legal move and comparing.
 */
#include "records/record_move.hpp"

#include "moves/movegen.hpp"

namespace tevo {

RecordMove to_record_move(Move m) {
  const Square from = from_sq(m), to = to_sq(m);
  const uint32_t flags = flags_of(m);
  // The king's target becomes its own rook's square: e1 is 4, so kingside stores 7 (h1) and
  // queenside 0 (a1).
  if (flags == KING_CASTLE) return static_cast<RecordMove>(from | ((from + 3) << 6) | (RECORD_CASTLING << 14));
  if (flags == QUEEN_CASTLE) return static_cast<RecordMove>(from | ((from - 4) << 6) | (RECORD_CASTLING << 14));
  if (flags == EN_PASSANT) return static_cast<RecordMove>(from | (to << 6) | (RECORD_EN_PASSANT << 14));
  if (is_promotion(m))
    return static_cast<RecordMove>(from | (to << 6) | ((promotion_kind(m) - 1) << 12) | (RECORD_PROMOTION << 14));
  return static_cast<RecordMove>(from | (to << 6));
}

Move from_record_move(const Position& pos, RecordMove m) {
  if (m == NO_RECORD_MOVE) return NO_MOVE;
  for (const Move legal : legal_moves(pos))
    if (to_record_move(legal) == m) return legal;
  return NO_MOVE;
}

}  // namespace tevo
