// The weights of the hand-crafted evaluation: 246 feature rows, each a
// middlegame and an endgame value, in a normal and a quick form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "types/types.hpp"

namespace tevo {

constexpr int EVAL_ROWS = 246;

// Named rows (0-61). The square rows follow: pawns from PAWN_SQUARE_ROWS,
// then knight, bishop, rook, queen and king squares, 32 rows each.
enum EvalRow : int {
  ROW_PAWN = 0,
  ROW_KNIGHT = 1,
  ROW_BISHOP = 2,
  ROW_ROOK = 3,
  ROW_QUEEN = 4,
  ROW_BISHOP_PAIR = 5,
  ROW_KNIGHT_MOBILITY = 6,  // +1 per kind: bishop 7, rook 8, queen 9
  ROW_KNIGHT_CENTRE = 10,
  ROW_KNIGHT_OUTPOST = 11,
  ROW_BISHOP_OUTPOST = 12,
  ROW_ROOK_OPEN_FILE = 13,
  ROW_ROOK_SEMI_OPEN_FILE = 14,
  ROW_ROOK_SEVENTH = 15,
  ROW_THREAT_BY_PAWN = 16,
  ROW_THREAT_BY_MINOR = 17,
  ROW_HANGING = 18,
  ROW_PASSED_2 = 19,  // a passed pawn on its 2nd rank; one row per rank up to the 7th
  ROW_PASSED_3 = 20,
  ROW_PASSED_4 = 21,
  ROW_PASSED_5 = 22,
  ROW_PASSED_6 = 23,
  ROW_PASSED_7 = 24,
  ROW_PASSED_FREE = 25,
  ROW_PASSED_KING = 26,
  ROW_ISOLATED = 27,
  ROW_DOUBLED = 28,
  ROW_CONNECTED = 29,
  ROW_PAWN_CENTRE = 30,
  ROW_TERRITORY = 31,
  ROW_CENTRE_CONTROL = 32,
  ROW_KING_ATTACKERS = 33,
  ROW_KING_DANGER = 34,
  ROW_SHELTER = 35,
  ROW_KING_OPEN_FILE = 36,
  ROW_KING_CENTRE = 37,
  ROW_TEMPO = 38,
  ROW_THREAT_BY_PAWN_ANSWERABLE = 39,
  ROW_HANGING_ANSWERABLE = 40,
  ROW_RESTRICTED = 41,
  ROW_SPACE = 42,
  ROW_HOLES_HELD = 43,
  ROW_BISHOP_PAWNS = 44,
  ROW_ROOK_BEHIND_PASSER = 45,
  ROW_UNSTOPPABLE = 46,
  ROW_LOOSE_PAWN = 47,            // +kind up to the queen (51)
  ROW_PAWN_GUARDED_TWICE = 52,    // +kind up to the queen (56)
  ROW_PAWN_GUARDED_BY_PAWN = 57,  // +kind up to the queen (61)
  PAWN_SQUARE_ROWS = 62,
  NAMED_ROWS = 62,
};

// Row of a pawn on relative rank 1..6 (0-based: its 2nd to 7th rank) and
// folded file 0..3 (a/h, b/g, c/f, d/e).
constexpr int pawn_square_row(uint32_t relative_rank, uint32_t folded_file) {
  return 58 + 4 * static_cast<int>(relative_rank) + static_cast<int>(folded_file);
}

// Row of a knight .. king on relative rank 0..7 and folded file 0..3.
constexpr int piece_square_row(PieceKind kind, uint32_t relative_rank, uint32_t folded_file) {
  return 54 + 32 * static_cast<int>(kind) + 4 * static_cast<int>(relative_rank) +
         static_cast<int>(folded_file);
}

// Row of the square table entry of a piece of this colour and kind on s.
constexpr int square_row(Colour c, PieceKind kind, Square s) {
  uint32_t rank = c == WHITE ? rank_of(s) : 7 - rank_of(s);
  uint32_t file = file_of(s) < 4 ? file_of(s) : 7 - file_of(s);
  return kind == PAWN ? pawn_square_row(rank, file) : piece_square_row(kind, rank, file);
}

// 492 weights in row order, each row's middlegame value before its endgame value.
struct EvalParameters {
  std::array<int32_t, 2 * EVAL_ROWS> values{};

  constexpr int32_t middlegame(int row) const { return values[2 * row]; }
  constexpr int32_t endgame(int row) const { return values[2 * row + 1]; }
};

// The tuned weights as they stand, with the middlegame material unscaled.
const EvalParameters& normal_parameters();

// The quick form: the attack-map, mobility and piece-square rows of the
// knight, bishop, rook and queen are zero.
const EvalParameters& quick_parameters();

// The parameter set of one search or report: the normal or quick form with
// the five middlegame material values scaled by percent (10..300), the
// fraction dropped. Endgame material is never scaled.
EvalParameters make_parameters(bool quick, int32_t middlegame_material_percent);

// The report's label of a row: its name ("knight outpost") or, for a square
// row, the piece and both squares it covers ("knight c3/f3").
std::string row_label(int row);

// A middlegame / endgame pair.
struct PhaseValue {
  int32_t middlegame;
  int32_t endgame;
};

// Material of a pawn .. queen in the normal parameters (the king is 0, 0).
PhaseValue material_value(PieceKind kind);

// Piece-square value of a piece of this colour and kind on s in the normal
// parameters (pawns on their first or last rank are 0, 0).
PhaseValue square_value(Colour c, PieceKind kind, Square s);

}  // namespace tevo
