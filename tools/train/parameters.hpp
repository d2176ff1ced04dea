// The network in floating point, exactly the engine's shape: per king
// bucket 768 rows of 512 first-layer weights, 512 first-layer biases, per
// output bucket 1,024 output weights (the side to move's 512 first) and one
// output bias. The same record holds gradients and the optimiser's moments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/features.hpp"

namespace tevo {

// The bucket counts that, with the fixed 768 inputs and 512 hidden neurons,
// make up a network's shape.
struct NetworkShape {
  uint32_t king_buckets = 1;
  uint32_t output_buckets = 8;

  bool operator==(const NetworkShape&) const = default;
};

// "" when the counts are ones an image can hold, else the reason.
std::string check_shape(const NetworkShape& shape);

// Clipping bounds that keep the exported integers inside the engine's
// arithmetic. Feature weights times 255 round to at most 127, so the engine
// keeps them in 8 bits (half the cache for an incremental update); a
// first-layer sum, the bias plus at most 32 rows, stays within
// round(1.98 x 255) + 32 x 127 = 4,569, far inside 16 bits. Output weights
// times the output scale of 128 round to at most 127.
constexpr float FEATURE_WEIGHT_LIMIT = 127.0f / 255.0f;
constexpr float FEATURE_LIMIT = 1.98f;  // the feature biases
constexpr float OUTPUT_LIMIT = 127.0f / 128.0f;

template <typename Real>
struct Parameters {
  NetworkShape shape;
  std::vector<Real> feature_weights;  // king_buckets x 768 x 512
  std::vector<Real> feature_biases;   // 512
  std::vector<Real> output_weights;   // output_buckets x 1024
  std::vector<Real> output_biases;    // output_buckets

  Real* row(uint32_t index) { return feature_weights.data() + static_cast<size_t>(index) * HIDDEN_SIZE; }
  const Real* row(uint32_t index) const { return feature_weights.data() + static_cast<size_t>(index) * HIDDEN_SIZE; }
};

using FloatNetwork = Parameters<float>;

// All values zero.
template <typename Real>
Parameters<Real> zero_parameters(const NetworkShape& shape);

// Number of values of a shape.
size_t parameter_count(const NetworkShape& shape);

// One of the four arrays with its clipping bound (0: none) and whether
// weight decay applies to it (weights yes, biases no).
template <typename Real>
struct Block {
  Real* data;
  size_t size;
  float limit;
  bool decays;
};

// The four arrays in image order: feature weights, feature biases, output
// weights, output biases.
template <typename Real>
std::array<Block<Real>, 4> blocks(Parameters<Real>& p) {
  return {Block<Real>{p.feature_weights.data(), p.feature_weights.size(), FEATURE_WEIGHT_LIMIT, true},
          Block<Real>{p.feature_biases.data(), p.feature_biases.size(), FEATURE_LIMIT, false},
          Block<Real>{p.output_weights.data(), p.output_weights.size(), OUTPUT_LIMIT, true},
          Block<Real>{p.output_biases.data(), p.output_biases.size(), 0.0f, false}};
}

// A seeded random start: first-layer weights uniform in +-1/sqrt(768)
// (about 30 active inputs then give sums of order 0.1), biases zero, output
// weights uniform in +-1/sqrt(1024).
FloatNetwork random_network(const NetworkShape& shape, uint64_t seed);

// Clips every value to its bound.
void clip_network(FloatNetwork& net);

}  // namespace tevo
