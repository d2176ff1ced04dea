// Runs of tevo-train's commands: data streaming and the split, checkpoints,
// resuming, the commands end to end, and bad input (one line, non-zero
// exit, no partial file).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "net/network.hpp"
#include "train/checkpoint.hpp"
#include "train/trainer.hpp"
#include "train_fixture.hpp"

namespace tevo {
namespace {

// Reads through stream buffer iterators, so bytes come in raw, with no whitespace skipped. A file
// that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and a
// command run next sees all of it. An existing file is replaced.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Exact comparison with no tolerance; a NaN in either network makes it false. The Adam moments
// have the same type as the network, so the tests below compare them with this too.
bool same_values(const FloatNetwork& a, const FloatNetwork& b) {
  return a.shape == b.shape && a.feature_weights == b.feature_weights && a.feature_biases == b.feature_biases &&
         a.output_weights == b.output_weights && a.output_biases == b.output_biases;
}

// A sortable key of a sample.
auto key(const TrainingSample& s) { return std::tuple(s.occupied, s.pieces, s.score, s.result, s.side_to_move); }

// The fixture's 80 games dealt out in order to `count` files under dir, the
// first games in the first file.
std::vector<std::string> fixture_in_files(const TempDir& dir, size_t count) {
  std::vector<std::vector<uint8_t>> bytes(count);
  RecordReader reader;
  EXPECT_TRUE(open_records(reader, fixture_path())) << reader.error;
  GameRecord game;
  for (size_t games = 0; read_game(reader, game) == ReadStatus::GAME; ++games)
    append_game(bytes[games * count / 80], game);
  std::vector<std::string> files;
  for (size_t f = 0; f < count; ++f) {
    files.push_back(dir / ("part" + std::to_string(f) + ".bin"));
    write_bytes(files.back(), bytes[f]);
  }
  return files;
}

// The batches of one epoch, streamed from the files or, when `cached` is
// given, from those positions in memory.
std::vector<std::vector<TrainingSample>> epoch_batches(const DataSettings& data, ShuffleSettings shuffle,
                                                       const std::vector<TrainingSample>* cached = nullptr) {
  // The loader fills the queue on its own thread while this one drains it, as both ends are meant
  // to run at once.
  BatchQueue queue;
  std::thread loader([&] {
    if (cached) load_cached_epoch(*cached, shuffle, queue);
    else load_epoch(data, shuffle, queue);
  });
  std::vector<std::vector<TrainingSample>> batches;
  // One vector is reused for every call, and push_back stores a copy of it, so a later batch
  // cannot change those already collected.
  std::vector<TrainingSample> batch;
  while (next_batch(queue, batch)) batches.push_back(batch);
  // The join comes before the read of queue.error, so the loader can no longer be writing to it.
  loader.join();
  EXPECT_EQ(queue.error, "");
  return batches;
}

// Checks the split first, then the stream: survey and direct read must agree on the training set,
// and that set is the reference for the batches of both sources.
TEST(DataStream, EpochHandsOutEveryTrainingPositionOnceInASeededOrder) {
  DataSettings data;
  data.files = {fixture_path()};
  data.validation_fraction = 0.2;
  data.split_seed = 3;
  DataSurvey survey;
  ASSERT_EQ(survey_data(data, survey), "");
  // A fifth of 80 games is 16. The bounds of 6 to 29 leave room for a split whose exact size
  // depends on the seed.
  EXPECT_EQ(survey.games, 80u);
  EXPECT_GT(survey.validation_games, 5u);
  EXPECT_LT(survey.validation_games, 30u);
  EXPECT_EQ(survey.validation.size(), survey.validation_positions);

  // The training games' positions, in file order; with the validation ones
  // they make up every kept position of the file.
  std::vector<TrainingSample> training;
  // The false asks for the training side of the split; the count is checked against the survey's
  // training_positions below.
  ASSERT_EQ(read_samples(data, false, [&](const std::vector<TrainingSample>& s) {
              training.insert(training.end(), s.begin(), s.end());
              return true;
            }),
            "");
  EXPECT_EQ(training.size(), survey.training_positions);
  // Equal totals mean that no position is dropped by the split or counted on both sides.
  EXPECT_EQ(training.size() + survey.validation.size(), fixture_samples().size());

  // All training positions in memory, as the survey keeps them when they fit.
  EXPECT_TRUE(survey.cached);
  EXPECT_EQ(survey.training, training);
  DataSettings small = data;
  // Room for 1000 samples is less than the training set needs, so the survey must still count
  // every position but keep none of them in memory.
  small.cache_bytes = 1000 * sizeof(TrainingSample);
  DataSurvey streamed;
  ASSERT_EQ(survey_data(small, streamed), "");
  EXPECT_FALSE(streamed.cached);
  EXPECT_TRUE(streamed.training.empty());
  EXPECT_EQ(streamed.training_positions, survey.training_positions);

  // Sorting the keys compares two lists as multisets: order is ignored, but a position lost, or
  // handed out twice, still shows, even when the data holds equal positions.
  auto sorted = [](const std::vector<TrainingSample>& v) {
    std::vector<decltype(key(v[0]))> keys;
    for (const TrainingSample& s : v) keys.push_back(key(s));
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  // Both sources must meet the same rules, but their orders are not compared with each other.
  for (const bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory ? "from memory" : "streamed");
    const std::vector<TrainingSample>* cached = from_memory ? &survey.training : nullptr;
    const ShuffleSettings shuffle{100, 1000, 5, 0, 0};  // a buffer much smaller than the data
    const auto batches = epoch_batches(data, shuffle, cached);
    std::vector<TrainingSample> seen;
    for (size_t i = 0; i < batches.size(); ++i) {
      // Only the last batch may be short. Writing i + 1 < size avoids size - 1, which would wrap
      // around for an unsigned zero.
      if (i + 1 < batches.size()) {
        EXPECT_EQ(batches[i].size(), 100u);
      }
      seen.insert(seen.end(), batches[i].begin(), batches[i].end());
    }
    ASSERT_EQ(seen.size(), training.size());
    EXPECT_NE(seen, training);  // shuffled
    EXPECT_EQ(sorted(seen), sorted(training));

    // The same seed and epoch give the same batches; another epoch another
    // order; skipping batches gives the rest of the same epoch.
    EXPECT_EQ(epoch_batches(data, shuffle, cached), batches);
    ShuffleSettings next = shuffle;
    next.epoch = 1;
    EXPECT_NE(epoch_batches(data, next, cached), batches);
    ShuffleSettings skipping = shuffle;
    // Resuming inside an epoch rests on this: the batches already trained on are passed over and
    // the rest must come out unchanged.
    skipping.skip_batches = 7;
    const auto rest = epoch_batches(data, skipping, cached);
    // This must be an ASSERT: with more batches than expected, std::equal below would read past
    // the end of batches.
    ASSERT_EQ(rest.size(), batches.size() - 7);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), batches.begin() + 7));
  }
}

// The training order lists the oldest games first. Streamed through a
// buffer much smaller than the data, an epoch that read the files in that
// order would hand out the oldest positions first and the newest last,
// every epoch; the files are read in an order of the epoch instead.
TEST(DataStream, StreamedEpochsReadTheFilesInAnOrderOfTheirOwn) {
  TempDir dir("order");
  constexpr size_t FILES = 4;
  DataSettings data;
  data.validation_fraction = 0;
  data.files = fixture_in_files(dir, FILES);
  std::map<decltype(key(TrainingSample{})), size_t> file_of;
  for (size_t f = 0; f < FILES; ++f) {
    DataSettings one = data;
    one.files = {data.files[f]};
    ASSERT_EQ(read_samples(one, false, [&](const std::vector<TrainingSample>& s) {
                for (const TrainingSample& sample : s) file_of[key(sample)] = f;
                return true;
              }),
              "");
  }

  // The file most of an epoch's first batch comes from, epoch by epoch.
  const size_t total = fixture_samples().size();
  std::set<size_t> first_files;
  for (uint32_t epoch = 0; epoch < 8; ++epoch) {
    const auto batches = epoch_batches(data, ShuffleSettings{50, 50, 5, epoch, 0});
    ASSERT_FALSE(batches.empty());
    std::vector<size_t> count(FILES);
    for (const TrainingSample& s : batches[0]) count[file_of.at(key(s))]++;
    first_files.insert(std::max_element(count.begin(), count.end()) - count.begin());
    size_t positions = 0;
    for (const auto& b : batches) positions += b.size();
    EXPECT_EQ(positions, total) << "epoch " << epoch;
  }
  EXPECT_GE(first_files.size(), 3u);
}

// The validation positions beyond --val-limit: the files come oldest
// first, so keeping the first ones would measure the loss on the oldest
// games only. Below the limit every held-out position is kept in file
// order; above it, an even sample of all of them, the same for a seed.
TEST(DataStream, ValidationLimitKeepsAnEvenSampleOfEveryFile) {
  TempDir dir("limit");
  constexpr size_t FILES = 4;
  DataSettings data;
  data.validation_fraction = 1;  // every game held out
  data.files = fixture_in_files(dir, FILES);
  DataSurvey all;
  ASSERT_EQ(survey_data(data, all), "");
  const size_t total = fixture_samples().size();
  ASSERT_EQ(all.validation.size(), total);
  EXPECT_EQ(all.validation, fixture_samples());

  // Positions of each file, by their place in file order.
  std::vector<size_t> file_start(FILES + 1, 0);
  for (size_t f = 0; f < FILES; ++f) {
    DataSettings one = data;
    one.files = {data.files[f]};
    DataSurvey part;
    ASSERT_EQ(survey_data(one, part), "");
    file_start[f + 1] = file_start[f] + part.validation.size();
  }
  ASSERT_EQ(file_start[FILES], total);
  std::map<decltype(key(TrainingSample{})), size_t> place;
  for (size_t i = 0; i < total; ++i) place.emplace(key(all.validation[i]), i);

  DataSettings limited = data;
  limited.validation_limit = total / 5;
  DataSurvey kept;
  ASSERT_EQ(survey_data(limited, kept), "");
  EXPECT_EQ(kept.validation_positions, total);
  ASSERT_EQ(kept.validation.size(), limited.validation_limit);
  std::vector<size_t> per_file(FILES);
  for (const TrainingSample& s : kept.validation) {
    const auto at = place.find(key(s));
    ASSERT_NE(at, place.end());  // one of the held-out positions
    per_file[std::upper_bound(file_start.begin(), file_start.end(), at->second) - file_start.begin() - 1]++;
  }
  for (size_t f = 0; f < FILES; ++f) {
    const double share = double(file_start[f + 1] - file_start[f]) / total;
    EXPECT_NEAR(double(per_file[f]) / kept.validation.size(), share, 0.1) << "file " << f;
  }

  DataSurvey again;
  ASSERT_EQ(survey_data(limited, again), "");
  EXPECT_EQ(again.validation, kept.validation);
}

TEST(Checkpoints, RoundTripBitForBit) {
  TempDir dir("checkpoint");
  // Every progress field gets a different value, so two fields swapped in saving or loading would
  // fail the checks below.
  Checkpoint c{random_network({4, 2}, 11), make_adam_state({4, 2}), RunProgress{3, 17, 123456, 0.0321, 2, 99.5}};
  c.adam.steps = 77;
  // m and v are changed in different arrays, so a mix-up of the two moments would show as well.
  c.adam.m.feature_weights[12345] = 0.5f;
  c.adam.v.output_biases[1] = 1e-9f;
  ASSERT_EQ(save_checkpoint(c, dir / "a.ckpt"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.ckpt.part"));
  Checkpoint back;
  ASSERT_EQ(load_checkpoint(dir / "a.ckpt", back), "");
  EXPECT_TRUE(same_values(back.net, c.net));
  EXPECT_TRUE(same_values(back.adam.m, c.adam.m));
  EXPECT_TRUE(same_values(back.adam.v, c.adam.v));
  EXPECT_EQ(back.adam.steps, 77u);
  EXPECT_EQ(back.progress.epoch, 3u);
  EXPECT_EQ(back.progress.batch, 17u);
  EXPECT_EQ(back.progress.positions, 123456u);
  // Compared exactly: 0.0321 has no exact binary form, so it must come back as the very same
  // double, not a rounded one.
  EXPECT_EQ(back.progress.best_loss, 0.0321);
  EXPECT_EQ(back.progress.best_epoch, 2u);
  EXPECT_EQ(back.progress.seconds, 99.5);
}

// Shared by the run tests so that runs differ only in directory, epoch count and the options a
// test appends. That is what lets two runs be compared value for value.
std::vector<std::string> train_args(const std::string& out, uint32_t epochs) {
  return {"train", "--data", fixture_path(), "--out", out, "--epochs", std::to_string(epochs), "--batch", "1024",
          "--threads", "2", "--warmup", "3", "--lr", "0.002", "--report", "0"};
}

// Each command feeds the next: train writes best.ckpt, export turns it into best.net, and eval
// reads both, so their scores can be compared.
TEST(Commands, TrainExportEvalAndFitK) {
  TempDir dir("run");
  std::vector<std::string> args = train_args(dir / "run", 2);
  args.insert(args.end(), {"--cache-mb", "0", "--shuffle", "3000"});  // streamed from the file every epoch
  const CommandRun train = run_command(args);
  ASSERT_EQ(train.status, 0) << train.err;
  EXPECT_EQ(train.err, "");
  EXPECT_NE(train.out.find("data: 80 games"), std::string::npos) << train.out;
  EXPECT_NE(train.out.find("streamed from disk"), std::string::npos) << train.out;
  EXPECT_NE(train.out.find("epoch 2/2 done"), std::string::npos) << train.out;
  for (const char* file : {"latest.ckpt", "best.ckpt", "loss.csv"}) EXPECT_TRUE(std::filesystem::exists(dir / ("run/" + std::string(file))));
  // The loss curve: a header, a row per progress line (every batch here) and one per epoch.
  std::ifstream csv(dir / "run/loss.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "epoch,step,positions,seconds,lr,train_loss,val_loss");
  int rows = 0, epoch_rows = 0;
  while (std::getline(csv, line)) {
    rows++;
    // Progress rows have no validation loss and show nan, so a row without it closes an epoch. The
    // comparison adds 0 or 1.
    epoch_rows += line.find("nan") == std::string::npos;
  }
  EXPECT_EQ(epoch_rows, 2);
  // At least 11 rows, two of them for epochs, means at least nine progress rows.
  EXPECT_GT(rows, 10);

  const CommandRun exported = run_command({"export", dir / "run/best.ckpt", "--out", dir / "best.net"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("float against quantised over 1000 positions"), std::string::npos) << exported.out;
  const NetworkResult net = load_network_file(dir / "best.net");
  ASSERT_TRUE(net.network) << net.error;
  // No bucket options were given to train, so these are its default shape, carried through
  // checkpoint and export.
  EXPECT_EQ(net.network->king_buckets, 1u);
  EXPECT_EQ(net.network->output_buckets, 8u);
  EXPECT_EQ(net.network->output_scale, 128u);

  const CommandRun eval = run_command({"eval", dir / "run/best.ckpt", "startpos", "8/5k2/8/3K4/8/8/2R5/8 w - - 0 60"});
  ASSERT_EQ(eval.status, 0) << eval.err;
  // One line of output for each of the two positions.
  EXPECT_EQ(std::count(eval.out.begin(), eval.out.end(), '\n'), 2);
  EXPECT_NE(eval.out.find("quantised"), std::string::npos);

  // The image alone gives the same quantised scores.
  const CommandRun image = run_command({"eval", dir / "best.net", "startpos", "8/5k2/8/3K4/8/8/2R5/8 w - - 0 60"});
  ASSERT_EQ(image.status, 0) << image.err;
  // Collects the text from each "quantised" to the end of its line, dropping what stands before
  // it: "a quantised b" gives "quantised b". On a last line without a newline the length is huge,
  // and substr cuts it to what is left.
  auto quantised_part = [](const std::string& text) {
    std::string parts;
    for (size_t at = text.find("quantised"); at != std::string::npos; at = text.find("quantised", at + 1))
      parts += text.substr(at, text.find('\n', at) - at) + "\n";
    return parts;
  };
  EXPECT_EQ(quantised_part(image.out), quantised_part(eval.out));
  // Stricter than the check above: an image has no float network, so its output must hold nothing
  // besides the quantised parts.
  EXPECT_EQ(image.out, quantised_part(eval.out));

  const CommandRun fit = run_command({"fit-k", "--data", fixture_path()});
  ASSERT_EQ(fit.status, 0) << fit.err;
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // "K = ".
  EXPECT_EQ(fit.out.rfind("K = ", 0), 0u) << fit.out;
}

// The straight run is the reference. Equality to the last bit needs the weights, both Adam
// moments, the step count and the place in the shuffled epoch all to survive the stop.
TEST(Commands, ResumeContinuesExactlyAsAnUninterruptedRun) {
  TempDir dir("resume");
  ASSERT_EQ(run_command(train_args(dir / "straight", 2)).status, 0);

  // Stopped after the first batch of the first epoch, then resumed twice:
  // inside epoch 1, and again after more epochs are asked for.
  std::atomic<bool> stop{true};
  const CommandRun stopped = run_command(train_args(dir / "resumed", 2), &stop);
  // 130 is 128 + 2, the shell's convention for a process ended by SIGINT.
  ASSERT_EQ(stopped.status, 130) << stopped.err;
  EXPECT_NE(stopped.out.find("interrupted"), std::string::npos);
  std::vector<std::string> resume = train_args(dir / "resumed", 2);
  resume.push_back("--resume");
  const CommandRun resumed = run_command(resume);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // Batch 1 was finished before the stop, so it must not be trained on again.
  EXPECT_NE(resumed.out.find("resuming at epoch 1, batch 2"), std::string::npos) << resumed.out;

  Checkpoint a, b;
  ASSERT_EQ(load_checkpoint(dir / "straight/latest.ckpt", a), "");
  ASSERT_EQ(load_checkpoint(dir / "resumed/latest.ckpt", b), "");
  EXPECT_TRUE(same_values(a.net, b.net));
  EXPECT_TRUE(same_values(a.adam.m, b.adam.m));
  EXPECT_TRUE(same_values(a.adam.v, b.adam.v));
  EXPECT_EQ(a.adam.steps, b.adam.steps);
  EXPECT_EQ(a.progress.positions, b.progress.positions);
  // The seconds are left out of the comparison, since wall-clock time differs between any two
  // runs.
  EXPECT_EQ(a.progress.best_loss, b.progress.best_loss);

  // A finished run asks for more epochs; --init starts afresh from its weights.
  EXPECT_EQ(run_command(resume).status, 1);
  std::vector<std::string> init = train_args(dir / "tuned", 1);
  init.insert(init.end(), {"--init", dir / "straight/best.ckpt"});
  ASSERT_EQ(run_command(init).status, 0);
  Checkpoint tuned;
  ASSERT_EQ(load_checkpoint(dir / "tuned/latest.ckpt", tuned), "");
  EXPECT_EQ(tuned.progress.epoch, 1u);
  // The straight run took two epochs over the same data and this one took one. If straight made 10
  // steps, tuned must show 5; a step count carried over from best.ckpt would make it larger.
  EXPECT_EQ(tuned.adam.steps, a.adam.steps / 2);
}

TEST(Commands, BadInputFailsWithOneLineAndLeavesNoPartialFile) {
  TempDir dir("bad");
  const std::string good = dir / "good.ckpt";
  ASSERT_EQ(save_checkpoint(Checkpoint{random_network({1, 8}, 1), make_adam_state({1, 8}), {}}, good), "");
  const std::vector<uint8_t> good_bytes = file_bytes(good);
  std::vector<uint8_t> flipped = good_bytes;
  // One flipped bit in the middle leaves the length and the start of the file intact, so the
  // checksum has to catch it.
  flipped[flipped.size() / 2] ^= 1;
  write_bytes(dir / "flipped.ckpt", flipped);
  write_bytes(dir / "cut.ckpt", std::vector<uint8_t>(good_bytes.begin(), good_bytes.begin() + 100000));
  write_bytes(dir / "text.ckpt", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0, 0, 0, 0, 0});
  // Used below both as game data and as a network file; it must be refused in either role.
  write_bytes(dir / "noise.bin", std::vector<uint8_t>(5000, 0xA7));
  // The fixture cut inside a game.
  std::vector<uint8_t> plain;
  {
    // The games are read and appended again one by one, so the end of the buffer is the end of a
    // game and dropping 10 bytes cuts into the last one.
    RecordReader reader;
    ASSERT_TRUE(open_records(reader, fixture_path()));
    GameRecord game;
    while (read_game(reader, game) == ReadStatus::GAME) append_game(plain, game);
  }
  plain.resize(plain.size() - 10);
  write_bytes(dir / "cut.bin", plain);
  // An ordinary file where a path below expects a directory, so nothing can be created under it.
  write_bytes(dir / "file", {'x'});
  const std::string run = dir / "run";
  std::filesystem::create_directories(dir / "other");
  // A run with 2 king buckets already in place. It serves two cases: resuming with another shape,
  // and training into a directory that is taken.
  ASSERT_EQ(save_checkpoint(Checkpoint{random_network({2, 8}, 1), make_adam_state({2, 8}), {}}, dir / "other/latest.ckpt"), "");

  struct Case {
    std::vector<std::string> args;
    const char* message;     // part of the one line
    std::string absent;      // a file that must not exist afterwards
  };
  const std::string data = fixture_path();
  // Order matters for the run directory, which the loop never removes: the --init cases expect run
  // itself to be absent, so the data failures before them must not have created it either.
  const Case cases[] = {
      {{"train", "--data", dir / "missing.bin", "--out", run}, "missing.bin: No such file", run + "/latest.ckpt"},
      {{"train", "--data", dir / "noise.bin", "--out", run}, "noise.bin", run + "/latest.ckpt"},
      {{"train", "--data", data, dir / "cut.bin", "--out", run}, "cut.bin", run + "/latest.ckpt"},
      {{"train", "--data", data, "--out", dir / "file/run"}, "file/run", ""},
      {{"train", "--data", data, "--out", run, "--init", dir / "missing.ckpt"}, "missing.ckpt: No such file", run},
      {{"train", "--data", data, "--out", run, "--init", good, "--king-buckets", "2"},
       "a network of 1 king bucket and 8 output buckets, not 2 king buckets and 8", run},
      {{"train", "--data", data, "--out", dir / "other", "--resume", "--king-buckets", "4"},
       "a network of 2 king buckets", ""},
      {{"train", "--data", data, "--out", run, "--resume"}, "no run to resume", run},
      {{"train", "--data", data, "--out", dir / "other"}, "already holds a run", ""},
      {{"export", dir / "missing.ckpt", "--out", dir / "a.net"}, "missing.ckpt: No such file", dir / "a.net"},
      {{"export", dir / "flipped.ckpt", "--out", dir / "a.net"}, "flipped.ckpt: damaged (checksum)", dir / "a.net"},
      {{"export", dir / "cut.ckpt", "--out", dir / "a.net"}, "cut.ckpt: cut short", dir / "a.net"},
      {{"export", dir / "text.ckpt", "--out", dir / "a.net"}, "not a tevo-train checkpoint", dir / "a.net"},
      {{"export", good, "--out", dir / "missing/a.net"}, "missing/a.net: No such file", dir / "missing/a.net.part"},
      {{"export", good, "--out", dir / "file/a.net"}, "file/a.net", ""},
      {{"export", good, "--out", dir / "a.net", "--data", dir / "noise.bin"}, "noise.bin", dir / "a.net"},
      {{"eval", dir / "flipped.ckpt", "startpos"}, "damaged", ""},
      {{"eval", dir / "noise.bin", "startpos"}, "neither a checkpoint nor an image (not a Kelpa net)", ""},
      {{"eval", good, "not a fen"}, "not a fen", ""},
      {{"fit-k", "--data", dir / "noise.bin"}, "noise.bin", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const CommandRun r = run_command(c.args);
    EXPECT_EQ(r.status, 1);
    // Exactly one newline: an empty message fails as much as a second line does.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("tevo-train: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // An empty path means the case has no file to check for.
    if (!c.absent.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.absent)) << c.absent;
    }
    // Keeps one case from affecting the next if an export did write its file. Removing a file that
    // is not there is not an error.
    std::filesystem::remove(dir / "a.net");
  }
  // The loop never deletes a .part file, so this one check covers all the export cases to a.net.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.net.part"));

  // Misuse: status 2.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"train", "--data", data}, {"train", "--out", run}, {"train", "--data", data, "--out", run, "--epochs", "x"},
           {"train", "--data", data, "--out", run, "--output-buckets", "3"}, {"export", good}, {"frobnicate"},
           {"train", "--data", data, "--out", run, "--resume", "--init", good}}) {
    // Wrong usage is told apart from failed work by status 2 instead of 1: missing or unreadable
    // option values, an unknown command, and --resume together with --init, which name two
    // different starting points.
    const CommandRun r = run_command(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace tevo
