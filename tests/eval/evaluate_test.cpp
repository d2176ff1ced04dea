// The evaluation entry point and the fifty-move scaling.
#include "eval/evaluate.hpp"

#include <gtest/gtest.h>

#include <random>

#include "eval/hce.hpp"
#include "eval_helpers.hpp"
#include "net/accumulator.hpp"

namespace tevo {
namespace {

using eval_testing::fen;
using eval_testing::random_game_positions;

// A network of random weights: 1 king bucket, 8 output buckets.
std::shared_ptr<const Network> random_network(uint32_t seed) {
  // The seed and the order of the fills below decide the weights, so moving a loop gives another
  // network. The raw generator output is used because the standard fixes it, unlike that of the
  // library's distributions.
  std::mt19937 rng(seed);
  auto small = [&](int range) {
    // The remainder runs from 0 to 2 * range, so a range of 40 gives -40 to 40. The cast to int
    // comes before the subtraction because the generator's output is unsigned. Ranges must stay
    // within int16_t.
    return static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
  };
  auto net = std::make_shared<Network>();
  net->king_buckets = 1;
  net->output_buckets = 8;
  net->output_scale = 128;
  net->feature_weights.resize(static_cast<size_t>(FEATURE_COUNT) * HIDDEN_SIZE);
  for (int16_t& w : net->feature_weights) w = small(40);
  net->feature_biases.resize(HIDDEN_SIZE);
  for (int16_t& b : net->feature_biases) b = small(100);
  // The 8 here and in the output biases must match output_buckets.
  net->output_weights.resize(8 * 2 * HIDDEN_SIZE);
  for (int16_t& w : net->output_weights) w = small(60);
  net->output_biases.resize(8);
  for (int32_t& b : net->output_biases) b = small(3000);
  return net;
}

TEST(Evaluate, WithoutNetworkIsTheHandCraftedScore) {
  EvalSettings normal, quick;
  quick.quick = true;
  // The flag and the weights are separate settings, so the quick form needs both set.
  quick.parameters = make_parameters(true, 100);
  for (const Position& pos : random_game_positions(5, 80, 11)) {
    EXPECT_EQ(evaluate(pos, normal), evaluate_hand_crafted(pos, normal_parameters(), false));
    EXPECT_EQ(evaluate(pos, quick), evaluate_hand_crafted(pos, quick_parameters(), true));
  }
  // At the start the two sides cancel out and the tempo's 12 is left.
  EXPECT_EQ(evaluate(start_position(), normal), 12);
}

TEST(Evaluate, WithNetworkIsTheNetworkScoreWhateverTheHandCraftedSettings) {
  EvalSettings settings;
  settings.network = random_network(5);
  settings.netscale = 73;
  // The copy shares the network and netscale and differs just in the hand-crafted settings, which
  // must have no effect.
  EvalSettings other = settings;
  other.quick = true;
  other.parameters = make_parameters(true, 300);
  int differing = 0;
  for (const Position& pos : random_game_positions(5, 80, 13)) {
    int32_t expected = network_evaluate(*settings.network, pos, 73);
    ASSERT_EQ(evaluate(pos, settings), expected);
    ASSERT_EQ(evaluate(pos, other), expected);
    differing += expected != evaluate_hand_crafted(pos, normal_parameters(), false);
  }
  // Without a position where the two evaluations differ, the comparisons above could pass with the
  // network ignored.
  EXPECT_GT(differing, 0);
}

// The expected values follow value * (200 - n) / 200, where n is the clock minus from, held
// between 0 and 100. With from 20 and clock 70, n is 50 and 400 becomes 300.
struct FiftyCase {
  bool on;
  int32_t from;
  // Unsigned, so the table can hold 4000000000, which would turn negative in an int32_t.
  uint32_t clock;
  int32_t value;
  int32_t expected;
};

TEST(Evaluate, FiftyMoveScaling) {
  const FiftyCase cases[] = {
      {false, 0, 90, 400, 400},  // off: unchanged
      {true, 0, 0, 400, 400},
      {true, 0, 50, 400, 300},   // 150/200
      {true, 0, 100, 400, 200},  // 100/200 from 100 on
      {true, 0, 150, 400, 200},
      {true, 20, 10, 400, 400},  // before the start: unchanged
      {true, 20, 70, 400, 300},
      {true, 0, 50, -7, -5},   // -1050 / 200 truncates toward zero
      {true, 0, 1, 199, 198},  // 199 x 199 / 200 = 198.005
      {true, 100, 4000000000u, 400, 200},
  };
  // One position serves all cases, as the score is passed in and just the clock changes.
  Position pos = start_position();
  for (const FiftyCase& c : cases) {
    EvalSettings settings;
    settings.fiftymovescaling = c.on;
    settings.fiftymovefrom = c.from;
    pos.halfmove_clock = c.clock;
    EXPECT_EQ(fifty_scale(pos, settings, c.value), c.expected) << c.clock << " from " << c.from;
  }
}

TEST(EvalParameters, MiddlegameMaterialScaling) {
  struct Case {
    int32_t percent;
    int32_t values[5];
  };
  const Case cases[] = {
      {100, {76, 318, 349, 498, 1121}},
      {10, {7, 31, 34, 49, 112}},
      {150, {114, 477, 523, 747, 1681}},
      {300, {228, 954, 1047, 1494, 3363}},
  };
  const int32_t endgame[5] = {102, 279, 316, 494, 937};
  for (const Case& c : cases)
    for (bool quick : {false, true}) {
      EvalParameters p = make_parameters(quick, c.percent);
      // The five material kinds are also rows 0 to 4, so the kind serves as the row number.
      for (int kind = 0; kind < 5; ++kind) {
        EXPECT_EQ(p.middlegame(kind), c.values[kind]) << c.percent << " kind " << kind;
        EXPECT_EQ(p.endgame(kind), endgame[kind]);
      }
      // Nothing else moves.
      const EvalParameters& base = quick ? quick_parameters() : normal_parameters();
      // The remaining rows are compared with the unscaled set of the same form, since the normal
      // and quick sets differ there.
      for (int r = 5; r < EVAL_ROWS; ++r) {
        EXPECT_EQ(p.middlegame(r), base.middlegame(r));
        EXPECT_EQ(p.endgame(r), base.endgame(r));
      }
    }
}

TEST(EvalParameters, QuickFormZeroesPieceSquaresButKeepsPawnsAndKing) {
  const EvalParameters& normal = normal_parameters();
  const EvalParameters& quick = quick_parameters();
  for (int r = PAWN_SQUARE_ROWS; r < EVAL_ROWS; ++r) {
    // Square rows run pawn, knight, bishop, rook, queen, king, so the two bounds cut out the
    // knight to queen block, rows 86 to 213. Reordering the kinds would break this test.
    bool kept = r < piece_square_row(KNIGHT, 0, 0) || r >= piece_square_row(KING, 0, 0);
    EXPECT_EQ(quick.middlegame(r), kept ? normal.middlegame(r) : 0) << row_label(r);
    EXPECT_EQ(quick.endgame(r), kept ? normal.endgame(r) : 0) << row_label(r);
  }
  // Spot checks of the normal tables, one per kind.
  EXPECT_EQ(normal.middlegame(pawn_square_row(6, 0)), 1);  // a7
  // Arguments are rank, then file, both from 0: (6, 0) is a7.
  EXPECT_EQ(normal.endgame(pawn_square_row(6, 0)), -9);
  EXPECT_EQ(normal.middlegame(pawn_square_row(1, 3)), -13);          // d2
  EXPECT_EQ(normal.endgame(piece_square_row(KNIGHT, 0, 2)), -10);    // c1
  EXPECT_EQ(normal.middlegame(piece_square_row(BISHOP, 1, 1)), 13);  // b2
  EXPECT_EQ(normal.endgame(piece_square_row(ROOK, 5, 3)), 12);       // d6
  EXPECT_EQ(normal.middlegame(piece_square_row(QUEEN, 5, 3)), 8);    // d6
  EXPECT_EQ(normal.endgame(piece_square_row(KING, 7, 0)), -15);      // a8
  EXPECT_EQ(normal.middlegame(piece_square_row(KING, 0, 2)), -13);   // c1
  EXPECT_EQ(normal.endgame(ROW_UNSTOPPABLE), 155);
  EXPECT_EQ(quick.middlegame(ROW_TEMPO), 12);
  EXPECT_EQ(quick.middlegame(ROW_KNIGHT_MOBILITY), 0);
}

// Mirrored files share a row, so a label names two squares. Pawns have 6 ranks of 4 files, rows 62
// to 85, and the other kinds 8 ranks, or 32 rows: knight c3/f3 is 86 + 2 * 4 + 2 = 96.
TEST(EvalParameters, RowLabels) {
  const std::pair<int, const char*> cases[] = {
      {0, "pawn"},
      {5, "bishop pair"},
      {39, "threat by pawn, answerable"},
      {61, "queen guarded by a pawn"},
      {62, "pawn a2/h2"},
      {85, "pawn d7/e7"},
      {piece_square_row(KNIGHT, 2, 2), "knight c3/f3"},
      {86, "knight a1/h1"},
      {117, "knight d8/e8"},
      {118, "bishop a1/h1"},
      {150, "rook a1/h1"},
      {182, "queen a1/h1"},
      {214, "king a1/h1"},
      {245, "king d8/e8"},
  };
  for (const auto& [row, label] : cases) EXPECT_EQ(row_label(row), label);
  // Failure messages in the evaluation tests print these labels, so no row may be left without
  // one.
  for (int r = 0; r < EVAL_ROWS; ++r) EXPECT_FALSE(row_label(r).empty()) << r;
}

}  // namespace
}  // namespace tevo
