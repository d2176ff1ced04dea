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

// The built-in network, trained on self-play, knows material: the start
// position is about level (the side to move has a small edge), a queen up is
// worth several pawns whoever is to move, and the score is the side to
// move's. The exact scores change with every generation; the bench
// signature pins them.
TEST(BuiltinNetwork, ScoresMaterial) {
  std::shared_ptr<const Network> net = builtin_network();
  const int32_t start = network_evaluate(*net, start_position(), 48);
  EXPECT_GE(start, -30);
  EXPECT_LE(start, 80);
  Position white = *parse_fen("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1").position;
  Position black = *parse_fen("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1").position;
  const int32_t to_move = network_evaluate(*net, white, 48);
  const int32_t waiting = network_evaluate(*net, black, 48);
  EXPECT_GT(to_move, 500);
  EXPECT_LT(to_move, 2000);
  EXPECT_LT(waiting, -500);
  EXPECT_GT(waiting, -2000);
}

}  // namespace
}  // namespace tevo
