// Training positions from game-record files (plain or xz): a survey pass
// that counts them, keeps the validation games' positions and, when they fit
// the memory allowed, the training positions too; then once per epoch a
// loader thread that hands out shuffled batches, either from memory or
// streamed from disk again through a large shuffle buffer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "records/position_filter.hpp"
#include "train/inputs.hpp"

namespace tevo {

struct DataSettings {
  std::vector<std::string> files;
  PositionFilter filter;
  double validation_fraction = 0.05;   // share of games held out
  uint64_t split_seed = 1;             // seed of the split by game
  uint64_t validation_limit = 1000000; // validation positions kept in memory (an even sample beyond it)
  uint64_t cache_bytes = 2048ull << 20; // training positions kept in memory up to this size
};

struct DataSurvey {
  uint64_t games = 0;
  uint64_t validation_games = 0;
  uint64_t training_positions = 0;    // kept by the filters
  uint64_t validation_positions = 0;  // kept by the filters, before the limit
  std::vector<TrainingSample> validation;
  std::vector<TrainingSample> training;  // all of them, when they fit cache_bytes
  bool cached = false;
};

// Visits the kept positions of the training games (validation = false) or
// the validation games, in file order, one game's samples at a time, until
// the visit returns false. "" when every file was read to its end (or the
// visit stopped), else the one-line reason.
// With a survey, every game is counted into it, and held_out_visit (when
// given) sees the samples of the games on the other side of the split.
using SampleVisit = std::function<bool(const std::vector<TrainingSample>&)>;
using HeldOutVisit = std::function<void(const std::vector<TrainingSample>&)>;
std::string read_samples(const DataSettings& settings, bool validation, const SampleVisit& visit,
                         DataSurvey* survey = nullptr, const HeldOutVisit& held_out_visit = nullptr);

// Reads everything once: the counts, the validation positions and, when
// they fit, the training positions.
std::string survey_data(const DataSettings& settings, DataSurvey& survey);

// Batches passed from the loader thread to the trainer.
struct BatchQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<TrainingSample>> batches;
  size_t capacity = 4;
  bool finished = false;    // the loader has handed out its last batch
  bool cancelled = false;   // the trainer wants no more
  std::string error;
};

struct ShuffleSettings {
  size_t batch_size = 16384;
  size_t buffer_positions = 4000000;  // the shuffle buffer
  uint64_t seed = 1;                  // with the epoch, the order of the epoch
  uint32_t epoch = 0;
  uint64_t skip_batches = 0;          // batches to drop at the start (resuming inside an epoch)
};

// One epoch of training batches into the queue; run on a thread of its own.
// The batches depend only on the data and the settings. The files are read
// in a random order of the epoch; every incoming position takes a random
// place in the full buffer and pushes out the one there; at the end the
// rest of the buffer comes out in random order.
void load_epoch(const DataSettings& data, const ShuffleSettings& shuffle, BatchQueue& queue);

// The same from the training positions held in memory: a fresh random
// permutation each epoch.
void load_cached_epoch(const std::vector<TrainingSample>& samples, const ShuffleSettings& shuffle,
                       BatchQueue& queue);

// Takes the next batch; false once the epoch is over (or failed: see
// queue.error).
bool next_batch(BatchQueue& queue, std::vector<TrainingSample>& batch);

// Stops the loader and lets it finish.
void cancel_loading(BatchQueue& queue);

}  // namespace tevo
