/*
 * Applies Adam with decoupled weight decay to arrays of floats and works out the learning rate.
 * adam_step reduces a step's settings to a few floats, and adam_update applies them to one index
 * range, so calls on disjoint ranges write no common element.
 */
#include "train/optimizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tevo {

AdamState make_adam_state(const NetworkShape& shape) {
  return AdamState{zero_parameters<float>(shape), zero_parameters<float>(shape), 0};
}

AdamStep adam_step(const AdamSettings& settings, uint64_t t, double lr) {
  AdamStep s;
  s.lr = static_cast<float>(lr);
  s.decay = static_cast<float>(1.0 - lr * settings.weight_decay);
  s.beta1 = static_cast<float>(settings.beta1);
  s.beta2 = static_cast<float>(settings.beta2);
  // t counts from 1, since 0 would divide by zero; with beta1 0.9 the first step's factor is 10.
  s.correction1 = static_cast<float>(1.0 / (1.0 - std::pow(settings.beta1, static_cast<double>(t))));
  s.correction2 = static_cast<float>(1.0 / (1.0 - std::pow(settings.beta2, static_cast<double>(t))));
  s.epsilon = static_cast<float>(settings.epsilon);
  return s;
}

void adam_update(float* __restrict weights, float* __restrict m, float* __restrict v, float* const* gradients,
                 int parts, size_t begin, size_t end, const AdamStep& s, bool decays, float limit) {
  const float decay = decays ? s.decay : 1.0f;
  const float hi = limit > 0 ? limit : std::numeric_limits<float>::infinity();
  float* __restrict g0 = gradients[0];
  for (size_t i = begin; i < end; ++i) {
    float g = g0[i];
    // Gradients are cleared as they are read, so the next batch adds to zeros.
    g0[i] = 0.0f;
    for (int p = 1; p < parts; ++p) {
      g += gradients[p][i];
      gradients[p][i] = 0.0f;
    }
    const float mi = s.beta1 * m[i] + (1.0f - s.beta1) * g;
    const float vi = s.beta2 * v[i] + (1.0f - s.beta2) * g * g;
    m[i] = mi;
    v[i] = vi;
    // Decay scales the weight itself and stays out of m and v; the clamp comes last.
    const float w = weights[i] * decay - s.lr * (mi * s.correction1) / (std::sqrt(vi * s.correction2) + s.epsilon);
    weights[i] = std::clamp(w, -hi, hi);
  }
}

double learning_rate(const ScheduleSettings& settings, uint64_t step, double progress, uint32_t epochs) {
  double rate = settings.lr;
  if (settings.kind == Schedule::COSINE) {
    const double t = epochs > 0 ? std::clamp(progress / epochs, 0.0, 1.0) : 1.0;
    rate = settings.final_lr + (settings.lr - settings.final_lr) * 0.5 * (1.0 + std::cos(std::numbers::pi * t));
  } else if (settings.step_epochs > 0) {
    // At progress 5.5 with step_epochs 2 there are 2 drops, so a gamma of 0.5 leaves a quarter of
    // lr.
    const double drops = std::floor(std::max(progress, 0.0) / settings.step_epochs);
    rate = settings.lr * std::pow(settings.step_gamma, drops);
  }
  // Counting from step + 1 keeps the first rate from being zero: with 100 warmup steps it is 1/100
  // of the scheduled rate.
  if (step < settings.warmup_steps) rate *= static_cast<double>(step + 1) / settings.warmup_steps;
  return rate;
}

}  // namespace tevo
