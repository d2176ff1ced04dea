/*
 * Runs the float network forward and backward for one position and computes its loss. The steps
 * chain: forward gives y and the first-layer sums, position_loss turns y and a target into a
 * slope, and backward takes that slope with the same inputs and sums. backward adds to grad and
 * does not clear it, so the gradients of many positions can gather there. Both passes are built
 * for float and double, and scoring a board uses forward alone.
 */
#include "train/model.hpp"

#include <algorithm>
#include <cmath>

namespace tevo {

// With K 400 and lambda 0.75, a won position scored 400 gives 0.75 x 0.731 + 0.25 x 1 = 0.798.
double training_target(const TrainingSample& sample, const LossSettings& settings) {
  return settings.lambda * sigmoid(sample.score / settings.k) + (1.0 - settings.lambda) * sample_result(sample);
}

LossPoint position_loss(double y, double target, const LossSettings& settings) {
  // p = sigmoid(c y / K) with c the centipawns of a unit of y.
  const double scale = cp_per_unit(settings.netscale) / settings.k;
  const double p = sigmoid(scale * y);
  const double error = p - target;
  // The slope is the chain rule through the sigmoid, whose derivative is p (1 - p). At y = 0 and
  // target 1, p is 0.5, the loss 0.25 and the slope -0.25 x scale, so descent raises y.
  return LossPoint{error * error, 2.0 * error * p * (1.0 - p) * scale};
}

namespace {

// Lanes of the output sum: partial sums in a fixed order, so the result is
// the same whether or not the compiler turns the loop into vector code.
constexpr uint32_t LANES = 16;

// Written as max then min, without branches, so that loops using it
// vectorise on every target.
template <typename Real>
inline Real clamp01(Real x) {
  return std::min(std::max(x, Real(0)), Real(1));
}

}  // namespace

template <typename Real>
Real forward(const Parameters<Real>& net, const PositionInputs& inputs, FirstLayerSums<Real>& hidden) {
  for (uint32_t side = 0; side < 2; ++side) {
    Real* __restrict h = hidden.values.data() + side * HIDDEN_SIZE;
    const Real* __restrict bias = net.feature_biases.data();
    for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) h[j] = bias[j];
    for (uint32_t i = 0; i < inputs.count; ++i) {
      const Real* __restrict r = net.row(inputs.rows[side][i]);
      for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) h[j] += r[j];
    }
  }
  const Real* __restrict w = net.output_weights.data() + static_cast<size_t>(inputs.bucket) * 2 * HIDDEN_SIZE;
  const Real* __restrict h = hidden.values.data();
  Real part[LANES] = {};
  // Steps of LANES stay inside the arrays only while 2 x HIDDEN_SIZE is a multiple of 16.
  for (uint32_t j = 0; j < 2 * HIDDEN_SIZE; j += LANES)
    for (uint32_t l = 0; l < LANES; ++l) {
      const Real a = clamp01(h[j + l]);
      part[l] += a * a * w[j + l];
    }
  Real y = net.output_biases[inputs.bucket];
  for (uint32_t l = 0; l < LANES; ++l) y += part[l];
  return y;
}

template <typename Real>
void backward(const Parameters<Real>& net, const PositionInputs& inputs, const FirstLayerSums<Real>& hidden, Real dy,
              Parameters<Real>& grad) {
  const size_t offset = static_cast<size_t>(inputs.bucket) * 2 * HIDDEN_SIZE;
  const Real* __restrict w = net.output_weights.data() + offset;
  Real* __restrict dw = grad.output_weights.data() + offset;
  const Real* __restrict h = hidden.values.data();
  // d(loss)/dh: the activation's slope 2 x clamp(h) inside (0, 1), 0 outside.
  alignas(64) Real dh[2 * HIDDEN_SIZE];
  for (uint32_t j = 0; j < 2 * HIDDEN_SIZE; ++j) {
    const Real a = clamp01(h[j]);
    dw[j] += dy * a * a;
    // The single & evaluates both comparisons without a branch; at exactly 0 or 1 the slope counts
    // as 0.
    const bool sloped = (h[j] > Real(0)) & (h[j] < Real(1));
    dh[j] = sloped ? Real(2) * dy * w[j] * a : Real(0);
  }
  grad.output_biases[inputs.bucket] += dy;
  Real* __restrict db = grad.feature_biases.data();
  // Both perspectives start from the same biases, so each bias collects the gradient of both
  // halves.
  for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) db[j] += dh[j] + dh[HIDDEN_SIZE + j];
  for (uint32_t side = 0; side < 2; ++side) {
    const Real* __restrict d = dh + side * HIDDEN_SIZE;
    for (uint32_t i = 0; i < inputs.count; ++i) {
      Real* __restrict g = grad.row(inputs.rows[side][i]);
      for (uint32_t j = 0; j < HIDDEN_SIZE; ++j) g[j] += d[j];
    }
  }
}

template float forward<float>(const Parameters<float>&, const PositionInputs&, FirstLayerSums<float>&);
template double forward<double>(const Parameters<double>&, const PositionInputs&, FirstLayerSums<double>&);
template void backward<float>(const Parameters<float>&, const PositionInputs&, const FirstLayerSums<float>&, float,
                              Parameters<float>&);
template void backward<double>(const Parameters<double>&, const PositionInputs&, const FirstLayerSums<double>&,
                               double, Parameters<double>&);

double float_score(const FloatNetwork& net, std::span<const uint8_t, 64> board, Colour side_to_move,
                   int32_t netscale) {
  PositionInputs inputs;
  // A board that the input rules refuse scores 0.
  if (!position_inputs(board, side_to_move, net.shape, inputs)) return 0.0;
  FirstLayerSums<float> hidden;
  return forward(net, inputs, hidden) * cp_per_unit(netscale);
}

}  // namespace tevo
