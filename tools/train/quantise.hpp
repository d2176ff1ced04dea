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

}  // namespace tevo
