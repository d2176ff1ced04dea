// The image linked into the program.
#include <gtest/gtest.h>

#include "dist/builtin_net.hpp"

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

}  // namespace
}  // namespace tevo
