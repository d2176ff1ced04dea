// The training run: batches through the float network on several threads,
// AdamW steps, validation after each epoch, checkpoints, progress lines and
// the loss curve.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "train/checkpoint.hpp"
#include "train/data_stream.hpp"
#include "train/model.hpp"
#include "train/optimizer.hpp"

namespace tevo {

// Per-thread gradient buffers, kept from step to step (dense, zeroed by the
// optimiser as it reads them).
struct StepWorkspace {
  std::vector<FloatNetwork> gradients;
};

// One optimiser step on a batch: forward and backward over the batch split
// between `threads` threads, then AdamW at rate lr and clipping. Returns the
// batch's mean loss. The result depends on the thread count only through
// the order in which float gradients are summed.
double train_batch(FloatNetwork& net, AdamState& adam, const std::vector<TrainingSample>& batch,
                   const LossSettings& loss, const AdamSettings& adam_settings, double lr, unsigned threads,
                   StepWorkspace& workspace);

// Mean loss over samples (NaN for none).
double mean_loss(const FloatNetwork& net, const std::vector<TrainingSample>& samples, const LossSettings& loss,
                 unsigned threads);

struct TrainSettings {
  DataSettings data;
  std::string out_dir;
  NetworkShape shape;
  bool king_buckets_given = false;   // shape given on the command line: a checkpoint must agree
  bool output_buckets_given = false;
  uint32_t epochs = 10;
  unsigned threads = 2;
  uint64_t seed = 1;                 // weights, split and shuffle
  size_t batch_size = 16384;
  size_t shuffle_positions = 4000000;
  LossSettings loss;
  AdamSettings adam;
  ScheduleSettings schedule;
  std::string init_path;             // start from these weights
  bool resume = false;               // continue out_dir/latest.ckpt
  double checkpoint_minutes = 5;
  double report_seconds = 5;
};

// Files of a run directory.
std::string latest_path(const std::string& dir);
std::string best_path(const std::string& dir);
std::string loss_csv_path(const std::string& dir);

struct TrainOutcome {
  int status = 0;             // 0 done, 1 failed (message printed), 130 interrupted
  double last_train_loss = 0;
  double last_validation_loss = 0;
  double best_loss = 0;
  uint32_t best_epoch = 0;
};

// Runs or continues a run; progress to out, the one-line failure to err.
TrainOutcome run_training(const TrainSettings& settings, std::FILE* out, std::FILE* err,
                          const std::atomic<bool>* interrupted);

// Name of the vector instructions the float loops were compiled for.
const char* vector_extension_name();

}  // namespace tevo
