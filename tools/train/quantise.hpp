// From the float network to the engine's integer image, and the integer
// forward pass the engine computes with it.
//
// Rounding is done in double precision, so one checkpoint gives the same
// image in every build: feature weights and biases x QA (255); output
// weights x EXPORT_OUTPUT_SCALE (128), clamped to +-127; output biases x
// 255 x 128. The engine's raw score is then EVAL_SCALE x y up to rounding.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "net/network.hpp"
#include "train/parameters.hpp"

namespace tevo {

constexpr uint32_t EXPORT_OUTPUT_SCALE = 128;

// The integer record of a float network, header as the built-in image's
// (version 4, 512 neurons, the shape's bucket counts, scale 128).
Network quantise_network(const FloatNetwork& net);

// The integer pass over a board, following the engine's rules: 16-bit
// first-layer sums (wrapping), clamped to 0..255 and squared, the exact
// output sum, then output_raw_score and scale_network_score.
struct QuantisedScore {
  int32_t score = 0;      // centipawns after netscale, side to move's view
  int64_t raw = 0;        // before netscale
  int32_t widest = 0;     // largest |first-layer sum| before wrapping
};
QuantisedScore quantised_score(const Network& net, std::span<const uint8_t, 64> board, Colour side_to_move,
                               int32_t netscale);

// The engine keeps first-layer sums in 16 bits and they wrap beyond. A
// position has at most 32 pieces, each feeding one row of its perspective's
// king bucket (distinct pieces, distinct rows), so no sum of neuron j can
// leave |B[j]| + the 32 largest |W[b][f][j]| over the 768 rows f of any one
// king bucket b. An image is safe when that stays within 32767 for every j.
constexpr int64_t ACCUMULATOR_LIMIT = 32767;
constexpr uint32_t MAX_ACTIVE_FEATURES = 32;

struct AccumulatorBound {
  int64_t largest = 0;   // the bound's largest value over neurons and king buckets
  uint32_t neuron = 0;   // where it is reached
  uint32_t king_bucket = 0;
};
AccumulatorBound accumulator_bound(const Network& net);

// "" when the bound holds, else one line saying where it fails and by how much.
std::string check_accumulator_bound(const Network& net);

}  // namespace tevo
