/*
 * Turns a float network into the integer one, proves that its first-layer sums fit 16 bits, and
 * scores a board with integers alone. Quantising scales, rounds and clamps each array; the bound
 * check then looks at the worst case of every neuron and king bucket without needing a position.
 * The scoring pass keeps its sums in 32 bits and wraps them only when they are read, so it can
 * report how wide they grew as well as the score.
 */
#include "train/quantise.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>
#include <limits>

namespace tevo {

namespace {

// Rounds before clamping, so the cast always receives a whole number within +-limit. Halves go to
// the even neighbour: 2.5 gives 2 and 3.5 gives 4.
template <typename Int>
Int round_clamped(double value, double limit) {
  const double rounded = std::nearbyint(value);  // to even at halves, the default rounding mode
  return static_cast<Int>(std::clamp(rounded, -limit, limit));
}

}  // namespace

Network quantise_network(const FloatNetwork& f) {
  Network net;
  net.king_buckets = f.shape.king_buckets;
  net.output_buckets = f.shape.output_buckets;
  net.output_scale = EXPORT_OUTPUT_SCALE;
  // Limits are applied symmetrically, so the lowest 16-bit value produced is -32767, not -32768.
  constexpr double I16 = std::numeric_limits<int16_t>::max();
  constexpr double I32 = std::numeric_limits<int32_t>::max();
  net.feature_weights.resize(f.feature_weights.size());
  for (size_t i = 0; i < f.feature_weights.size(); ++i)
    net.feature_weights[i] = round_clamped<int16_t>(static_cast<double>(f.feature_weights[i]) * QA, I16);
  net.feature_biases.resize(f.feature_biases.size());
  for (size_t i = 0; i < f.feature_biases.size(); ++i)
    net.feature_biases[i] = round_clamped<int16_t>(static_cast<double>(f.feature_biases[i]) * QA, I16);
  net.output_weights.resize(f.output_weights.size());
  for (size_t i = 0; i < f.output_weights.size(); ++i)
    net.output_weights[i] =
        round_clamped<int16_t>(static_cast<double>(f.output_weights[i]) * EXPORT_OUTPUT_SCALE, OUTPUT_WEIGHT_LIMIT);
  // The biases are added to sums that carry both scales, hence both factors: 0.5 x 255 x 128 =
  // 16,320.
  net.output_biases.resize(f.output_biases.size());
  for (size_t i = 0; i < f.output_biases.size(); ++i)
    net.output_biases[i] =
        round_clamped<int32_t>(static_cast<double>(f.output_biases[i]) * QA * EXPORT_OUTPUT_SCALE, I32);
  return net;
}

AccumulatorBound accumulator_bound(const Network& net) {
  AccumulatorBound out;
  // Starts below any possible sum, so even an all-zero network records a neuron and a bucket. Ties
  // keep the first one found.
  out.largest = -1;
  std::vector<int32_t> column(FEATURE_COUNT);
  for (uint32_t b = 0; b < net.king_buckets; ++b)
    for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) {
      for (uint32_t f = 0; f < FEATURE_COUNT; ++f) column[f] = std::abs(int32_t{net.feature_row(b, f)[j]});
      // Partial sort in descending order: afterwards the first 32 entries are the largest, in no
      // particular order, which is enough for a sum.
      std::nth_element(column.begin(), column.begin() + MAX_ACTIVE_FEATURES, column.end(), std::greater<>());
      int64_t sum = std::abs(int32_t{net.feature_biases[j]});
      for (uint32_t i = 0; i < MAX_ACTIVE_FEATURES; ++i) sum += column[i];
      if (sum > out.largest) out = {sum, j, b};
    }
  return out;
}

std::string check_accumulator_bound(const Network& net) {
  const AccumulatorBound b = accumulator_bound(net);
  // A bound of exactly 32,767 still passes.
  if (b.largest <= ACCUMULATOR_LIMIT) return "";
  return "first-layer sums can leave 16 bits: neuron " + std::to_string(b.neuron) + " (king bucket " +
         std::to_string(b.king_bucket) + ") reaches |bias| + its 32 largest |weights| = " + std::to_string(b.largest) +
         " > 32767, and the engine's sums would wrap (see docs/training.md)";
}

// Side 0 is the side to move and side 1 the opponent, each with its own king bucket and features;
// the output weights are laid out in that same order.
QuantisedScore quantised_score(const Network& net, std::span<const uint8_t, 64> board, Colour side_to_move,
                               int32_t netscale) {
  QuantisedScore out;
  int32_t hidden[2][HIDDEN_SIZE];
  int count = 0;
  for (uint32_t side = 0; side < 2; ++side) {
    const Colour perspective = side == 0 ? side_to_move : side_to_move ^ 1;
    const PerspectiveFeatures f = board_features(board, perspective, net.king_buckets);
    count = static_cast<int>(f.count);
    for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) hidden[side][j] = net.feature_biases[j];
    for (uint32_t i = 0; i < f.count; ++i) {
      const int16_t* row = net.feature_row(f.king.bucket, f.features[i]);
      for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) hidden[side][j] += row[j];
    }
  }
  // The number of active features picks the output bucket, so the output weights can be chosen
  // only after the features are gathered.
  const uint32_t bucket = output_bucket(net.output_buckets, count);
  const int16_t* w = net.output_weights.data() + static_cast<size_t>(bucket) * 2 * HIDDEN_SIZE;
  int64_t sum = 0;
  for (uint32_t side = 0; side < 2; ++side)
    for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) {
      // Measured before the wrap below, which would hide an overflow: a sum of 40,000 counts as
      // 40,000 here but goes on as -25,536.
      out.widest = std::max(out.widest, std::abs(hidden[side][j]));
      // The engine's sums live in 16 bits and wrap.
      const int16_t h = static_cast<int16_t>(static_cast<uint16_t>(hidden[side][j]));
      // Held in 64 bits because the output sum outgrows 32: 1,024 terms of 255 x 255 x 127 come to
      // about 8.5 thousand million.
      const int64_t u = clipped_hidden(h);
      sum += u * u * w[side * HIDDEN_SIZE + j];
    }
  out.raw = output_raw_score(sum, net.output_biases[bucket], net.output_scale);
  out.score = scale_network_score(out.raw, netscale);
  return out;
}

}  // namespace tevo
