// The image linked into the program.
#include <gtest/gtest.h>

#include "dist/builtin_net.hpp"
#include "net/accumulator.hpp"
#include "position/fen.hpp"

namespace tevo {
namespace {

TEST(BuiltinNetwork, ParsesToItsHeader) {
  EXPECT_EQ(builtin_network_image().size(), 803896u);
  std::shared_ptr<const Network> net = builtin_network();
  ASSERT_TRUE(net);
  EXPECT_EQ(net->output_buckets, 8u);
  EXPECT_EQ(net->king_buckets, 1u);
  EXPECT_EQ(net->output_scale, 128u);
  EXPECT_EQ(builtin_network(), net);  // parsed once, shared
}

// The built-in network follows material: level at the start, a queen up is
// worth about a queen, and the score turns with the side to move.
TEST(BuiltinNetwork, ScoresMaterial) {
  std::shared_ptr<const Network> net = builtin_network();
  EXPECT_EQ(network_evaluate(*net, start_position(), 48), 0);
  Position white = *parse_fen("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1").position;
  Position black = *parse_fen("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1").position;
  int32_t score = network_evaluate(*net, white, 48);
  EXPECT_GT(score, 900);
  EXPECT_LT(score, 1200);
  EXPECT_EQ(network_evaluate(*net, black, 48), -score);
}

}  // namespace
}  // namespace tevo
