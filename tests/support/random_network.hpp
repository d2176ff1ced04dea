// Networks with weights drawn from a fixed seed, for tests, benchmarks and
// tools: full-range ones that make the 16-bit sums wrap, and small ones
// whose hidden values mostly stay in the clipped range, so that scores vary
// from position to position like a trained network's.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "net/network.hpp"

namespace tevo::testing {

// The ranges the weights are drawn from, in the order they are drawn:
// feature weights, feature biases (then shifted), output weights, output
// biases (anywhere in int32, or all zero).
struct RandomWeights {
  int feature_low = -32768, feature_high = 32767;
  int bias_shift = 0;
  bool output_biases = true;
};

inline std::shared_ptr<const Network> random_network(uint32_t king_buckets, uint32_t output_buckets,
                                                     uint32_t output_scale, uint64_t seed,
                                                     const RandomWeights& ranges) {
  std::mt19937_64 rng(seed);
  auto net = std::make_shared<Network>();
  net->king_buckets = king_buckets;
  net->output_buckets = output_buckets;
  net->output_scale = output_scale;
  std::uniform_int_distribution<int> feature(ranges.feature_low, ranges.feature_high);
  std::uniform_int_distribution<int> out(-OUTPUT_WEIGHT_LIMIT, OUTPUT_WEIGHT_LIMIT);
  std::uniform_int_distribution<int32_t> bias(INT32_MIN, INT32_MAX);
  net->feature_weights.resize(static_cast<size_t>(king_buckets) * FEATURE_COUNT * HIDDEN_SIZE);
  for (int16_t& w : net->feature_weights) w = static_cast<int16_t>(feature(rng));
  net->feature_biases.resize(HIDDEN_SIZE);
  for (int16_t& b : net->feature_biases) b = static_cast<int16_t>(feature(rng) + ranges.bias_shift);
  net->output_weights.resize(static_cast<size_t>(output_buckets) * 2 * HIDDEN_SIZE);
  for (int16_t& w : net->output_weights) w = static_cast<int16_t>(out(rng));
  net->output_biases.assign(output_buckets, 0);
  if (ranges.output_biases)
    for (int32_t& b : net->output_biases) b = bias(rng);
  keep_narrow_weights(*net);  // as a loaded image would
  return net;
}

// Feature weights and biases anywhere in int16 by default (so sums wrap) or
// within +-weight_range, output weights in -127..127, output biases anywhere
// in int32.
inline std::shared_ptr<const Network> random_network(uint32_t king_buckets, uint32_t output_buckets,
                                                     uint32_t output_scale, uint64_t seed,
                                                     int16_t weight_range = 32767) {
  const int low = weight_range == 32767 ? -32768 : -weight_range;
  return random_network(king_buckets, output_buckets, output_scale, seed, RandomWeights{low, weight_range});
}

// The built-in shape (1 king bucket, 8 output buckets) with feature weights
// in +-60, biases 0..120, output weights in -127..127 and zero output biases.
inline std::shared_ptr<const Network> small_random_network(uint64_t seed = 7, uint32_t output_scale = 64) {
  return random_network(1, 8, output_scale, seed, RandomWeights{-60, 60, 60, false});
}

}  // namespace tevo::testing
