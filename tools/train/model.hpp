// The float network's forward and backward pass for one position, and the
// loss. Forward: per perspective h = bias + the rows of its pieces; the
// activation a = clamp(h, 0, 1)^2; y = sum of a x w over both perspectives
// (the side to move's first) + b, with the output bucket's w and b. The
// first layer is sparse: only the rows of the pieces on the board are read
// and, going back, written.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "train/inputs.hpp"
#include "train/parameters.hpp"

namespace tevo {

struct LossSettings {
  double k = 400.0;       // centipawns of the sigmoid's unit
  double lambda = 1.0;    // share of the search score in the target, the rest is the game result
  int32_t netscale = 48;  // the engine's netscale percentage
};

// Centipawns of one unit of float output: the engine's raw score is
// EVAL_SCALE x y and its score raw x netscale / 100.
constexpr double cp_per_unit(int32_t netscale) { return EVAL_SCALE * netscale / 100.0; }

inline double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// lambda x sigmoid(score / K) + (1 - lambda) x result, side to move's view.
double training_target(const TrainingSample& sample, const LossSettings& settings);

// The squared error of one position and its derivative by y.
struct LossPoint {
  double loss = 0;
  double slope = 0;
};
LossPoint position_loss(double y, double target, const LossSettings& settings);

// First-layer sums of both perspectives, the side to move's 512 first.
template <typename Real>
struct alignas(64) FirstLayerSums {
  std::array<Real, 2 * HIDDEN_SIZE> values;
};

// y of one position; the first-layer sums are left in hidden for backward.
template <typename Real>
Real forward(const Parameters<Real>& net, const PositionInputs& inputs, FirstLayerSums<Real>& hidden);

// Adds d(loss)/d(value) for every value the position touches to grad, given
// dy = d(loss)/dy: the output bucket's weights and bias, the first-layer
// biases and the rows of the position's pieces.
template <typename Real>
void backward(const Parameters<Real>& net, const PositionInputs& inputs, const FirstLayerSums<Real>& hidden, Real dy,
              Parameters<Real>& grad);

// The float network's score of a board in centipawns, side to move's view.
double float_score(const FloatNetwork& net, std::span<const uint8_t, 64> board, Colour side_to_move,
                   int32_t netscale);

}  // namespace tevo
