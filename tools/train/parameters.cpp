/*
 * Sets up and bounds the network's values. One shape, the two bucket counts, fixes the size of the
 * four arrays, and the zero, counting and random-start functions all derive their sizes from it in
 * the same way, so a change to the layout has to reach each of them. Random starts are built on a
 * zeroed network, and clipping walks the arrays through blocks().
 */
#include "train/parameters.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace tevo {

// The king buckets are tested first, so a shape with both counts wrong reports that one alone.
std::string check_shape(const NetworkShape& shape) {
  if (!is_king_bucket_count(shape.king_buckets))
    return std::to_string(shape.king_buckets) + " king buckets: 1, 2 or 4";
  if (!is_output_bucket_count(shape.output_buckets))
    return std::to_string(shape.output_buckets) + " output buckets: a divisor of 32";
  return {};
}

template <typename Real>
Parameters<Real> zero_parameters(const NetworkShape& shape) {
  Parameters<Real> p;
  p.shape = shape;
  // The cast comes first so that the whole product is formed in size_t, not in 32 bits.
  p.feature_weights.assign(static_cast<size_t>(shape.king_buckets) * FEATURE_COUNT * HIDDEN_SIZE, Real(0));
  p.feature_biases.assign(HIDDEN_SIZE, Real(0));
  p.output_weights.assign(static_cast<size_t>(shape.output_buckets) * 2 * HIDDEN_SIZE, Real(0));
  p.output_biases.assign(shape.output_buckets, Real(0));
  return p;
}

// The template body lives here and not in the header, so another value type needs its own line
// here to link.
template Parameters<float> zero_parameters<float>(const NetworkShape&);
template Parameters<double> zero_parameters<double>(const NetworkShape&);

// For 1 king bucket and 8 output buckets: 768 x 512 + 512 + 8 x 1,025 = 401,928.
size_t parameter_count(const NetworkShape& shape) {
  return static_cast<size_t>(shape.king_buckets) * FEATURE_COUNT * HIDDEN_SIZE + HIDDEN_SIZE +
         static_cast<size_t>(shape.output_buckets) * (2 * HIDDEN_SIZE + 1);
}

FloatNetwork random_network(const NetworkShape& shape, uint64_t seed) {
  FloatNetwork net = zero_parameters<float>(shape);
  std::mt19937_64 rng(seed);
  // Uniform in [-limit, limit) from the top 53 bits, the same on every platform.
  auto uniform = [&rng](double limit) {
    // The shift leaves an integer below 2^53, scaled to [0, 1) and then to [-1, 1); a draw of 2^52
    // gives 0.5 and so exactly 0.
    return static_cast<float>(((rng() >> 11) * 0x1.0p-53 * 2.0 - 1.0) * limit);
  };
  const double feature_limit = 1.0 / std::sqrt(static_cast<double>(FEATURE_COUNT));
  const double output_limit = 1.0 / std::sqrt(2.0 * HIDDEN_SIZE);
  // Both loops draw from one generator, so swapping them, or drawing for the biases too, would
  // change the network a seed gives. The limits are about 0.036 and 0.031, well inside the
  // clipping bounds.
  for (float& w : net.feature_weights) w = uniform(feature_limit);
  for (float& w : net.output_weights) w = uniform(output_limit);
  return net;
}

// The output biases carry limit 0 and are left as they are.
void clip_network(FloatNetwork& net) {
  for (const Block<float>& b : blocks(net))
    if (b.limit > 0.0f)
      for (size_t i = 0; i < b.size; ++i) b.data[i] = std::clamp(b.data[i], -b.limit, b.limit);
}

}  // namespace tevo
