// The hand-crafted evaluation: single features on small boards, symmetry over
// random games, the endgame scaling, the clamp and the quick form.
#include "eval/hce.hpp"

#include <gtest/gtest.h>

#include "eval/hce_params.hpp"
#include "eval_helpers.hpp"

namespace tevo {
namespace {

using eval_testing::colour_flipped;
using eval_testing::fen;
using eval_testing::file_flipped;
using eval_testing::random_game_positions;

// Rows the quick form does not count: mobility, restricted, king attackers
// and everything read from the attack maps.
constexpr int QUICK_SKIPPED_ROWS[] = {6,  7,  8,  9,  17, 18, 31, 32, 33, 34, 40, 41,
                                      43, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56};

bool skipped_by_quick_form(int row) {
  for (int r : QUICK_SKIPPED_ROWS)
    if (r == row) return true;
  return false;
}

// The phase-blended sum before endgame scaling and clamping, white's view.
int32_t unscaled_white_score(const Position& pos, const EvalParameters& params) {
  FeatureCounts fc = count_features(pos, false);
  int32_t mg = 0, eg = 0;
  for (int r = 0; r < EVAL_ROWS; ++r) {
    mg += fc.counts[r] * params.middlegame(r);
    eg += fc.counts[r] * params.endgame(r);
  }
  return (mg * fc.phase + eg * (24 - fc.phase)) / 24;
}

TEST(HandCrafted, StartPositionScoresTheTempoForEitherSide) {
  for (const char* text : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                           "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"}) {
    Position pos = fen(text);
    EXPECT_EQ(evaluate_hand_crafted(pos, normal_parameters(), false), 12) << text;
    EXPECT_EQ(evaluate_hand_crafted(pos, quick_parameters(), true), 12) << text;
    FeatureCounts fc = count_features(pos, false);
    EXPECT_EQ(fc.phase, 24);
    for (int r = 0; r < EVAL_ROWS; ++r) {
      if (r == ROW_TEMPO) continue;
      EXPECT_EQ(fc.counts[r], 0) << row_label(r);
    }
  }
}

struct FeatureCase {
  const char* fen;
  int row;
  int32_t count;
};

// Counts worked out by hand, one row at a time.
const FeatureCase FEATURE_CASES[] = {
    // A lone passed pawn on a2 against a king on g8.
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_PASSED_2, 1},
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_PASSED_FREE, 1},
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_PASSED_KING, 4},  // g8-a3 is 6, a1-a3 is 2
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_ISOLATED, 1},
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_SHELTER, 1},
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_KING_OPEN_FILE, -2},  // b-file for white; f, g, h for black
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_KING_CENTRE, -1},     // a1 is 0, g8 is 1
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_PAWN_CENTRE, 0},
    // The double step counts: 5 moves to queen against a king 6 away, which
    // is one too few when the king moves first.
    {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", ROW_UNSTOPPABLE, 1},
    {"6k1/8/8/8/8/8/P7/K7 b - - 0 1", ROW_UNSTOPPABLE, 0},
    {"7k/8/8/8/8/8/P7/K7 b - - 0 1", ROW_UNSTOPPABLE, 1},
    // A blocker on the pawn's path, or an enemy piece anywhere, stops it.
    {"6k1/8/8/8/8/n7/P7/K7 w - - 0 1", ROW_UNSTOPPABLE, 0},
    {"6k1/8/8/8/8/n7/P7/K7 w - - 0 1", ROW_PASSED_FREE, 0},
    {"6kn/8/8/8/8/8/P7/K7 w - - 0 1", ROW_UNSTOPPABLE, 0},
    // A black pawn on its 7th rank, white to move.
    {"4k3/8/8/8/8/8/p7/4K3 w - - 0 1", ROW_PASSED_7, -1},
    {"4k3/8/8/8/8/8/p7/4K3 w - - 0 1", ROW_UNSTOPPABLE, -1},
    {"4k3/8/8/8/8/8/p7/4K3 w - - 0 1", pawn_square_row(6, 0), -1},
    // Enemy pawns ahead on the same or a neighbouring file stop a passer.
    {"4k3/3p4/8/4P3/8/8/8/4K3 w - - 0 1", ROW_PASSED_5, 0},
    {"4k3/3p4/8/4P3/8/8/8/4K3 w - - 0 1", ROW_PASSED_7, 0},
    {"4k3/8/8/4P3/8/3p4/8/4K3 w - - 0 1", ROW_PASSED_5, 1},
    {"4k3/8/8/4P3/8/3p4/8/4K3 w - - 0 1", ROW_PASSED_6, -1},
    // Rooks behind passed pawns, counted by the rook's colour.
    {"4k3/8/8/3P4/8/8/8/3RK3 w - - 0 1", ROW_ROOK_BEHIND_PASSER, 1},
    {"3rk3/8/8/3P4/8/8/8/3RK3 w - - 0 1", ROW_ROOK_BEHIND_PASSER, 1},
    {"4k3/8/8/3P4/8/3N4/8/3RK3 w - - 0 1", ROW_ROOK_BEHIND_PASSER, 0},
    {"4k3/8/8/3P4/8/8/8/3rK3 w - - 0 1", ROW_ROOK_BEHIND_PASSER, -1},
    {"3R4/7k/8/8/3p4/8/8/4K3 w - - 0 1", ROW_ROOK_BEHIND_PASSER, 1},
    {"3R4/7k/8/8/3p4/8/8/4K3 w - - 0 1", ROW_PASSED_5, -1},
    // Pawn structure.
    {"4k3/8/8/8/4P3/4P3/8/4K3 w - - 0 1", ROW_DOUBLED, 1},
    {"4k3/8/8/8/4P3/4P3/8/4K3 w - - 0 1", ROW_ISOLATED, 2},
    {"4k3/8/8/8/4P3/4P3/8/4K3 w - - 0 1", ROW_CONNECTED, 0},
    {"4k3/8/8/8/4P3/4P3/8/4K3 w - - 0 1", ROW_PASSED_3, 1},
    {"4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", ROW_CONNECTED, 2},
    {"4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", ROW_PAWN_CENTRE, 2},
    {"4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", ROW_ISOLATED, 0},
    {"4k3/8/8/8/3P4/2P5/8/4K3 w - - 0 1", ROW_CONNECTED, 1},
    {"4k3/8/8/8/3P4/2P5/8/4K3 w - - 0 1", ROW_PAWN_GUARDED_BY_PAWN, 1},
    // Guarded twice by two pawns; two pawns no unit guards.
    {"4k3/8/8/8/3P4/2P1P3/8/4K3 w - - 0 1", ROW_PAWN_GUARDED_TWICE, 1},
    {"4k3/8/8/8/3P4/2P1P3/8/4K3 w - - 0 1", ROW_LOOSE_PAWN, 2},
    // Outposts: on a pawn-guarded square no enemy pawn can ever attack.
    {"4k3/8/8/3N4/2P5/8/8/4K3 w - - 0 1", ROW_KNIGHT_OUTPOST, 1},
    {"4k3/4p3/8/3N4/2P5/8/8/4K3 w - - 0 1", ROW_KNIGHT_OUTPOST, 0},
    {"4k3/3p4/8/3N4/2P5/8/8/4K3 w - - 0 1", ROW_KNIGHT_OUTPOST, 1},
    {"4k3/8/8/3N4/2P1p3/8/8/4K3 w - - 0 1", ROW_KNIGHT_OUTPOST, 1},
    {"4k3/8/8/8/8/3N4/2P5/4K3 w - - 0 1", ROW_KNIGHT_OUTPOST, 0},  // 3rd rank is too far back
    {"4k3/8/8/3B4/2P5/8/8/4K3 w - - 0 1", ROW_BISHOP_OUTPOST, 1},
    // Knight centre: 6 in the centre, 0 in a corner.
    {"4k3/8/8/8/3N4/8/8/4K3 w - - 0 1", ROW_KNIGHT_CENTRE, 6},
    {"4k3/8/8/8/8/8/8/N3K3 w - - 0 1", ROW_KNIGHT_CENTRE, 0},
    {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", ROW_KNIGHT_CENTRE, 1},
    // Mobility leaves out squares enemy pawns attack; few squares restrict.
    {"4k3/8/8/8/8/8/8/N3K3 w - - 0 1", ROW_KNIGHT_MOBILITY, 2},
    {"4k3/8/8/8/8/8/8/N3K3 w - - 0 1", ROW_RESTRICTED, 0},
    {"4k3/8/8/8/p7/8/8/N3K3 w - - 0 1", ROW_KNIGHT_MOBILITY, 1},
    {"4k3/8/8/8/p7/8/8/N3K3 w - - 0 1", ROW_RESTRICTED, 1},
    // Rook files and the seventh rank.
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", ROW_ROOK_OPEN_FILE, 1},
    {"4k3/p7/8/8/8/8/8/R3K3 w - - 0 1", ROW_ROOK_OPEN_FILE, 0},
    {"4k3/p7/8/8/8/8/8/R3K3 w - - 0 1", ROW_ROOK_SEMI_OPEN_FILE, 1},
    {"4k3/8/8/8/8/8/P7/R3K3 w - - 0 1", ROW_ROOK_SEMI_OPEN_FILE, 0},
    {"4k3/8/8/8/8/8/P7/R3K3 w - - 0 1", ROW_ROOK_OPEN_FILE, 0},
    {"4k3/R7/8/8/8/8/8/4K3 w - - 0 1", ROW_ROOK_SEVENTH, 1},
    {"4k3/8/8/8/8/8/r7/4K3 w - - 0 1", ROW_ROOK_SEVENTH, -1},
    // Own pawns on the bishop's colour (d2, c3, e3 are dark, d3 is light).
    {"4k3/8/8/8/8/2PPP3/3B4/4K3 w - - 0 1", ROW_BISHOP_PAWNS, 2},
    {"4k3/8/8/8/8/8/8/2BBK3 w - - 0 1", ROW_BISHOP_PAIR, 1},
    // Pawn threats, by whose move it is.
    {"4k3/8/8/2n1b3/3P4/8/8/4K3 w - - 0 1", ROW_THREAT_BY_PAWN, 2},
    {"4k3/8/8/2n1b3/3P4/8/8/4K3 w - - 0 1", ROW_THREAT_BY_PAWN_ANSWERABLE, 0},
    {"4k3/8/8/2n1b3/3P4/8/8/4K3 b - - 0 1", ROW_THREAT_BY_PAWN, 0},
    {"4k3/8/8/2n1b3/3P4/8/8/4K3 b - - 0 1", ROW_THREAT_BY_PAWN_ANSWERABLE, 2},
    // A rook attacked by a knight and not defended.
    {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", ROW_THREAT_BY_MINOR, 1},
    {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", ROW_HANGING, 1},
    {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", ROW_HANGING_ANSWERABLE, 0},
    {"4k3/8/8/3r4/8/4N3/8/4K3 b - - 0 1", ROW_HANGING, 0},
    {"4k3/8/8/3r4/8/4N3/8/4K3 b - - 0 1", ROW_HANGING_ANSWERABLE, 1},
    // Pawns can hang, kings cannot.
    {"4k3/8/8/3p4/8/8/8/3RK3 w - - 0 1", ROW_HANGING, 1},
    {"3k4/8/8/8/8/8/8/3RK3 b - - 0 1", ROW_HANGING_ANSWERABLE, 0},
    // Territory: attacked squares of the enemy half; centre control: c3-f6.
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", ROW_TERRITORY, 4},
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", ROW_CENTRE_CONTROL, 0},
    {"4k3/8/8/8/8/8/8/2R1K3 w - - 0 1", ROW_TERRITORY, 4},
    {"4k3/8/8/8/8/8/8/2R1K3 w - - 0 1", ROW_CENTRE_CONTROL, 4},
    {"4k3/1p6/8/8/8/8/8/2R1K3 w - - 0 1", ROW_TERRITORY, 3},  // c6 is covered by the b-pawn
    {"4k3/8/8/1p6/8/8/8/2R1K3 w - - 0 1", ROW_TERRITORY, 2},  // and black holds a4 and c4
    // Holes: c6 and c4 are reachable by the b-pawn, g6 and g4 are not.
    {"4k3/1p6/8/4N3/8/8/8/4K3 w - - 0 1", ROW_HOLES_HELD, 2},
    // Space: behind the d4 pawn d3 and d2 count twice; black loses c5 and e5.
    {"4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", ROW_SPACE, 3},
    // The king attack: the knight reaches f6, the queen the d-file in the
    // zone; units 2 + 5, squares d6, d7, d8, f6: (11 x 11) / 9.
    {"4k3/8/8/8/6N1/8/8/3QK3 w - - 0 1", ROW_KING_ATTACKERS, 2},
    {"4k3/8/8/8/6N1/8/8/3QK3 w - - 0 1", ROW_KING_DANGER, 13},
    {"4k3/8/8/8/6N1/8/8/4K3 w - - 0 1", ROW_KING_ATTACKERS, 1},
    {"4k3/8/8/8/6N1/8/8/4K3 w - - 0 1", ROW_KING_DANGER, 0},  // no queen
    {"4k3/8/8/8/8/6N1/8/4K3 w - - 0 1", ROW_KING_ATTACKERS, 0},
    // Shelter on the two ranks in front of the king only.
    {"6k1/8/8/8/8/7P/5PP1/6K1 w - - 0 1", ROW_SHELTER, 3},
    {"6k1/8/8/8/7P/8/5PP1/6K1 w - - 0 1", ROW_SHELTER, 2},
    {"6k1/8/8/8/8/7P/5PP1/6K1 w - - 0 1", ROW_KING_OPEN_FILE, -3},
    {"6k1/5ppp/8/8/8/8/8/6K1 w - - 0 1", ROW_SHELTER, -3},
};

TEST(HandCrafted, SingleFeatureCounts) {
  for (const FeatureCase& c : FEATURE_CASES) {
    Position pos = fen(c.fen);
    EXPECT_EQ(count_features(pos, false).counts[c.row], c.count) << c.fen << " row " << row_label(c.row);
  }
}

// Swapping the colours negates every count; reflecting the board left to
// right changes none; the score for the side to move stays the same.
TEST(HandCrafted, ColourAndFileSymmetryOverRandomGames) {
  int checked = 0;
  for (const Position& pos : random_game_positions(40, 160)) {
    Position flipped = colour_flipped(pos), reflected = file_flipped(pos);
    for (bool quick : {false, true}) {
      FeatureCounts a = count_features(pos, quick);
      FeatureCounts b = count_features(flipped, quick);
      FeatureCounts c = count_features(reflected, quick);
      ASSERT_EQ(a.phase, b.phase);
      for (int r = 0; r < EVAL_ROWS; ++r) {
        ASSERT_EQ(a.counts[r], -b.counts[r]) << row_label(r) << " quick " << quick;
        ASSERT_EQ(a.counts[r], c.counts[r]) << row_label(r) << " quick " << quick;
      }
    }
    ASSERT_EQ(evaluate_hand_crafted(pos, normal_parameters(), false),
              evaluate_hand_crafted(flipped, normal_parameters(), false));
    ASSERT_EQ(evaluate_hand_crafted(pos, quick_parameters(), true),
              evaluate_hand_crafted(flipped, quick_parameters(), true));
    ++checked;
  }
  EXPECT_GT(checked, 4000);
}

// The quick form skips the attack maps; with the quick weights (0 on those
// rows) the full computation must give the same score.
TEST(HandCrafted, QuickFormEqualsFullCountingWithQuickWeights) {
  for (const Position& pos : random_game_positions(30, 160, 7)) {
    ASSERT_EQ(evaluate_hand_crafted(pos, quick_parameters(), true),
              evaluate_hand_crafted(pos, quick_parameters(), false));
    FeatureCounts quick = count_features(pos, true), full = count_features(pos, false);
    for (int r = 0; r < EVAL_ROWS; ++r) {
      if (skipped_by_quick_form(r)) {
        ASSERT_EQ(quick.counts[r], 0) << row_label(r);
        ASSERT_EQ(quick_parameters().middlegame(r), 0) << row_label(r);
        ASSERT_EQ(quick_parameters().endgame(r), 0) << row_label(r);
      } else {
        ASSERT_EQ(quick.counts[r], full.counts[r]) << row_label(r);
      }
    }
  }
}

TEST(HandCrafted, QuickFormLeavesAttackRowsEmpty) {
  Position pos = fen("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 0 1");
  FeatureCounts fc = count_features(pos, true), full = count_features(pos, false);
  int present = 0;
  for (int r : QUICK_SKIPPED_ROWS) {
    EXPECT_EQ(fc.counts[r], 0) << row_label(r);
    present += full.counts[r] != 0;
  }
  EXPECT_GT(present, 5);
  // The piece square rows are still counted.
  EXPECT_EQ(fc.counts[piece_square_row(KNIGHT, 2, 2)], -1);
}

struct ScaleCase {
  const char* fen;
  Colour strong;
  int32_t factor;
};

const ScaleCase SCALE_CASES[] = {
    {"8/8/8/4k3/8/8/8/2N1K3 w - - 0 1", WHITE, 0},             // knight alone
    {"8/8/8/4k3/8/2b5/8/R3K3 w - - 0 1", WHITE, 16},           // rook against bishop
    {"8/8/8/4k3/8/2bn4/8/Q3K3 w - - 0 1", WHITE, 16},          // queen against two minors
    {"8/8/8/4k3/8/2b5/8/Q3K3 w - - 0 1", WHITE, 128},          // queen against a bishop
    {"r5k1/5p2/8/8/8/8/5PP1/4R1K1 w - - 0 1", WHITE, 80},      // rook ending, pawns on one wing
    {"r5k1/5p2/8/8/8/8/3P2P1/4R1K1 w - - 0 1", WHITE, 128},    // one pawn on the d-file
    {"r5k1/8/8/8/8/8/5PP1/4R1K1 w - - 0 1", WHITE, 128},       // weak side without pawns
    {"r5k1/5p2/8/8/8/8/4PPP1/4R1K1 w - - 0 1", WHITE, 128},    // two pawns up
    {"4k3/5p2/2b5/8/8/4B3/5PP1/6K1 w - - 0 1", WHITE, 64},     // opposite bishops
    {"4k3/5p2/2b5/8/8/3B4/5PP1/6K1 w - - 0 1", WHITE, 128},    // bishops on light squares both
    {"4k3/5p2/2b5/8/8/4B3/5PP1/4R1K1 w - - 0 1", WHITE, 128},  // a rook beside
};

TEST(HandCrafted, EndgameScaleFactors) {
  for (const ScaleCase& c : SCALE_CASES) EXPECT_EQ(endgame_scale(fen(c.fen), c.strong), c.factor) << c.fen;
}

TEST(HandCrafted, ScaledScoresOfDrawishEndings) {
  EXPECT_EQ(endgame_scale(fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), WHITE), 0);
  for (const ScaleCase& c : SCALE_CASES) {
    Position pos = fen(c.fen);
    int32_t raw = unscaled_white_score(pos, normal_parameters());
    ASSERT_GT(raw, 0) << c.fen;  // white is the strong side in every case
    EXPECT_EQ(evaluate_hand_crafted(pos, normal_parameters(), false), raw * c.factor / 128) << c.fen;
    Position black_to_move = pos;
    black_to_move.side_to_move = BLACK;
    int32_t raw_black = unscaled_white_score(black_to_move, normal_parameters());
    ASSERT_GT(raw_black, 0) << c.fen;
    EXPECT_EQ(evaluate_hand_crafted(black_to_move, normal_parameters(), false), -(raw_black * c.factor / 128))
        << c.fen;
  }
  // King and knight against king is 0 whatever the square tables say.
  EXPECT_EQ(evaluate_hand_crafted(fen("8/8/8/4k3/8/8/8/2N1K3 w - - 0 1"), normal_parameters(), false), 0);
  EXPECT_EQ(evaluate_hand_crafted(fen("7k/8/8/8/3N4/8/8/K7 b - - 0 1"), normal_parameters(), false), 0);
}

TEST(HandCrafted, ScoresAreClampedTo20000) {
  // Nine queens and the lot, with middlegame material tripled.
  Position pos = fen("k7/8/8/1QQQQQQQ/QQ6/RRBBNN2/8/K7 b - - 0 1");
  EvalParameters tripled = make_parameters(false, 300);
  EXPECT_GT(unscaled_white_score(pos, tripled), 20000);
  EXPECT_EQ(evaluate_hand_crafted(pos, tripled, false), -20000);
  pos.side_to_move = WHITE;
  EXPECT_EQ(evaluate_hand_crafted(pos, tripled, false), 20000);
}

TEST(HandCrafted, PhaseCountsPiecesAndStopsAt24) {
  EXPECT_EQ(game_phase(fen("4k3/8/8/8/8/8/PPPPPPPP/4K3 w - - 0 1")), 0);
  EXPECT_EQ(game_phase(fen("4k3/8/8/8/8/8/8/RNBQK3 w - - 0 1")), 8);
  EXPECT_EQ(game_phase(fen("qqqqk3/8/8/8/8/8/8/QQQQK3 w - - 0 1")), 24);
}

TEST(HandCrafted, MaterialSquareScore) {
  EXPECT_EQ(material_square_score(start_position()), 0);
  // A lone white pawn on a2, no pieces: phase 0, so the endgame values.
  Position pos = fen("4k3/8/8/8/8/8/P7/4K3 w - - 0 1");
  PhaseValue king_e1 = square_value(WHITE, KING, 4), king_e8 = square_value(BLACK, KING, 60);
  EXPECT_EQ(king_e1.endgame, king_e8.endgame);
  EXPECT_EQ(material_square_score(pos), 102 + -3);
  // Black's knight on c6 mirrors white's c3.
  EXPECT_EQ(square_value(BLACK, KNIGHT, 42).middlegame, square_value(WHITE, KNIGHT, 18).middlegame);
  EXPECT_EQ(square_value(WHITE, KNIGHT, 18).middlegame, -4);
  EXPECT_EQ(square_value(WHITE, PAWN, 0).middlegame, 0);
}

}  // namespace
}  // namespace tevo
