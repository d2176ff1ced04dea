/*
 * Builds move lists by taking set bits off bitboards one at a time, with the colour and the
 * noisy-only choice fixed as template parameters. The two public generators pick the instance by
 * side to move and append to the caller's list without clearing it. Their output is pseudo-legal:
 * legal_moves then plays each move on a copy and drops those that leave the mover's king attacked,
 * and find_legal_move compares text against that filtered list.
 */
#include "moves/movegen.hpp"

namespace tevo {

namespace {

// Promotions in the order queen, rook, bishop, knight; base is the knight's
// flag (8 quiet, 12 capture).
inline void push_promotions(MoveList& list, Square from, Square to, uint32_t base) {
  for (int k = 3; k >= 0; k--) list.push(make_move(from, to, base + k));
}

template <Colour US, bool NOISY>
void generate(const Position& pos, MoveList& list) {
  constexpr Colour THEM = US ^ 1;
  constexpr int FORWARD = US == WHITE ? 8 : -8;
  constexpr Bitboard LAST_RANK = US == WHITE ? RANK_8 : RANK_1;
  constexpr Bitboard START_RANK = US == WHITE ? RANK_2 : RANK_7;

  const Bitboard own = pos.colours[US], enemy = pos.colours[THEM];
  const Bitboard occupied = own | enemy;

  for (Bitboard pawns = pos.pieces_of(US, PAWN); pawns;) {
    const Square s = pop_lsb(pawns);
    const Square t = s + FORWARD;
    if (!(occupied & bit(t))) {
      if (bit(t) & LAST_RANK) {
        push_promotions(list, s, t, PROMO_KNIGHT);
      } else if (!NOISY) {
        list.push(make_move(s, t, QUIET));
        const Square t2 = t + FORWARD;
        // Reached only when t is empty, so a pawn blocked right in front cannot jump: from 12, t
        // is 20 and t2 is 28.
        if ((bit(s) & START_RANK) && !(occupied & bit(t2))) list.push(make_move(s, t2, DOUBLE_PUSH));
      }
    }
    for (Bitboard targets = pawn_attacks(US, s) & enemy; targets;) {
      const Square c = pop_lsb(targets);
      if (bit(c) & LAST_RANK)
        push_promotions(list, s, c, PROMO_CAPTURE_KNIGHT);
      else
        list.push(make_move(s, c, CAPTURE));
    }
    // The en passant square is empty, so the enemy mask in the loop above can never yield it and
    // it needs its own test.
    if (pos.ep_square != NO_SQUARE && (pawn_attacks(US, s) & bit(static_cast<Square>(pos.ep_square))))
      list.push(make_move(s, static_cast<Square>(pos.ep_square), EN_PASSANT));
  }

  for (PieceKind kind = KNIGHT; kind <= KING; kind++) {
    for (Bitboard pieces = pos.pieces_of(US, kind); pieces;) {
      const Square s = pop_lsb(pieces);
      Bitboard targets;
      switch (kind) {
        case KNIGHT: targets = knight_attacks(s); break;
        case BISHOP: targets = bishop_attacks(s, occupied); break;
        case ROOK: targets = rook_attacks(s, occupied); break;
        case QUEEN: targets = queen_attacks(s, occupied); break;
        default: targets = king_attacks(s); break;
      }
      targets &= NOISY ? enemy : ~own;
      while (targets) {
        const Square t = pop_lsb(targets);
        list.push(make_move(s, t, (enemy & bit(t)) ? CAPTURE : QUIET));
      }
    }
  }

  if (NOISY) return;
  constexpr uint8_t KING_SIDE = US == WHITE ? WHITE_KING_SIDE : BLACK_KING_SIDE;
  constexpr uint8_t QUEEN_SIDE = US == WHITE ? WHITE_QUEEN_SIDE : BLACK_QUEEN_SIDE;
  if (!(pos.castling & (KING_SIDE | QUEEN_SIDE))) return;
  constexpr Square k = US == WHITE ? 4 : 60;
  // The later legality test sees only the king's final square, so its start and the square it
  // crosses must be tested here.
  if (is_attacked(pos, k, THEM)) return;
  if ((pos.castling & KING_SIDE) && !(occupied & (bit(k + 1) | bit(k + 2))) && !is_attacked(pos, k + 1, THEM) &&
      !is_attacked(pos, k + 2, THEM))
    list.push(make_move(k, k + 2, KING_CASTLE));
  // With k = 4, squares 3, 2 and 1 must be empty, but only 3 and 2 must be free of attack: the
  // rook passes over 1, the king does not.
  if ((pos.castling & QUEEN_SIDE) && !(occupied & (bit(k - 1) | bit(k - 2) | bit(k - 3))) &&
      !is_attacked(pos, k - 1, THEM) && !is_attacked(pos, k - 2, THEM))
    list.push(make_move(k, k - 2, QUEEN_CASTLE));
}

}  // namespace

void generate_moves(const Position& pos, MoveList& list) {
  if (pos.side_to_move == WHITE)
    generate<WHITE, false>(pos, list);
  else
    generate<BLACK, false>(pos, list);
}

void generate_noisy(const Position& pos, MoveList& list) {
  if (pos.side_to_move == WHITE)
    generate<WHITE, true>(pos, list);
  else
    generate<BLACK, true>(pos, list);
}

MoveList legal_moves(const Position& pos) {
  MoveList pseudo, legal;
  generate_moves(pos, pseudo);
  // After make_move the turn has passed, so the opponent of the new side to move is the player who
  // just moved.
  for (Move m : pseudo)
    if (!opponent_in_check(make_move(pos, m))) legal.push(m);
  return legal;
}

Move find_legal_move(const Position& pos, std::string_view text) {
  for (Move m : legal_moves(pos))
    if (move_text(m) == text) return m;
  return NO_MOVE;
}

}  // namespace tevo
