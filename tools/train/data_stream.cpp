#include "train/data_stream.hpp"

#include <algorithm>
#include <random>

#include "records/record_file.hpp"

namespace tevo {

std::string read_samples(const DataSettings& settings, bool validation, const SampleVisit& visit,
                         DataSurvey* survey, const HeldOutVisit& held_out_visit) {
  GameRecord game;
  std::vector<TrainingSample> samples;
  for (const std::string& path : settings.files) {
    RecordReader reader;
    if (!open_records(reader, path)) return reader.error;
    for (;;) {
      const ReadStatus status = read_game(reader, game);
      if (status == ReadStatus::END) break;
      if (status == ReadStatus::FAULT) return reader.error;
      // The split goes by the game's own bytes, whatever file or order it comes in.
      const bool held_out =
          settings.validation_fraction > 0 && is_validation_game(settings.split_seed, game, settings.validation_fraction);
      if (survey) {
        survey->games++;
        survey->validation_games += held_out;
      }
      // A game on the other side is skipped before filtering only when nobody needs its samples; a
      // survey still has to count them.
      if (held_out != validation && !survey && !held_out_visit) continue;
      samples.clear();
      for (size_t ply = 0; ply < game.plies.size(); ++ply)
        if (keep_position(game, ply, settings.filter))
          samples.push_back(make_sample(game.positions[ply], game.plies[ply].score, game.result));
      if (survey) (held_out ? survey->validation_positions : survey->training_positions) += samples.size();
      if (held_out != validation) {
        if (held_out_visit) held_out_visit(samples);
        continue;
      }
      // Stopping returns the same empty string as reading to the end, so a caller that stops must
      // remember it, as load_epoch does with open.
      if (!visit(samples)) return {};
    }
  }
  return {};
}

std::string survey_data(const DataSettings& settings, DataSurvey& survey) {
  survey = DataSurvey{};
  survey.cached = true;
  const uint64_t cache_limit = settings.cache_bytes / sizeof(TrainingSample);
  std::mt19937_64 reservoir(settings.split_seed * 0x9E3779B97F4A7C15ull + 0x7661);
  uint64_t held_out = 0;
  const std::string error = read_samples(
      settings, false,
      [&](const std::vector<TrainingSample>& samples) {
        if (survey.cached && survey.training.size() + samples.size() <= cache_limit) {
          survey.training.insert(survey.training.end(), samples.begin(), samples.end());
        } else if (survey.cached) {
          survey.cached = false;  // too many: they will be streamed
          survey.training = {};
        }
        return true;
      },
      &survey, [&](const std::vector<TrainingSample>& samples) {
        // The files come oldest first: beyond the limit, a first-come
        // prefix would measure only the oldest games. A reservoir keeps
        // an even sample of every held-out position read so far, and all
        // of them, in file order, while they fit.
        for (const TrainingSample& s : samples) {
          ++held_out;
          if (survey.validation.size() < settings.validation_limit) {
            survey.validation.push_back(s);
          } else {
            const uint64_t slot = reservoir() % held_out;
            if (slot < settings.validation_limit) survey.validation[slot] = s;
          }
        }
      });
  return error;
}

namespace {

// Puts a full batch on the queue, waiting for room; false when cancelled.
bool hand_out(BatchQueue& queue, std::vector<TrainingSample>&& batch) {
  std::unique_lock guard(queue.lock);
  // Cancellation is part of the predicate, or a loader facing a full queue would sleep on after
  // the trainer had stopped taking batches.
  queue.changed.wait(guard, [&] { return queue.cancelled || queue.batches.size() < queue.capacity; });
  if (queue.cancelled) return false;
  queue.batches.push_back(std::move(batch));
  queue.changed.notify_all();
  return true;
}

}  // namespace

void load_epoch(const DataSettings& data, const ShuffleSettings& shuffle, BatchQueue& queue) {
  std::mt19937_64 rng(shuffle.seed * 0x9E3779B97F4A7C15ull + shuffle.epoch);
  // The files in an order of the epoch's own. Read in the order given (the
  // oldest games first) through a buffer much smaller than the data, every
  // epoch would start on the oldest positions and end on the newest.
  DataSettings shuffled = data;
  std::shuffle(shuffled.files.begin(), shuffled.files.end(), rng);
  const size_t capacity = std::max<size_t>(shuffle.buffer_positions, 1);
  std::vector<TrainingSample> buffer;
  std::vector<TrainingSample> batch;
  batch.reserve(shuffle.batch_size);
  uint64_t skip = shuffle.skip_batches;
  bool open = true;
  auto emit = [&](const TrainingSample& s) {
    batch.push_back(s);
    if (batch.size() < shuffle.batch_size) return;
    if (skip > 0) {
      --skip;
      batch.clear();
      return;
    }
    open = hand_out(queue, std::move(batch));
    batch = {};
    batch.reserve(shuffle.batch_size);
  };
  const std::string error = read_samples(shuffled, false, [&](const std::vector<TrainingSample>& samples) {
    for (const TrainingSample& s : samples) {
      if (buffer.size() < capacity) {
        buffer.push_back(s);
        continue;
      }
      TrainingSample& slot = buffer[rng() % capacity];
      emit(slot);
      slot = s;
    }
    return open;
  });
  if (error.empty() && open) {
    std::shuffle(buffer.begin(), buffer.end(), rng);
    for (size_t i = 0; i < buffer.size() && open; ++i) emit(buffer[i]);
    if (open && !batch.empty() && skip == 0) hand_out(queue, std::move(batch));
  }
  std::lock_guard guard(queue.lock);
  queue.error = error;
  queue.finished = true;
  queue.changed.notify_all();
}

void load_cached_epoch(const std::vector<TrainingSample>& samples, const ShuffleSettings& shuffle,
                       BatchQueue& queue) {
  std::mt19937_64 rng(shuffle.seed * 0x9E3779B97F4A7C15ull + shuffle.epoch);
  std::vector<uint32_t> order(samples.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::shuffle(order.begin(), order.end(), rng);
  // With 100000 samples, batches of 16384 and 2 to skip, this starts at 32768 and gives four full
  // batches and one of 1696.
  const size_t first = std::min(order.size(), shuffle.skip_batches * shuffle.batch_size);
  for (size_t at = first; at < order.size(); at += shuffle.batch_size) {
    std::vector<TrainingSample> batch;
    const size_t end = std::min(order.size(), at + shuffle.batch_size);
    batch.reserve(end - at);
    for (size_t i = at; i < end; ++i) batch.push_back(samples[order[i]]);
    if (!hand_out(queue, std::move(batch))) break;
  }
  std::lock_guard guard(queue.lock);
  queue.finished = true;
  queue.changed.notify_all();
}

bool next_batch(BatchQueue& queue, std::vector<TrainingSample>& batch) {
  std::unique_lock guard(queue.lock);
  // Being finished does not end the epoch by itself: batches still queued are handed out first.
  queue.changed.wait(guard, [&] { return !queue.batches.empty() || queue.finished; });
  if (queue.batches.empty()) return false;
  batch = std::move(queue.batches.front());
  queue.batches.pop_front();
  queue.changed.notify_all();
  return true;
}

// Only sets the flag and wakes the waiters; the loader's thread may still be running on return.
void cancel_loading(BatchQueue& queue) {
  std::lock_guard guard(queue.lock);
  queue.cancelled = true;
  queue.changed.notify_all();
}

}  // namespace tevo
