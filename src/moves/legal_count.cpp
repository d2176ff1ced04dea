/*
 * Counts the legal moves of the side to move mostly by popcounts on bitboards, without building a
 * move list. King moves come first; then the checkers give a mask of allowed targets and the enemy
 * sliders give the pinned pieces, and both limit the piece and pawn counts that follow. En passant
 * and castling are tested separately at the end.
 */
#include "moves/legal_count.hpp"

#include <array>

namespace tevo {

namespace {

// Both tables stay zero for equal squares and for pairs that share no rank, file or diagonal.
struct LineTables {
  std::array<std::array<Bitboard, 64>, 64> between;  // squares strictly between two aligned squares
  std::array<std::array<Bitboard, 64>, 64> line;     // the whole line through two aligned squares
};

LineTables build_line_tables() {
  LineTables t{};
  for (Square a = 0; a < 64; a++) {
    for (Square b = 0; b < 64; b++) {
      if (a == b) continue;
      if (rook_attacks(a, 0) & bit(b)) {
        // Each slider stops at the other square, so only squares both reach remain: a1 and a4 give
        // a2 and a3.
        t.between[a][b] = rook_attacks(a, bit(b)) & rook_attacks(b, bit(a));
        t.line[a][b] = (rook_attacks(a, 0) & rook_attacks(b, 0)) | bit(a) | bit(b);
      } else if (bishop_attacks(a, 0) & bit(b)) {
        t.between[a][b] = bishop_attacks(a, bit(b)) & bishop_attacks(b, bit(a));
        t.line[a][b] = (bishop_attacks(a, 0) & bishop_attacks(b, 0)) | bit(a) | bit(b);
      }
    }
  }
  return t;
}

const LineTables& line_tables() {
  static const LineTables tables = build_line_tables();
  return tables;
}

template <Colour US>
Bitboard push(Bitboard b) {
  return US == WHITE ? b << 8 : b >> 8;
}

// Whether colour `by` attacks s with the given occupancy.
bool attacked_with(const Position& pos, Square s, Colour by, Bitboard occupied) {
  // Looks outward from s: a pawn of `by` attacks s exactly when a pawn of the other colour on s
  // would attack it.
  const Bitboard theirs = pos.colours[by];
  return (pawn_attacks(by ^ 1, s) & pos.pieces[PAWN] & theirs) || (knight_attacks(s) & pos.pieces[KNIGHT] & theirs) ||
         (king_attacks(s) & pos.pieces[KING] & theirs) ||
         (bishop_attacks(s, occupied) & (pos.pieces[BISHOP] | pos.pieces[QUEEN]) & theirs) ||
         (rook_attacks(s, occupied) & (pos.pieces[ROOK] | pos.pieces[QUEEN]) & theirs);
}

template <Colour US>
uint64_t count(const Position& pos) {
  constexpr Colour THEM = US ^ 1;
  constexpr Bitboard PROMO_RANK = US == WHITE ? RANK_8 : RANK_1;
  constexpr Bitboard THIRD_RANK = US == WHITE ? 0x0000000000FF0000ull : 0x0000FF0000000000ull;
  const LineTables& lt = line_tables();

  const Bitboard own = pos.colours[US], enemy = pos.colours[THEM];
  const Bitboard occupied = own | enemy;
  const Square ksq = king_square(pos, US);
  const Bitboard diagonal = (pos.pieces[BISHOP] | pos.pieces[QUEEN]) & enemy;
  const Bitboard straight = (pos.pieces[ROOK] | pos.pieces[QUEEN]) & enemy;

  const Bitboard checkers = ((pawn_attacks(US, ksq) & pos.pieces[PAWN]) | (knight_attacks(ksq) & pos.pieces[KNIGHT]) |
                             (bishop_attacks(ksq, occupied) & diagonal) | (rook_attacks(ksq, occupied) & straight)) &
                            enemy;

  uint64_t n = 0;
  // The king is lifted off the board so that sliders see through it: a rook on e8 checking a king
  // on e4 also attacks e3.
  const Bitboard without_king = occupied ^ bit(ksq);
  for (Bitboard targets = king_attacks(ksq) & ~own; targets;) {
    const Square t = pop_lsb(targets);
    if (!attacked_with(pos, t, THEM, without_king)) n++;
  }
  // In double check only the king can move.
  if (checkers & (checkers - 1)) return n;

  Bitboard mask = ~own;
  // A single check must be met by capturing the checker or blocking; a knight or pawn leaves no
  // square to block.
  if (checkers) mask &= checkers | lt.between[ksq][lsb(checkers)];

  Bitboard pinned = 0;
  for (Bitboard snipers = (bishop_attacks(ksq, 0) & diagonal) | (rook_attacks(ksq, 0) & straight); snipers;) {
    const Square s = pop_lsb(snipers);
    const Bitboard between = lt.between[ksq][s] & occupied;
    // Clearing the lowest bit leaves nothing when exactly one piece stands between; it is pinned
    // only if it is ours.
    if (between && !(between & (between - 1)) && (between & own)) pinned |= between;
  }

  // A pinned knight has no move, since its jump always leaves the pin line.
  for (Bitboard b = pos.pieces_of(US, KNIGHT) & ~pinned; b;) n += popcount(knight_attacks(pop_lsb(b)) & mask);
  // Queens are counted in both slider loops: their diagonal moves here, their straight ones below.
  for (Bitboard b = (pos.pieces[BISHOP] | pos.pieces[QUEEN]) & own; b;) {
    const Square s = pop_lsb(b);
    Bitboard a = bishop_attacks(s, occupied) & mask;
    if (pinned & bit(s)) a &= lt.line[ksq][s];
    n += popcount(a);
  }
  for (Bitboard b = (pos.pieces[ROOK] | pos.pieces[QUEEN]) & own; b;) {
    const Square s = pop_lsb(b);
    Bitboard a = rook_attacks(s, occupied) & mask;
    if (pinned & bit(s)) a &= lt.line[ksq][s];
    n += popcount(a);
  }

  // Pawns that are free to move, in bulk; a promotion counts four times.
  const Bitboard pawns = pos.pieces_of(US, PAWN);
  const Bitboard free_pawns = pawns & ~pinned;
  const Bitboard empty = ~occupied;
  // The check mask waits until add: a double push may block a check that the single push does not.
  const Bitboard single = push<US>(free_pawns) & empty;
  const Bitboard dbl = push<US>(single & THIRD_RANK) & empty;
  constexpr Bitboard NOT_A = ~0x0101010101010101ull, NOT_H = ~0x8080808080808080ull;
  // The edge file is removed before the shift so that no capture wraps round the board. Left and
  // right are added apart because two pawns may capture on the same square.
  const Bitboard left = push<US>(free_pawns & NOT_A) >> 1 & enemy;   // towards file a
  const Bitboard right = push<US>(free_pawns & NOT_H) << 1 & enemy;  // towards file h
  auto add = [&](Bitboard targets) {
    targets &= mask;
    n += popcount(targets & ~PROMO_RANK) + 4 * popcount(targets & PROMO_RANK);
  };
  add(single);
  add(dbl & ~PROMO_RANK);
  add(left);
  add(right);

  // Pinned pawns, one by one, along their pin line.
  for (Bitboard b = pawns & pinned; b;) {
    const Square s = pop_lsb(b);
    const Bitboard pin_line = lt.line[ksq][s];
    Bitboard targets = pawn_attacks(US, s) & enemy;
    const Bitboard one = push<US>(bit(s)) & empty;
    targets |= one;
    if (one & THIRD_RANK) targets |= push<US>(one) & empty;
    // A pin along the file leaves the pushes, one along the rank leaves nothing, and a diagonal
    // one leaves only the capture of the pinning piece.
    add(targets & pin_line);
  }

  // En passant: make it and test, since it removes two pieces from a line.
  if (pos.ep_square != NO_SQUARE) {
    const Square ep = static_cast<Square>(pos.ep_square);
    for (Bitboard b = pawn_attacks(THEM, ep) & pawns; b;) {
      const Square s = pop_lsb(b);
      if (!opponent_in_check(make_move(pos, make_move(s, ep, EN_PASSANT)))) n++;
    }
  }

  // Castling, never out of check; the path squares must be empty and safe.
  constexpr uint8_t KING_SIDE = US == WHITE ? WHITE_KING_SIDE : BLACK_KING_SIDE;
  constexpr uint8_t QUEEN_SIDE = US == WHITE ? WHITE_QUEEN_SIDE : BLACK_QUEEN_SIDE;
  constexpr Square k = US == WHITE ? 4 : 60;
  if (!checkers && (pos.castling & (KING_SIDE | QUEEN_SIDE))) {
    if ((pos.castling & KING_SIDE) && !(occupied & (bit(k + 1) | bit(k + 2))) && !is_attacked(pos, k + 1, THEM) &&
        !is_attacked(pos, k + 2, THEM))
      n++;
    // The square next to the rook must be empty but may be attacked, as the king does not cross
    // it.
    if ((pos.castling & QUEEN_SIDE) && !(occupied & (bit(k - 1) | bit(k - 2) | bit(k - 3))) &&
        !is_attacked(pos, k - 1, THEM) && !is_attacked(pos, k - 2, THEM))
      n++;
  }
  return n;
}

}  // namespace

uint64_t count_legal_moves(const Position& pos) {
  return pos.side_to_move == WHITE ? count<WHITE>(pos) : count<BLACK>(pos);
}

}  // namespace tevo
