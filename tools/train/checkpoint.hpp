// Checkpoints: the float weights, the optimiser's moments and where the run
// stands, in one small versioned file (little-endian, checksummed), written
// to a temporary file and renamed, so a checkpoint is whole or absent.
//
//   bytes 0-7   "TEVOCKPT"
//   u32         version (1)
//   u32 x 2     king buckets, output buckets
//   u32         epochs completed
//   u64 x 3     batches done in the current epoch, optimiser steps, positions trained
//   f64         best validation loss (infinity before the first)
//   u32         epoch of that loss
//   f64         seconds of training so far
//   u64         n, the number of values of the shape
//   f32 x n     weights, in image order: feature weights, feature biases,
//               output weights, output biases
//   f32 x n     first moments, same order
//   f32 x n     second moments, same order
//   u64         FNV-1a hash of every byte before it
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "train/optimizer.hpp"
#include "train/parameters.hpp"

namespace tevo {

constexpr uint32_t CHECKPOINT_VERSION = 1;

struct RunProgress {
  uint32_t epoch = 0;         // epochs completed
  uint64_t batch = 0;         // batches done in the current epoch
  uint64_t positions = 0;     // positions trained on, all epochs
  double best_loss = std::numeric_limits<double>::infinity();
  uint32_t best_epoch = 0;
  double seconds = 0;
};

struct Checkpoint {
  FloatNetwork net;
  AdamState adam;
  RunProgress progress;
};

// "" on success, else "path: reason".
std::string save_checkpoint(const Checkpoint& checkpoint, const std::string& path);

// "" on success, else "path: reason" (cannot be read, not a checkpoint, another
// version, damaged or cut short).
std::string load_checkpoint(const std::string& path, Checkpoint& checkpoint);

}  // namespace tevo
