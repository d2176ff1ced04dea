#include "eval/hce.hpp"

#include <algorithm>
#include <cstdlib>

#include "attacks/attacks.hpp"
#include "types/score.hpp"

namespace tevo {

namespace {

constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAull;
constexpr Bitboard QUEEN_SIDE = 0x0F0F0F0F0F0F0F0Full;      // files a-d
constexpr Bitboard KING_SIDE = ~QUEEN_SIDE;                 // files e-h
constexpr Bitboard CENTRE_BOX = 0x00003C3C3C3C0000ull;      // c3-f6
constexpr Bitboard CENTRE_SQUARES = 0x0000001818000000ull;  // d4, e4, d5, e5
constexpr Bitboard WHITE_HALF = 0x00000000FFFFFFFFull;
constexpr Bitboard BLACK_HALF = ~WHITE_HALF;

// Space areas: files c-f of ranks 2-4 for white, 5-7 for black.
constexpr Bitboard SPACE_AREA[2] = {0x000000003C3C3C00ull, 0x003C3C3C00000000ull};
// Ranks where a hole can be held: 4-6 for white, 3-5 for black.
constexpr Bitboard HOLE_RANKS[2] = {0x0000FFFFFF000000ull, 0x000000FFFFFF0000ull};

constexpr int32_t RESTRICTION_THRESHOLD[5] = {0, 1, 1, 2, 3};
constexpr int32_t KING_ATTACK_UNITS[5] = {0, 2, 2, 3, 5};

constexpr Bitboard file_mask(uint32_t file) { return FILE_A << file; }

// The neighbouring files: two, or one at the edge of the board.
constexpr Bitboard adjacent_files(uint32_t file) {
  Bitboard f = file_mask(file);
  return ((f & ~FILE_A) >> 1) | ((f & ~FILE_H) << 1);
}

// Every square on a rank further in c's pawn direction than s's rank.
constexpr Bitboard ranks_ahead(Colour c, Square s) {
  uint32_t rank = rank_of(s);
  if (c == WHITE) return rank == 7 ? 0 : ~Bitboard{0} << (8 * (rank + 1));
  return rank == 0 ? 0 : ~Bitboard{0} >> (8 * (8 - rank));
}

// Every square on a rank further against c's pawn direction than s's rank.
constexpr Bitboard ranks_behind(Colour c, Square s) { return ranks_ahead(c == WHITE ? BLACK : WHITE, s); }

// The set moved one rank in c's pawn direction.
constexpr Bitboard forward(Colour c, Bitboard b) { return c == WHITE ? b << 8 : b >> 8; }

// Squares attacked by c's pawns on the set, towards the a-file and towards the h-file.
constexpr Bitboard pawn_attacks_west(Colour c, Bitboard pawns) {
  return c == WHITE ? (pawns & ~FILE_A) << 7 : (pawns & ~FILE_A) >> 9;
}
constexpr Bitboard pawn_attacks_east(Colour c, Bitboard pawns) {
  return c == WHITE ? (pawns & ~FILE_H) << 9 : (pawns & ~FILE_H) >> 7;
}

constexpr int32_t distance(Square a, Square b) {
  int32_t df = std::abs(static_cast<int32_t>(file_of(a)) - static_cast<int32_t>(file_of(b)));
  int32_t dr = std::abs(static_cast<int32_t>(rank_of(a)) - static_cast<int32_t>(rank_of(b)));
  return std::max(df, dr);
}

// 6 minus the file and rank distances from the four centre squares: 6 on
// d4, e4, d5 and e5, 0 in the corners.
constexpr int32_t centrality(Square s) {
  int32_t file = static_cast<int32_t>(file_of(s)), rank = static_cast<int32_t>(rank_of(s));
  int32_t df = file < 4 ? 3 - file : file - 4;
  int32_t dr = rank < 4 ? 3 - rank : rank - 4;
  return 6 - df - dr;
}

constexpr uint32_t relative_rank(Colour c, Square s) { return c == WHITE ? rank_of(s) : 7 - rank_of(s); }

// The sets of one side that the features read.
struct SideSets {
  Bitboard pawn_att = 0;     // squares its pawns attack
  Bitboard king_zone = 0;    // its king square, the king's attacks, and that moved one rank ahead
  Bitboard attacked = 0;     // squares any of its units attacks
  Bitboard twice = 0;        // squares at least two of its units attack
  Bitboard minor_att = 0;    // squares its knights and bishops attack
  int32_t attack_units = 0;  // king attack units of its pieces reaching the enemy king zone
  Square king = NO_SQUARE;
};

// Material points of a side for the endgame scaling.
int32_t material_points(const Position& pos, Colour c) {
  return 3 * popcount(pos.pieces_of(c, KNIGHT) | pos.pieces_of(c, BISHOP)) +
         5 * popcount(pos.pieces_of(c, ROOK)) + 9 * popcount(pos.pieces_of(c, QUEEN));
}

// Adds one side's counts into the white-minus-black totals.
struct SideCounter {
  SideCounter(FeatureCounts& fc, Colour c) : counts(fc.counts), sign(c == WHITE ? 1 : -1) {}
  void add(int row, int32_t amount) const { counts[row] += sign * amount; }

  std::array<int32_t, EVAL_ROWS>& counts;
  int32_t sign;
};

// Pieces of c (knights to queens): square rows, mobility and the attack maps
// (unless quick), and the knight, bishop and rook terms.
void count_pieces(const Position& pos, Colour c, bool quick, std::array<SideSets, 2>& sets,
                  FeatureCounts& fc) {
  const Colour e = c ^ 1;
  SideSets& own_sets = sets[c];
  const SideSets& enemy_sets = sets[e];
  const SideCounter counter(fc, c);
  const Bitboard own = pos.colours[c];
  const Bitboard occupied = pos.occupied();
  const Bitboard enemy_pawns = pos.pieces_of(e, PAWN);
  const Bitboard all_pawns = pos.pieces[PAWN];

  for (PieceKind kind = KNIGHT; kind <= QUEEN; ++kind) {
    Bitboard pieces = pos.pieces_of(c, kind);
    while (pieces) {
      Square s = pop_lsb(pieces);
      counter.add(square_row(c, kind, s), 1);

      if (!quick) {
        Bitboard attacks = kind == KNIGHT   ? knight_attacks(s)
                           : kind == BISHOP ? bishop_attacks(s, occupied)
                           : kind == ROOK   ? rook_attacks(s, occupied)
                                            : queen_attacks(s, occupied);
        int32_t mobility = popcount(attacks & ~own & ~enemy_sets.pawn_att);
        counter.add(ROW_KNIGHT_MOBILITY + static_cast<int>(kind) - 1, mobility);
        if (mobility <= RESTRICTION_THRESHOLD[kind]) counter.add(ROW_RESTRICTED, 1);
        if (attacks & enemy_sets.king_zone) {
          counter.add(ROW_KING_ATTACKERS, 1);
          own_sets.attack_units += KING_ATTACK_UNITS[kind];
        }
        own_sets.twice |= own_sets.attacked & attacks;
        own_sets.attacked |= attacks;
        if (kind == KNIGHT || kind == BISHOP) own_sets.minor_att |= attacks;
      }

      if (kind == KNIGHT) counter.add(ROW_KNIGHT_CENTRE, centrality(s));
      if (kind == KNIGHT || kind == BISHOP) {
        uint32_t rank = relative_rank(c, s);
        if (rank >= 3 && rank <= 5 && (own_sets.pawn_att & bit(s)) &&
            !(enemy_pawns & adjacent_files(file_of(s)) & ranks_ahead(c, s)))
          counter.add(kind == KNIGHT ? ROW_KNIGHT_OUTPOST : ROW_BISHOP_OUTPOST, 1);
      }
      if (kind == ROOK) {
        Bitboard file = file_mask(file_of(s));
        if (!(all_pawns & file))
          counter.add(ROW_ROOK_OPEN_FILE, 1);
        else if (!(all_pawns & own & file))
          counter.add(ROW_ROOK_SEMI_OPEN_FILE, 1);
        if (relative_rank(c, s) == 6) counter.add(ROW_ROOK_SEVENTH, 1);
      }
    }
  }
}

// Pawns of c: square rows, passed pawns and their terms, pawn structure.
void count_pawns(const Position& pos, Colour c, const std::array<SideSets, 2>& sets, FeatureCounts& fc) {
  const Colour e = c ^ 1;
  const SideCounter counter(fc, c);
  const Bitboard own_pawns = pos.pieces_of(c, PAWN);
  const Bitboard enemy_pawns = pos.pieces_of(e, PAWN);
  const Bitboard occupied = pos.occupied();
  const Square own_king = sets[c].king, enemy_king = sets[e].king;
  const bool enemy_pawns_and_king_only =
      !(pos.colours[e] & (pos.pieces[KNIGHT] | pos.pieces[BISHOP] | pos.pieces[ROOK] | pos.pieces[QUEEN]));
  const int32_t tempo_slack = pos.side_to_move == c ? 0 : 1;

  Bitboard pawns = own_pawns;
  while (pawns) {
    Square s = pop_lsb(pawns);
    uint32_t rank = relative_rank(c, s);
    uint32_t file = file_of(s);
    Bitboard file_bb = file_mask(file);
    Bitboard ahead = ranks_ahead(c, s);
    Bitboard sides = adjacent_files(file);
    // Pawns stand on their 2nd to 7th ranks in any position read from a FEN;
    // a hand-built one with a pawn elsewhere gets no square or passed row.
    if (rank >= 1 && rank <= 6) counter.add(square_row(c, PAWN, s), 1);

    if (!(enemy_pawns & (file_bb | sides) & ahead)) {
      if (rank >= 1 && rank <= 6) counter.add(ROW_PASSED_2 + static_cast<int>(rank) - 1, 1);
      if (rank < 7) {
        Square front = c == WHITE ? s + 8 : s - 8;
        if (!(occupied & bit(front))) counter.add(ROW_PASSED_FREE, 1);
        if (own_king != NO_SQUARE && enemy_king != NO_SQUARE)
          counter.add(ROW_PASSED_KING, distance(enemy_king, front) - distance(own_king, front));
      }
      // The first piece behind the pawn on its file, if it is a rook.
      Bitboard behind = rook_attacks(s, occupied) & file_bb & ranks_behind(c, s) & pos.pieces[ROOK];
      if (behind) fc.counts[ROW_ROOK_BEHIND_PASSER] += (pos.colours[WHITE] & behind) ? 1 : -1;

      if (enemy_pawns_and_king_only && enemy_king != NO_SQUARE && !(occupied & file_bb & ahead)) {
        int32_t pawn_distance = 7 - static_cast<int32_t>(rank) - (rank == 1 ? 1 : 0);
        Square promotion = make_square(file, c == WHITE ? 7 : 0);
        if (pawn_distance < distance(enemy_king, promotion) - tempo_slack) counter.add(ROW_UNSTOPPABLE, 1);
      }
    }

    if (!(own_pawns & sides)) counter.add(ROW_ISOLATED, 1);
    if (own_pawns & file_bb & ahead) counter.add(ROW_DOUBLED, 1);
    if ((sets[c].pawn_att & bit(s)) || (own_pawns & sides & (RANK_1 << (8 * rank_of(s)))))
      counter.add(ROW_CONNECTED, 1);
    if (CENTRE_SQUARES & bit(s)) counter.add(ROW_PAWN_CENTRE, 1);
  }
}

// The king of c: its square, pawn shelter, open files, centrality.
void count_king(const Position& pos, Colour c, const SideSets& own_sets, FeatureCounts& fc) {
  const Square k = own_sets.king;
  if (k == NO_SQUARE) return;
  const SideCounter counter(fc, c);
  const Bitboard own_pawns = pos.pieces_of(c, PAWN);
  const uint32_t file = file_of(k);
  counter.add(square_row(c, KING, k), 1);

  Bitboard files = file_mask(file) | adjacent_files(file);
  Bitboard first = forward(c, RANK_1 << (8 * rank_of(k)));
  Bitboard shelter_ranks = first | forward(c, first);
  counter.add(ROW_SHELTER, popcount(own_pawns & files & shelter_ranks));

  int32_t open = 0;
  for (int32_t f = static_cast<int32_t>(file) - 1; f <= static_cast<int32_t>(file) + 1; ++f)
    if (f >= 0 && f < 8 && !(own_pawns & file_mask(static_cast<uint32_t>(f)))) ++open;
  counter.add(ROW_KING_OPEN_FILE, open);
  counter.add(ROW_KING_CENTRE, centrality(k));
}

// Everything of side c that needs both sides' maps complete.
void count_side(const Position& pos, Colour c, bool quick, const std::array<SideSets, 2>& sets,
                FeatureCounts& fc) {
  const Colour e = c ^ 1;
  const SideSets& own_sets = sets[c];
  const SideSets& enemy_sets = sets[e];
  const SideCounter counter(fc, c);
  const Bitboard enemy = pos.colours[e];
  const bool to_move = pos.side_to_move == c;
  const Bitboard enemy_pieces =
      enemy & (pos.pieces[KNIGHT] | pos.pieces[BISHOP] | pos.pieces[ROOK] | pos.pieces[QUEEN]);

  // Material and the bishop pair.
  for (PieceKind kind = PAWN; kind <= QUEEN; ++kind)
    counter.add(ROW_PAWN + static_cast<int>(kind), popcount(pos.pieces_of(c, kind)));
  if (popcount(pos.pieces_of(c, BISHOP)) >= 2) counter.add(ROW_BISHOP_PAIR, 1);

  // Pawn attacks on pieces, and own units guarded by a pawn.
  counter.add(to_move ? ROW_THREAT_BY_PAWN : ROW_THREAT_BY_PAWN_ANSWERABLE,
              popcount(enemy_pieces & own_sets.pawn_att));
  for (PieceKind kind = PAWN; kind <= QUEEN; ++kind)
    counter.add(ROW_PAWN_GUARDED_BY_PAWN + static_cast<int>(kind),
                popcount(pos.pieces_of(c, kind) & own_sets.pawn_att));

  count_pawns(pos, c, sets, fc);

  // Own pawns on the colour of each own bishop.
  Bitboard bishops = pos.pieces_of(c, BISHOP);
  while (bishops) {
    Square s = pop_lsb(bishops);
    Bitboard colour = (LIGHT_SQUARES & bit(s)) ? LIGHT_SQUARES : ~LIGHT_SQUARES;
    counter.add(ROW_BISHOP_PAWNS, popcount(pos.pieces_of(c, PAWN) & colour));
  }

  // Space: the safe central squares of the own side, double when a pawn shields them.
  Bitboard own_pawns = pos.pieces_of(c, PAWN);
  Bitboard area = SPACE_AREA[c] & ~own_pawns & ~enemy_sets.pawn_att;
  Bitboard shielded = c == WHITE ? (own_pawns >> 8) | (own_pawns >> 16) | (own_pawns >> 24)
                                 : (own_pawns << 8) | (own_pawns << 16) | (own_pawns << 24);
  counter.add(ROW_SPACE, popcount(area) + popcount(area & shielded));

  count_king(pos, c, own_sets, fc);

  if (quick) return;

  counter.add(ROW_THREAT_BY_MINOR,
              popcount(enemy & (pos.pieces[ROOK] | pos.pieces[QUEEN]) & own_sets.minor_att));
  counter.add(to_move ? ROW_HANGING : ROW_HANGING_ANSWERABLE,
              popcount(enemy & ~pos.pieces[KING] & own_sets.attacked & ~enemy_sets.attacked));
  counter.add(ROW_TERRITORY,
              popcount((c == WHITE ? BLACK_HALF : WHITE_HALF) & own_sets.attacked & ~enemy_sets.pawn_att));
  counter.add(ROW_CENTRE_CONTROL, popcount(CENTRE_BOX & own_sets.attacked));

  // Squares the enemy pawns attack now or after up to three steps forward.
  Bitboard enemy_pawns = pos.pieces_of(e, PAWN);
  Bitboard reach = enemy_pawns | forward(e, enemy_pawns) | forward(e, forward(e, enemy_pawns)) |
                   forward(e, forward(e, forward(e, enemy_pawns)));
  Bitboard enemy_pawn_reach = pawn_attacks_west(e, reach) | pawn_attacks_east(e, reach);
  counter.add(ROW_HOLES_HELD, popcount(own_sets.attacked & HOLE_RANKS[c] & ~enemy_pawn_reach));

  if (pos.pieces_of(c, QUEEN)) {
    int32_t units = own_sets.attack_units + popcount(own_sets.attacked & enemy_sets.king_zone);
    counter.add(ROW_KING_DANGER, std::min(units * units, 900) / 9);
  }

  for (PieceKind kind = PAWN; kind <= QUEEN; ++kind) {
    Bitboard units = pos.pieces_of(c, kind);
    counter.add(ROW_LOOSE_PAWN + static_cast<int>(kind), popcount(units & ~own_sets.attacked));
    counter.add(ROW_PAWN_GUARDED_TWICE + static_cast<int>(kind), popcount(units & own_sets.twice));
  }
}

}  // namespace

int32_t game_phase(const Position& pos) {
  int32_t phase = popcount(pos.pieces[KNIGHT]) + popcount(pos.pieces[BISHOP]) +
                  2 * popcount(pos.pieces[ROOK]) + 4 * popcount(pos.pieces[QUEEN]);
  return std::min(phase, 24);
}

FeatureCounts count_features(const Position& pos, bool quick) {
  FeatureCounts fc;
  std::array<SideSets, 2> sets;

  // Pawn attacks and king zones first: the piece terms of each side read the other's.
  for (Colour c = WHITE; c <= BLACK; ++c) {
    SideSets& s = sets[c];
    Bitboard pawns = pos.pieces_of(c, PAWN);
    Bitboard west = pawn_attacks_west(c, pawns), east = pawn_attacks_east(c, pawns);
    s.pawn_att = west | east;
    s.attacked = s.pawn_att;
    s.twice = west & east;
    s.king = king_square(pos, c);
    if (s.king != NO_SQUARE) {
      Bitboard zone = bit(s.king) | king_attacks(s.king);
      s.king_zone = zone | forward(c, zone);
      if (!quick) {
        s.twice |= s.attacked & king_attacks(s.king);
        s.attacked |= king_attacks(s.king);
      }
    }
  }
  for (Colour c = WHITE; c <= BLACK; ++c) count_pieces(pos, c, quick, sets, fc);
  for (Colour c = WHITE; c <= BLACK; ++c) count_side(pos, c, quick, sets, fc);

  fc.counts[ROW_TEMPO] = pos.side_to_move == WHITE ? 1 : -1;
  fc.phase = game_phase(pos);
  return fc;
}

int32_t endgame_scale(const Position& pos, Colour strong) {
  const Colour weak = strong ^ 1;
  const int32_t strong_pawns = popcount(pos.pieces_of(strong, PAWN));
  const int32_t weak_pawns = popcount(pos.pieces_of(weak, PAWN));

  if (strong_pawns == 0) {
    int32_t strong_points = material_points(pos, strong);
    if (strong_points < 4) return 0;
    if (strong_points - material_points(pos, weak) < 4) return 16;
  }

  const Bitboard pawns = pos.pieces[PAWN];
  const bool one_rook_each =
      popcount(pos.pieces_of(WHITE, ROOK)) == 1 && popcount(pos.pieces_of(BLACK, ROOK)) == 1;
  const bool spread = (pawns & QUEEN_SIDE) && (pawns & KING_SIDE);
  if (one_rook_each && !(pos.pieces[KNIGHT] | pos.pieces[BISHOP] | pos.pieces[QUEEN]) && !spread &&
      weak_pawns >= 1 && strong_pawns - weak_pawns < 2)
    return 80;

  const Bitboard bishops = pos.pieces[BISHOP];
  if (popcount(pos.pieces_of(WHITE, BISHOP)) == 1 && popcount(pos.pieces_of(BLACK, BISHOP)) == 1 &&
      !(pos.pieces[KNIGHT] | pos.pieces[ROOK] | pos.pieces[QUEEN]) && popcount(bishops & LIGHT_SQUARES) == 1)
    return 64;

  return 128;
}

int32_t evaluate_hand_crafted(const Position& pos, const EvalParameters& params, bool quick) {
  const FeatureCounts fc = count_features(pos, quick);
  int32_t mg = 0, eg = 0;
  for (int r = 0; r < EVAL_ROWS; ++r) {
    mg += fc.counts[r] * params.middlegame(r);
    eg += fc.counts[r] * params.endgame(r);
  }
  const int32_t blended = mg * fc.phase + eg * (24 - fc.phase);
  int32_t score = blended / 24;
  const Colour strong = blended >= 24 ? WHITE : BLACK;
  score = score * endgame_scale(pos, strong) / 128;
  score = std::clamp(score, -EVAL_LIMIT, EVAL_LIMIT);
  return pos.side_to_move == WHITE ? score : -score;
}

int32_t material_square_score(const Position& pos) {
  int32_t mg = 0, eg = 0;
  for (Square s = 0; s < 64; ++s) {
    Piece p = pos.board[s];
    if (p == EMPTY) continue;
    Colour c = colour_of(p);
    PieceKind kind = kind_of(p);
    PhaseValue material = material_value(kind), square = square_value(c, kind, s);
    int32_t sign = c == WHITE ? 1 : -1;
    mg += sign * (material.middlegame + square.middlegame);
    eg += sign * (material.endgame + square.endgame);
  }
  int32_t phase = game_phase(pos);
  return (mg * phase + eg * (24 - phase)) / 24;
}

}  // namespace tevo
