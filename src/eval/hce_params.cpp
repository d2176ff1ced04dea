/*
 * Holds the weights of the hand-crafted evaluation and builds them into flat parameter sets, one
 * for the normal form and one for the quick form. The readable tables are copied at compile time
 * into rows, each a middlegame and endgame pair, which the evaluation multiplies by the matching
 * feature counts. Callers either read the two constant sets or take a copy with rescaled material.
 * The label and lookup functions at the end go back from row numbers to names and from squares to
 * weights, so they depend on the same row layout.
 */
#include "eval/hce_params.hpp"

namespace tevo {

namespace {

// Weights apply to one unit of a white-minus-black count, so a positive weight favours the side
// that has the feature. The phase blends the pair: at phase 12 a pawn of 76 and 102 is worth (76 *
// 12 + 102 * 12) / 24 = 89.
struct NamedRow {
  const char* name;
  int32_t middlegame;
  int32_t endgame;
  bool in_quick;  // the quick form keeps the weights; otherwise they are 0, 0
};

// The position in this list is the row number, so the order must match the ROW_ constants that the
// counting code uses; an entry inserted in the middle would shift the weights after it. The first
// five follow the PieceKind order, which material_value relies on.
constexpr std::array<NamedRow, NAMED_ROWS> NAMED = {{
    {"pawn", 76, 102, true},
    {"knight", 318, 279, true},
    {"bishop", 349, 316, true},
    {"rook", 498, 494, true},
    {"queen", 1121, 937, true},
    {"bishop pair", 38, 43, true},
    {"knight mobility", 5, 3, false},
    {"bishop mobility", 5, 4, false},
    {"rook mobility", 4, 3, false},
    {"queen mobility", 4, -7, false},
    {"knight centre", 8, 2, true},
    {"knight outpost", 38, 13, true},
    {"bishop outpost", 39, -10, true},
    {"rook open file", 48, -3, true},
    {"rook semi-open file", 13, 12, true},
    {"rook seventh", 43, 3, true},
    {"threat by pawn", 45, 84, true},
    {"threat by minor", 47, -4, false},
    {"hanging", 11, 49, false},
    {"passed 2", -8, -31, true},
    {"passed 3", -20, -13, true},
    {"passed 4", -23, 23, true},
    {"passed 5", -6, 56, true},
    {"passed 6", 47, 90, true},
    {"passed 7", 192, 118, true},
    {"passed free", 4, 41, true},
    {"passed king", -8, 19, true},
    {"isolated", -4, -14, true},
    {"doubled", -8, -6, true},
    {"connected", 5, 8, true},
    {"pawn centre", 9, -10, true},
    {"territory", -1, 4, false},
    {"centre control", 0, 0, false},
    {"king attackers", -2, 2, false},
    {"king danger", 1, 7, false},
    {"shelter", 17, -12, true},
    {"king open file", -20, -3, true},
    {"king centre", -8, 9, true},
    {"tempo", 12, 7, true},
    {"threat by pawn, answerable", 36, 17, true},
    {"hanging, answerable", 8, 35, false},
    {"restricted", 1, -35, false},
    {"space", 3, 0, true},
    {"holes held", 8, -7, false},
    {"bishop pawns", 0, -12, true},
    {"rook behind passer", 8, 19, true},
    {"unstoppable", -221, 155, true},
    {"loose pawn", -5, 7, false},
    {"loose knight", -3, -1, false},
    {"loose bishop", -2, -1, false},
    {"loose rook", 4, -6, false},
    {"loose queen", -7, 7, false},
    {"pawn guarded twice", 1, 1, false},
    {"knight guarded twice", 5, -1, false},
    {"bishop guarded twice", 0, 10, false},
    {"rook guarded twice", 10, -1, false},
    {"queen guarded twice", 0, 9, false},
    {"pawn guarded by a pawn", 2, 5, true},
    {"knight guarded by a pawn", -3, -2, true},
    {"bishop guarded by a pawn", -5, 14, true},
    {"rook guarded by a pawn", -8, 9, true},
    {"queen guarded by a pawn", -13, 18, true},
}};

// Square tables as the owner sees the board: the first line is its 8th
// rank, columns are the folded files a/h, b/g, c/f, d/e, each entry a
// middlegame / endgame pair.
using SquareTable = std::array<std::array<PhaseValue, 4>, 8>;

// Pawns: 7th rank first, down to the 2nd; ranks 1 and 8 have no rows.
constexpr std::array<std::array<PhaseValue, 4>, 6> PAWN_TABLE = {{
    {{{1, -9}, {1, 5}, {-1, 2}, {0, 2}}},
    {{{11, 9}, {7, 4}, {7, 4}, {0, -3}}},
    {{{3, 6}, {6, 2}, {1, -1}, {-1, 1}}},
    {{{-7, 3}, {-6, 0}, {4, -6}, {1, -1}}},
    {{{-3, -3}, {-5, -4}, {-4, -4}, {-10, 0}}},
    {{{-11, -3}, {-5, -2}, {0, 3}, {-13, -3}}},
}};

// Reading example: the second entry of the last line, 3 / -6, is for a knight on b1 or g1.
constexpr SquareTable KNIGHT_TABLE = {{
    {{{-4, -3}, {0, -1}, {-1, -1}, {0, 0}}},
    {{{-3, -3}, {-2, -1}, {1, 1}, {1, 3}}},
    {{{0, -2}, {3, 0}, {3, 2}, {6, 2}}},
    {{{0, -2}, {4, -2}, {3, 8}, {-1, 8}}},
    {{{-3, -6}, {3, -2}, {0, 4}, {-9, 4}}},
    {{{-3, -7}, {3, 1}, {-4, -3}, {0, 2}}},
    {{{6, -3}, {1, -1}, {2, -6}, {-1, -6}}},
    {{{-1, -2}, {3, -6}, {-3, -10}, {-5, -8}}},
}};

constexpr SquareTable BISHOP_TABLE = {{
    {{{0, -1}, {-1, -2}, {-1, -2}, {0, 0}}},
    {{{-5, -3}, {-2, 0}, {-2, 3}, {-1, 4}}},
    {{{2, -3}, {2, -2}, {0, 2}, {1, 3}}},
    {{{0, 0}, {-1, 5}, {1, 1}, {6, 4}}},
    {{{0, -3}, {-3, -1}, {-5, 4}, {8, 1}}},
    {{{3, -2}, {2, -1}, {6, 2}, {0, 3}}},
    {{{7, -2}, {13, -7}, {0, -5}, {0, -1}}},
    {{{-1, -2}, {2, -4}, {-12, -1}, {-1, -5}}},
}};

constexpr SquareTable ROOK_TABLE = {{
    {{{4, -2}, {4, -3}, {3, -4}, {6, -11}}},
    {{{-1, -1}, {-1, 0}, {-1, 0}, {2, 1}}},
    {{{2, 10}, {4, 10}, {7, 10}, {8, 12}}},
    {{{0, 7}, {1, 8}, {9, 5}, {4, 5}}},
    {{{-9, 6}, {-2, 6}, {0, 7}, {-2, 3}}},
    {{{-14, -3}, {-6, -3}, {-2, -3}, {-2, -4}}},
    {{{-12, -9}, {-2, -8}, {-2, -6}, {-1, -9}}},
    {{{-11, -3}, {-3, -6}, {8, -9}, {8, -11}}},
}};

constexpr SquareTable QUEEN_TABLE = {{
    {{{0, -2}, {1, 1}, {1, 0}, {2, 1}}},
    {{{-2, -1}, {-1, 0}, {3, 3}, {4, 5}}},
    {{{0, -1}, {2, 1}, {2, 3}, {8, 6}}},
    {{{0, 0}, {-2, 1}, {4, 3}, {3, 4}}},
    {{{-5, -2}, {-1, 1}, {-4, 2}, {-1, 6}}},
    {{{-7, -3}, {2, -2}, {3, 1}, {0, -1}}},
    {{{-4, -3}, {-3, -5}, {6, -5}, {0, -4}}},
    {{{-2, -3}, {-1, -4}, {-2, -2}, {4, -6}}},
}};

constexpr SquareTable KING_TABLE = {{
    {{{-3, -15}, {1, 0}, {0, -1}, {0, 1}}},
    {{{0, -2}, {1, 6}, {0, 2}, {0, 9}}},
    {{{-1, -3}, {1, 5}, {1, -3}, {-2, -21}}},
    {{{-1, -3}, {1, 9}, {0, 7}, {-1, 1}}},
    {{{-1, -7}, {1, -1}, {1, 0}, {-1, -4}}},
    {{{-1, 1}, {4, 6}, {2, 3}, {2, -1}}},
    {{{-1, 4}, {0, 11}, {-3, 5}, {-2, -3}}},
    {{{1, -6}, {8, 7}, {-13, 5}, {7, -11}}},
}};

// Indexed by PieceKind. The pawn slot is null because its table has six lines and another type;
// loops over this array must start at KNIGHT.
constexpr const SquareTable* PIECE_TABLES[6] = {nullptr,     &KNIGHT_TABLE, &BISHOP_TABLE,
                                                &ROOK_TABLE, &QUEEN_TABLE,  &KING_TABLE};

// Packs a row as two neighbouring values, middlegame at the even index and endgame after it; row 3
// fills values 6 and 7.
constexpr void set_row(EvalParameters& p, int row, int32_t middlegame, int32_t endgame) {
  p.values[2 * row] = middlegame;
  p.values[2 * row + 1] = endgame;
}

// Both forms from the tables; the quick form zeroes the rows it does not use.
constexpr EvalParameters build_parameters(bool quick) {
  // Starts with zeros, so a row skipped below has no effect on the score.
  EvalParameters p{};
  for (int r = 0; r < NAMED_ROWS; ++r) {
    const NamedRow& n = NAMED[r];
    if (!quick || n.in_quick) set_row(p, r, n.middlegame, n.endgame);
  }
  for (uint32_t rank = 1; rank <= 6; ++rank)
    for (uint32_t f = 0; f < 4; ++f) {
      PhaseValue v = PAWN_TABLE[6 - rank][f];
      set_row(p, pawn_square_row(rank, f), v.middlegame, v.endgame);
    }
  for (PieceKind kind = KNIGHT; kind <= KING; ++kind) {
    // The quick form keeps square weights for pawns and kings only. Counting still fills the
    // square rows of the other pieces, so their zero weights are what removes them from the score.
    if (quick && kind != KING) continue;
    for (uint32_t rank = 0; rank < 8; ++rank)
      for (uint32_t f = 0; f < 4; ++f) {
        PhaseValue v = (*PIECE_TABLES[kind])[7 - rank][f];
        set_row(p, piece_square_row(kind, rank, f), v.middlegame, v.endgame);
      }
  }
  return p;
}

constexpr EvalParameters NORMAL = build_parameters(false);
constexpr EvalParameters QUICK = build_parameters(true);

constexpr const char* PIECE_NAMES[6] = {"pawn", "knight", "bishop", "rook", "queen", "king"};

}  // namespace

const EvalParameters& normal_parameters() { return NORMAL; }

const EvalParameters& quick_parameters() { return QUICK; }

// Scales only the middlegame half of the five material rows and leaves the endgame half alone. The
// division truncates: at 90 percent a knight's 318 becomes 286. Both forms can start from NAMED
// because the quick form keeps these rows unchanged.
EvalParameters make_parameters(bool quick, int32_t middlegame_material_percent) {
  EvalParameters p = quick ? QUICK : NORMAL;
  for (int kind = ROW_PAWN; kind <= ROW_QUEEN; ++kind)
    p.values[2 * kind] = NAMED[kind].middlegame * middlegame_material_percent / 100;
  return p;
}

// Gives an empty string for a row out of range, the table name for a named row, and otherwise the
// piece with its two mirrored squares.
std::string row_label(int row) {
  if (row < 0 || row >= EVAL_ROWS) return "";
  if (row < NAMED_ROWS) return NAMED[row].name;
  PieceKind kind;
  int offset;
  if (row < piece_square_row(KNIGHT, 0, 0)) {
    kind = PAWN;
    offset = row - pawn_square_row(0, 0);
  } else {
    // Each piece from the knight up has 32 rows, 8 ranks of 4 folded files. Row 91 gives (91 - 54)
    // / 32 = 1, the knight; its offset 5 is rank 1, file 1, so the label reads "knight b2/g2".
    kind = static_cast<PieceKind>((row - 54) / 32);
    offset = row - piece_square_row(kind, 0, 0);
  }
  int rank = offset / 4, file = offset % 4;
  std::string label = PIECE_NAMES[kind];
  label += ' ';
  label += static_cast<char>('a' + file);
  label += static_cast<char>('1' + rank);
  label += '/';
  label += static_cast<char>('h' - file);
  label += static_cast<char>('1' + rank);
  return label;
}

// Reads the normal set, so the quick form and the material percentage do not change it. The king
// has no material row and gets zeros.
PhaseValue material_value(PieceKind kind) {
  if (kind > QUEEN) return {0, 0};
  return {NORMAL.middlegame(static_cast<int>(kind)), NORMAL.endgame(static_cast<int>(kind))};
}

PhaseValue square_value(Colour c, PieceKind kind, Square s) {
  if (kind > KING || s >= 64) return {0, 0};
  if (kind == PAWN) {
    uint32_t rank = c == WHITE ? rank_of(s) : 7 - rank_of(s);
    // Pawns have no rows for their first and last ranks, so computing one here would pick up a
    // weight that belongs to another feature.
    if (rank == 0 || rank == 7) return {0, 0};
  }
  int row = square_row(c, kind, s);
  return {NORMAL.middlegame(row), NORMAL.endgame(row)};
}

}  // namespace tevo
