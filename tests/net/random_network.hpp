// Networks with random weights over the full legal ranges, for tests.
#pragma once

#include <memory>
#include <random>

#include "net/network.hpp"

namespace tevo::testing {

// Feature weights and biases anywhere in int16 by default (so sums wrap) or
// within +-weight_range, output weights in -127..127, output biases anywhere
// in int32.
inline std::shared_ptr<const Network> random_network(uint32_t king_buckets, uint32_t output_buckets,
                                                     uint32_t output_scale, uint64_t seed,
                                                     int16_t weight_range = 32767) {
  std::mt19937_64 rng(seed);
  auto net = std::make_shared<Network>();
  net->king_buckets = king_buckets;
  net->output_buckets = output_buckets;
  net->output_scale = output_scale;
  std::uniform_int_distribution<int> weight(weight_range == 32767 ? -32768 : -weight_range, weight_range);
  std::uniform_int_distribution<int> out(-127, 127);
  std::uniform_int_distribution<int32_t> bias(INT32_MIN, INT32_MAX);
  net->feature_weights.resize(static_cast<size_t>(king_buckets) * FEATURE_COUNT * HIDDEN_SIZE);
  for (int16_t& w : net->feature_weights) w = static_cast<int16_t>(weight(rng));
  net->feature_biases.resize(HIDDEN_SIZE);
  for (int16_t& b : net->feature_biases) b = static_cast<int16_t>(weight(rng));
  net->output_weights.resize(static_cast<size_t>(output_buckets) * 2 * HIDDEN_SIZE);
  for (int16_t& w : net->output_weights) w = static_cast<int16_t>(out(rng));
  net->output_biases.resize(output_buckets);
  for (int32_t& b : net->output_biases) b = bias(rng);
  return net;
}

}  // namespace tevo::testing
