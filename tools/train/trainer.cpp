/*
 * Runs training from a starting point to the last epoch. A checkpoint record holds the weights,
 * the moments and the progress counters, and it is the state that every step changes and every
 * save writes. In each epoch a loader thread fills a queue while the main thread takes batches
 * from it, sets the rate and calls the batch step, which splits its work over several threads.
 * After the last batch comes validation, then the saves. Progress counters must move together with
 * the weights, since a resumed run relies on them to find its place.
 */
#include "train/trainer.hpp"

#include <barrier>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tevo {

namespace {

// Runs work(0) here and work(1 .. threads - 1) on threads of their own.
template <typename Work>
void run_parallel(unsigned threads, const Work& work) {
  // The threads hold the work by reference, which holds good because all of them are joined before
  // this returns. The index t is copied, as the loop goes on changing it.
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back([&work, t] { work(t); });
  work(0);
  for (std::thread& thread : pool) thread.join();
}

// Start of one part's share; the next part's start is its end, so shares neither overlap nor leave
// gaps. 10 items in 3 parts start at 0, 3 and 6, giving 3, 3 and 4.
size_t share_begin(size_t count, unsigned part, unsigned parts) { return count * part / parts; }

}  // namespace

// Decided when the program is built, not by asking the processor. The wider set is tested first
// because builds with AVX-512 normally define the AVX2 macro as well.
const char* vector_extension_name() {
#if defined(__AVX512F__)
  return "avx512";
#elif defined(__AVX2__)
  return "avx2";
#else
  return "scalar";
#endif
}

double train_batch(FloatNetwork& net, AdamState& adam, const std::vector<TrainingSample>& batch,
                   const LossSettings& loss, const AdamSettings& adam_settings, double lr, unsigned threads,
                   StepWorkspace& workspace) {
  const size_t n = batch.size();
  // Leaves before the step counter moves, so an empty batch changes nothing.
  if (n == 0) return std::nan("");
  threads = std::max(1u, threads);
  // Buffers are rebuilt only when the thread count or shape changes. Otherwise they are reused
  // without clearing, which relies on the previous update having zeroed every value it read. With
  // at least one thread, the size test also guards the access to element 0.
  if (workspace.gradients.size() != threads || workspace.gradients[0].shape != net.shape)
    workspace.gradients.assign(threads, zero_parameters<float>(net.shape));

  // Counted up before the factors are computed, because the bias corrections need a step number
  // from 1: at t = 0 they would divide by zero.
  adam.steps++;
  const AdamStep step = adam_step(adam_settings, adam.steps, lr);
  // blocks() gives the same order for weights, moments and gradients, so one index b means the
  // same array in all of them.
  const auto weight_blocks = blocks(net), m_blocks = blocks(adam.m), v_blocks = blocks(adam.v);
  std::array<std::vector<float*>, 4> gradient_blocks;
  for (FloatNetwork& g : workspace.gradients) {
    const auto gb = blocks(g);
    for (size_t b = 0; b < 4; ++b) gradient_blocks[b].push_back(gb[b].data);
  }

  std::vector<double> losses(threads, 0.0);
  std::barrier sync(static_cast<std::ptrdiff_t>(threads));
  // Each slope is scaled by 1/n, so the gradients summed over all threads are those of the batch's
  // mean loss, whatever the number of threads.
  const double per_position = 1.0 / static_cast<double>(n);
  run_parallel(threads, [&](unsigned t) {
    FloatNetwork& grad = workspace.gradients[t];
    PositionInputs inputs;
    FirstLayerSums<float> hidden;
    double sum = 0;
    for (size_t i = share_begin(n, t, threads); i < share_begin(n, t + 1, threads); ++i) {
      // A sample without usable inputs adds no loss and no gradient but still counts in n.
      if (!sample_inputs(batch[i], net.shape, inputs)) continue;
      const float y = forward(net, inputs, hidden);
      const LossPoint point = position_loss(y, training_target(batch[i], loss), loss);
      sum += point.loss;
      backward(net, inputs, hidden, static_cast<float>(point.slope * per_position), grad);
    }
    losses[t] = sum;
    // Forward passes read the shared weights and the updates write them, so no thread may start
    // updating while another is still on its samples.
    sync.arrive_and_wait();  // every gradient is in before any weight changes
    // The split changes here from samples to values: each thread updates its own range of each
    // array, summing that range over the gradient buffers of all threads. The ranges do not
    // overlap, so no lock is needed.
    for (size_t b = 0; b < 4; ++b) {
      const Block<float>& w = weight_blocks[b];
      adam_update(w.data, m_blocks[b].data, v_blocks[b].data, gradient_blocks[b].data(), static_cast<int>(threads),
                  share_begin(w.size, t, threads), share_begin(w.size, t + 1, threads), step, w.decays, w.limit);
    }
  });
  double total = 0;
  for (double l : losses) total += l;
  return total * per_position;
}

// Splits the samples as a training step does, but only reads the network and needs no gradient
// buffers. As there, skipped samples stay in the divisor.
double mean_loss(const FloatNetwork& net, const std::vector<TrainingSample>& samples, const LossSettings& loss,
                 unsigned threads) {
  const size_t n = samples.size();
  if (n == 0) return std::nan("");
  threads = std::max(1u, threads);
  std::vector<double> losses(threads, 0.0);
  run_parallel(threads, [&](unsigned t) {
    PositionInputs inputs;
    FirstLayerSums<float> hidden;
    double sum = 0;
    for (size_t i = share_begin(n, t, threads); i < share_begin(n, t + 1, threads); ++i) {
      if (!sample_inputs(samples[i], net.shape, inputs)) continue;
      sum += position_loss(forward(net, inputs, hidden), training_target(samples[i], loss), loss).loss;
    }
    losses[t] = sum;
  });
  double total = 0;
  for (double l : losses) total += l;
  return total / static_cast<double>(n);
}

std::string latest_path(const std::string& dir) { return (std::filesystem::path(dir) / "latest.ckpt").string(); }
std::string best_path(const std::string& dir) { return (std::filesystem::path(dir) / "best.ckpt").string(); }
std::string loss_csv_path(const std::string& dir) { return (std::filesystem::path(dir) / "loss.csv").string(); }

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Puts a comma wherever the digits still to come are a multiple of three: 1234567 gives 1,234,567.
// The test on i keeps one from leading, as in 123456.
std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Rounds to whole seconds first, so 59.6 becomes 1m00s. 125 gives 2m05s and 3,725 gives 1h02m, the
// seconds being dropped from an hour up. The first test also covers estimates divided by a zero
// rate.
std::string duration_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "?";
  const uint64_t s = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%lluh%02llum", (unsigned long long)(s / 3600), (unsigned long long)(s / 60 % 60));
  else std::snprintf(text, sizeof text, "%llum%02llus", (unsigned long long)(s / 60), (unsigned long long)(s % 60));
  return text;
}

std::string shape_text(const NetworkShape& s) {
  return std::to_string(s.king_buckets) + " king bucket" + (s.king_buckets == 1 ? "" : "s") + " and " +
         std::to_string(s.output_buckets) + " output bucket" + (s.output_buckets == 1 ? "" : "s");
}

// "" when the checkpoint's shape agrees with the buckets given on the command line.
std::string shape_conflict(const TrainSettings& settings, const NetworkShape& found, const std::string& path) {
  // Only counts given explicitly are compared; for the rest the checkpoint's own shape stands.
  if ((settings.king_buckets_given && settings.shape.king_buckets != found.king_buckets) ||
      (settings.output_buckets_given && settings.shape.output_buckets != found.output_buckets))
    return path + ": a network of " + shape_text(found) + ", not " + shape_text(settings.shape);
  return {};
}

// The loss curve: one row per progress line and per epoch; val_loss NaN on
// the progress rows. Losses keep nine significant digits: late epochs
// differ in the sixth, and the best epoch must be told from the curve.
struct LossCurve {
  // Not closed by this struct; the run closes it through a guard of its own.
  std::FILE* file = nullptr;
  void row(double epoch, uint64_t step, uint64_t positions, double seconds, double lr, double train, double val) {
    if (!file) return;
    std::fprintf(file, "%.4f,%llu,%llu,%.1f,%.6g,%.9g,%.9g\n", epoch, (unsigned long long)step,
                 (unsigned long long)positions, seconds, lr, train, val);
    // Flushed at each row so that the curve can be followed during the run and survives a sudden
    // end.
    std::fflush(file);
  }
};

}  // namespace

TrainOutcome run_training(const TrainSettings& settings, std::FILE* out, std::FILE* err,
                          const std::atomic<bool>* interrupted) {
  TrainOutcome outcome;
  // Prints the message, sets status 1 and hands back the outcome, so that every failure below is a
  // single return.
  auto fail = [&](const std::string& message) {
    std::fprintf(err, "tevo-train: %s\n", message.c_str());
    outcome.status = 1;
    return outcome;
  };
  const std::string latest = latest_path(settings.out_dir), best = best_path(settings.out_dir);

  // The starting point: a run to continue, weights to fine-tune, or a seeded random start.
  Checkpoint state;
  std::error_code fs_error;
  if (settings.resume) {
    if (!std::filesystem::exists(latest, fs_error)) return fail(latest + ": no run to resume");
    if (std::string e = load_checkpoint(latest, state); !e.empty()) return fail(e);
    if (std::string e = shape_conflict(settings, state.net.shape, latest); !e.empty()) return fail(e);
    // The stored epoch is the number of finished ones, so a run stopped within its last epoch
    // still passes.
    if (state.progress.epoch >= settings.epochs)
      return fail(latest + ": the run has done its " + std::to_string(state.progress.epoch) +
                  " epochs; give more with --epochs");
  } else {
    // A fresh start would overwrite the checkpoint already there, so it is refused before any data
    // is read.
    if (std::filesystem::exists(latest, fs_error))
      return fail(settings.out_dir + " already holds a run: --resume continues it, or choose another --out");
    if (!settings.init_path.empty()) {
      Checkpoint init;
      if (std::string e = load_checkpoint(settings.init_path, init); !e.empty()) return fail(e);
      if (std::string e = shape_conflict(settings, init.net.shape, settings.init_path); !e.empty()) return fail(e);
      // Only the weights are taken over. Moments, step count and progress begin anew, so the
      // warm-up runs again.
      state.net = std::move(init.net);
    } else {
      state.net = random_network(settings.shape, settings.seed);
    }
    // Built from the network's shape, not the settings', as an initial checkpoint may have a
    // different one.
    state.adam = make_adam_state(state.net.shape);
  }
  std::fprintf(out, "reading %zu file%s\n", settings.data.files.size(), settings.data.files.size() == 1 ? "" : "s");
  std::fflush(out);
  DataSurvey survey;
  // A copy, so that the run's seed can also govern the split into training and validation games.
  DataSettings data = settings.data;
  data.split_seed = settings.seed;
  if (std::string e = survey_data(data, survey); !e.empty()) return fail(e);
  if (survey.training_positions == 0) return fail("no training positions in the data (after the filters)");
  // Comes after the data checks, so a run that fails on its input has not created the directory.
  std::filesystem::create_directories(settings.out_dir, fs_error);
  if (fs_error) return fail(settings.out_dir + ": " + fs_error.message());
  // Rounded up, so a last partial batch counts: 100,000 positions in batches of 16,384 make 7.
  const uint64_t batches_per_epoch = (survey.training_positions + settings.batch_size - 1) / settings.batch_size;
  std::fprintf(out,
               "data: %s games (%s held out), %s training positions, %s validation positions (%s used); "
               "%s batches of %zu an epoch, %s\n",
               with_commas(survey.games).c_str(), with_commas(survey.validation_games).c_str(),
               with_commas(survey.training_positions).c_str(), with_commas(survey.validation_positions).c_str(),
               with_commas(survey.validation.size()).c_str(), with_commas(batches_per_epoch).c_str(),
               settings.batch_size,
               survey.cached ? ("held in memory (" +
                                with_commas((survey.training.size() * sizeof(TrainingSample)) >> 20) + " MiB)")
                                   .c_str()
                             : "streamed from disk every epoch");
  std::fprintf(out, "network: %s, %s values; %u threads, %s; %s\n", shape_text(state.net.shape).c_str(),
               with_commas(parameter_count(state.net.shape)).c_str(), settings.threads, vector_extension_name(),
               settings.resume ? ("resuming at epoch " + std::to_string(state.progress.epoch + 1) + ", batch " +
                                  std::to_string(state.progress.batch + 1)).c_str()
                               : (settings.init_path.empty() ? "random start" : "weights from the --init checkpoint"));
  std::fflush(out);

  LossCurve curve;
  const std::string csv = loss_csv_path(settings.out_dir);
  // A resumed run appends to its curve. The header is written only when the file is begun, which
  // includes a resumed run whose curve file is gone.
  const bool new_curve = !settings.resume || !std::filesystem::exists(csv, fs_error);
  curve.file = std::fopen(csv.c_str(), new_curve ? "w" : "a");
  if (!curve.file) return fail(csv + ": " + std::strerror(errno));
  if (new_curve) std::fprintf(curve.file, "epoch,step,positions,seconds,lr,train_loss,val_loss\n");
  // Closes the curve on every way out of the function, including the early returns inside the
  // epoch loop.
  struct Closer {
    std::FILE* f;
    ~Closer() { if (f) std::fclose(f); }
  } closer{curve.file};

  // Lives outside the epoch loop so that the gradient buffers are allocated once for the run.
  StepWorkspace workspace;
  const Clock::time_point start = Clock::now();
  // Totals carried over from earlier sessions. Time shown and saved includes them, while the speed
  // is measured on this session's positions and clock alone.
  const double seconds_before = state.progress.seconds;
  const uint64_t positions_before = state.progress.positions;
  Clock::time_point last_report = start, last_checkpoint = start;
  auto run_seconds = [&] { return seconds_before + seconds_since(start); };
  // Refreshes the stored time just before writing; without that a resumed run would lose the time
  // since the start of this session.
  auto save_latest = [&]() -> std::string {
    state.progress.seconds = run_seconds();
    return save_checkpoint(state, latest);
  };

  // Starts at the stored epoch, which on a resumed run may be partly done; the stored batch number
  // tells the loader where in it to begin.
  for (uint32_t epoch = state.progress.epoch; epoch < settings.epochs; ++epoch) {
    BatchQueue queue;
    ShuffleSettings shuffle{settings.batch_size, settings.shuffle_positions, settings.seed, epoch,
                            state.progress.batch};
    std::thread loader([&] {
      if (survey.cached) load_cached_epoch(survey.training, shuffle, queue);
      else load_epoch(data, shuffle, queue);
    });
    // Stops the loader and joins it on every exit from the epoch, since destroying a thread that
    // is still joinable ends the program. It is declared after the queue, the shuffle settings and
    // the thread, so it is destroyed first, while the loader's references are still valid.
    struct Joiner {
      BatchQueue& q;
      std::thread& t;
      ~Joiner() {
        cancel_loading(q);
        t.join();
      }
    } joiner{queue, loader};

    std::vector<TrainingSample> batch;
    double interval_loss = 0, epoch_loss = 0, lr = 0;
    uint64_t interval_positions = 0, epoch_positions = 0;
    while (next_batch(queue, batch)) {
      // Position in epochs before this batch: epoch 2 with 50 of 200 batches done is 2.25.
      const double progress = epoch + static_cast<double>(state.progress.batch) / batches_per_epoch;
      // The step count is read before train_batch raises it, which gives the 0-based number the
      // schedule expects.
      lr = learning_rate(settings.schedule, state.adam.steps, progress, settings.epochs);
      const double loss = train_batch(state.net, state.adam, batch, settings.loss, settings.adam, lr,
                                      settings.threads, workspace);
      // The step returns a mean, so it is weighted by the batch size; a short last batch then
      // counts only for its own positions.
      interval_loss += loss * batch.size();
      epoch_loss += loss * batch.size();
      interval_positions += batch.size();
      epoch_positions += batch.size();
      state.progress.positions += batch.size();
      state.progress.batch++;

      // Tested after the counters have moved, so the saved weights and batch number agree and the
      // resumed run does not repeat this batch.
      if (interrupted && interrupted->load()) {
        if (std::string e = save_latest(); !e.empty()) return fail(e);
        std::fprintf(out, "interrupted: %s saved, --resume continues the run\n", latest.c_str());
        outcome.status = 130;
        return outcome;
      }
      if (seconds_since(last_report) >= settings.report_seconds) {
        const double elapsed = seconds_since(start);
        // The floor on the elapsed time prevents a division by zero.
        const double rate = (state.progress.positions - positions_before) / std::max(elapsed, 1e-9);
        // Computed again because the batch count has gone up since the rate was set.
        const double done = epoch + static_cast<double>(state.progress.batch) / batches_per_epoch;
        // With 10 epochs and 2.25 done, 7.75 epochs' worth of positions remain; validation time is
        // not part of the estimate.
        const double left_positions = (settings.epochs - done) * survey.training_positions;
        const double train = interval_loss / interval_positions;
        std::fprintf(out, "epoch %u/%u %5.1f%%  %s pos/s  loss %.6f  lr %.3g  left %s\n", epoch + 1,
                     settings.epochs, 100.0 * state.progress.batch / batches_per_epoch,
                     with_commas(static_cast<uint64_t>(rate)).c_str(), train, lr,
                     duration_text(left_positions / rate).c_str());
        std::fflush(out);
        curve.row(done, state.adam.steps, state.progress.positions, run_seconds(), lr, train, std::nan(""));
        // Only the interval sums start again, so each progress line shows the loss since the one
        // before, while the epoch sums run on.
        interval_loss = 0;
        interval_positions = 0;
        last_report = Clock::now();
      }
      if (seconds_since(last_checkpoint) >= settings.checkpoint_minutes * 60) {
        if (std::string e = save_latest(); !e.empty()) return fail(e);
        last_checkpoint = Clock::now();
      }
    }
    {
      // The queue also stops giving batches when loading fails, so the error is read, under the
      // queue's lock, before the epoch may count as done.
      std::lock_guard guard(queue.lock);
      if (!queue.error.empty()) return fail(queue.error);
    }
    // The mean of losses taken while the weights were still changing, and only over batches run in
    // this session. It is NaN if none came.
    const double train = epoch_positions ? epoch_loss / epoch_positions : std::nan("");
    const double validation = mean_loss(state.net, survey.validation, settings.loss, settings.threads);
    // Without validation positions the training loss decides which epoch is best.
    const double judged = survey.validation.empty() ? train : validation;
    // Progress moves to the next epoch before the save, so resuming from that file does not run
    // this epoch again.
    state.progress.epoch = epoch + 1;
    state.progress.batch = 0;
    // A tie keeps the earlier epoch, and a NaN loss never counts as better.
    const bool improved = judged < state.progress.best_loss;
    if (improved) {
      state.progress.best_loss = judged;
      state.progress.best_epoch = epoch + 1;
    }
    // The record already holds the new best loss and epoch here, so a resumed run goes on
    // comparing against them. The best file receives the same full state, not just the weights.
    if (std::string e = save_latest(); !e.empty()) return fail(e);
    if (improved)
      if (std::string e = save_checkpoint(state, best); !e.empty()) return fail(e);
    // Restarts the interval for timed saves, as the latest file has just been written.
    last_checkpoint = Clock::now();
    curve.row(epoch + 1, state.adam.steps, state.progress.positions, run_seconds(), lr, train, validation);
    std::fprintf(out, "epoch %u/%u done  train loss %.6f  validation loss %.6f%s  %s so far\n", epoch + 1,
                 settings.epochs, train, validation, improved ? " (best)" : "",
                 duration_text(run_seconds()).c_str());
    std::fflush(out);
    outcome.last_train_loss = train;
    outcome.last_validation_loss = validation;
  }
  // Taken from the progress record, so the best epoch may be one from before a resume.
  outcome.best_loss = state.progress.best_loss;
  outcome.best_epoch = state.progress.best_epoch;
  std::fprintf(out, "done: best epoch %u, loss %.6f, kept in %s\n", state.progress.best_epoch,
               state.progress.best_loss, best.c_str());
  return outcome;
}

}  // namespace tevo
