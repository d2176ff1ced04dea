// AdamW with dense moments over every value, the learning-rate schedule,
// and the clipping that follows each step.
#pragma once

#include <cstdint>
#include <string>

#include "train/parameters.hpp"

namespace tevo {

struct AdamSettings {
  double beta1 = 0.9;
  double beta2 = 0.999;
  double epsilon = 1e-8;
  double weight_decay = 0.01;  // decoupled, weights only (not biases)
};

struct AdamState {
  FloatNetwork m;  // first moments
  FloatNetwork v;  // second moments
  uint64_t steps = 0;
};

AdamState make_adam_state(const NetworkShape& shape);

// The per-step factors of one step number t (1-based) and learning rate.
struct AdamStep {
  float lr = 0;
  float decay = 0;        // 1 - lr x weight decay
  float beta1 = 0, beta2 = 0;
  float correction1 = 0;  // 1 / (1 - beta1^t)
  float correction2 = 0;  // 1 / (1 - beta2^t)
  float epsilon = 0;
};
AdamStep adam_step(const AdamSettings& settings, uint64_t t, double lr);

// One AdamW update of values [begin, end) of one block (weights, biases ...),
// the gradient being the sum of the gradients of `parts` buffers, which are
// zeroed on the way; then clipping to +-limit (limit 0: none).
void adam_update(float* weights, float* m, float* v, float* const* gradients, int parts, size_t begin, size_t end,
                 const AdamStep& step, bool decays, float limit);

enum class Schedule { COSINE, STEP };

struct ScheduleSettings {
  double lr = 0.001;            // peak learning rate
  uint64_t warmup_steps = 100;  // linear rise from lr / warmup_steps
  Schedule kind = Schedule::COSINE;
  double final_lr = 0.00001;    // cosine: the rate at the end of the last epoch
  uint32_t step_epochs = 10;    // step: multiply by step_gamma every this many epochs
  double step_gamma = 0.3;
};

// The rate of step number `step` (0-based), `progress` being the epochs done
// so far (fractional) and `epochs` the run's length.
double learning_rate(const ScheduleSettings& settings, uint64_t step, double progress, uint32_t epochs);

}  // namespace tevo
