// The "eval" report: its lines byte for byte.
#include "eval/report.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "eval/hce.hpp"
#include "eval_helpers.hpp"
#include "net/accumulator.hpp"

namespace tevo {
namespace {

using eval_testing::fen;

// Compares the text of eval_report with expected lines under different settings. The rows come
// from the hand-crafted features and are seen from White's side, while the total is the score for
// the side to move and may come from fifty-move scaling or a network. Splitting on newlines leaves
// no empty last entry, so the tests can read the total with back().
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EvalReport, StartPositionHasThreeLines) {
  EvalSettings settings;
  EXPECT_EQ(eval_report(start_position(), settings),
            "phase 24/24 (24 = every piece on the board)\n"
            "               tempo    1      12\n"
            "               total           12 (for the side to move)\n");
  // With Black to move the tempo row turns negative, yet the total stays 12 because it is given
  // for the side to move. All other rows cancel in this symmetric position.
  EXPECT_EQ(eval_report(fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), settings),
            "phase 24/24 (24 = every piece on the board)\n"
            "               tempo   -1     -12\n"
            "               total           12 (for the side to move)\n");
}

TEST(EvalReport, RowsAreBlendedOneByOne) {
  // Phase 2: pawn (2 x 76 + 22 x 102) / 24 = 99.8 shows 99; the total is the
  // evaluation itself, so the rows do not add up to it.
  EvalSettings settings;
  // The single rook gives phase 2. Passed king is 1 because Black's king is 5 moves from a3 and
  // White's is 4. The rounded rows sum to 627, one short of the total.
  EXPECT_EQ(eval_report(fen("4k3/8/8/8/8/8/P7/R3K3 w - - 0 1"), settings),
            "phase 2/24 (24 = every piece on the board)\n"
            "                pawn    1      99\n"
            "                rook    1     494\n"
            "       rook mobility    3       9\n"
            "            passed 2    1     -29\n"
            "         passed free    1      37\n"
            "         passed king    1      16\n"
            "            isolated    1     -13\n"
            "               tempo    1       7\n"
            "  rook behind passer    1      18\n"
            "          loose rook    1      -5\n"
            "          pawn a2/h2    1      -3\n"
            "          rook a1/h1    1      -3\n"
            "               total          628 (for the side to move)\n");
}

TEST(EvalReport, TotalGoesThroughFiftyMoveScaling) {
  EvalSettings settings;
  settings.fiftymovescaling = true;
  Position pos = fen("4k3/8/8/8/8/8/P7/R3K3 b - - 50 1");
  int32_t raw = evaluate(pos, settings);
  // The raw score is unscaled even with the setting on, which shows that the scaling happens in
  // the report and not in evaluate.
  ASSERT_EQ(raw, -614);
  std::vector<std::string> lines = lines_of(eval_report(pos, settings));
  // The exact quotient is -460.5, so the division rounds toward zero.
  EXPECT_EQ(lines.back(), "               total         -460 (for the side to move)");  // -614 x 150 / 200
  settings.fiftymovescaling = false;
  EXPECT_EQ(lines_of(eval_report(pos, settings)).back(),
            "               total         -614 (for the side to move)");
}

// Counts are net. Knight centre is -3 because White's knights on b1 and f3 score 1 + 4 and Black's
// on c6 and f6 score 4 + 4. A row with a nonzero count is printed even if its value is 0, and
// labels longer than the 20-character column push their numbers to the right.
TEST(EvalReport, QuickFormShowsPieceSquareRowsAtZero) {
  EvalSettings settings;
  settings.quick = true;
  settings.parameters = make_parameters(true, 100);
  std::string report =
      eval_report(fen("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 0 1"), settings);
  EXPECT_EQ(report,
            "phase 24/24 (24 = every piece on the board)\n"
            "       knight centre   -3     -24\n"
            "           connected    1       5\n"
            "               tempo    1      12\n"
            "               space    1       3\n"
            "pawn guarded by a pawn    2       4\n"
            "knight guarded by a pawn   -1       3\n"
            "bishop guarded by a pawn    1      -5\n"
            "          pawn d2/e2   -1      13\n"
            "          pawn d3/e3    1     -10\n"
            "        knight b1/g1    1       0\n"
            "        knight c3/f3   -1       0\n"
            "               total            1 (for the side to move)\n");
}

TEST(EvalReport, CentreControlShowsEvenAtValueZero) {
  EvalSettings settings;
  std::string report =
      eval_report(fen("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 0 1"), settings);
  // Centre control is absent from the quick form, so this uses default settings. The newlines on
  // both sides make the search match a whole line rather than part of one.
  EXPECT_NE(report.find("\n      centre control    2       0\n"), std::string::npos) << report;
}

// Only the middlegame queen value changes with the percentage, 112 at 10 and 3363 at 300; the
// endgame value stays 937. Phase 16 gives them weights of 16 and 8 out of 24.
TEST(EvalReport, MiddlegameMaterialScalingShowsInTheRows) {
  Position pos = fen("3qk3/8/8/8/8/8/8/QQQ1K3 w - - 0 1");  // phase 16, two queens up
  EvalSettings tenth, triple;
  tenth.parameters = make_parameters(false, 10);
  triple.parameters = make_parameters(false, 300);
  // (16 x 112 + 8 x 937) / 24 x 2 = (1792 + 7496) x 2 / 24 = 774
  EXPECT_NE(eval_report(pos, tenth).find("\n               queen    2     774\n"), std::string::npos);
  // (16 x 3363 + 8 x 937) x 2 / 24 = 5108
  EXPECT_NE(eval_report(pos, triple).find("\n               queen    2    5108\n"), std::string::npos);
}

TEST(EvalReport, TotalIsTheNetworkScoreWhenThereIsOne) {
  // A fixed seed makes the weights, and so the expected score, the same on every run.
  std::mt19937 rng(3);
  auto net = std::make_shared<Network>();
  net->output_buckets = 1;
  net->output_scale = 64;
  net->feature_weights.resize(static_cast<size_t>(FEATURE_COUNT) * HIDDEN_SIZE);
  // The cast to int comes before the subtraction because rng() is unsigned, and a remainder below
  // 30 would otherwise wrap. The weights run from -30 to 30.
  for (int16_t& w : net->feature_weights) w = static_cast<int16_t>(static_cast<int>(rng() % 61) - 30);
  net->feature_biases.assign(HIDDEN_SIZE, 40);
  net->output_weights.resize(2 * HIDDEN_SIZE);
  for (int16_t& w : net->output_weights) w = static_cast<int16_t>(static_cast<int>(rng() % 81) - 40);
  net->output_biases.assign(1, 1234);

  EvalSettings with_net;
  with_net.network = net;
  Position pos = fen("4k3/8/8/8/8/8/P7/R3K3 w - - 0 1");
  int32_t expected = network_evaluate(*net, pos, with_net.netscale);
  // If the network happened to score 628, the hand-crafted total, the last line could not show
  // which of the two was used.
  ASSERT_NE(expected, 628);
  std::vector<std::string> lines = lines_of(eval_report(pos, with_net));
  std::ostringstream total;
  total << "               total       ";
  // width applies only to the next value written, so it must directly precede the score.
  total.width(6);
  total << expected << " (for the side to move)";
  EXPECT_EQ(lines.back(), total.str());
  // The rows are the hand-crafted ones all the same.
  EXPECT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[1], "                pawn    1      99");
}

}  // namespace
}  // namespace tevo
