// The float network: analytic gradients against finite differences in
// double precision, the loss and its target, clipping, and that training
// makes the loss fall on real positions and learns a known function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "train/model.hpp"
#include "train/optimizer.hpp"
#include "train/quantise.hpp"
#include "train/trainer.hpp"
#include "train_fixture.hpp"

namespace tevo {
namespace {

// Random values in every array, wide enough that the first-layer sums fall
// below 0, inside (0, 1) and above 1.
Parameters<double> random_parameters(const NetworkShape& shape, uint64_t seed) {
  Parameters<double> p = zero_parameters<double>(shape);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& w : p.feature_weights) w = 0.12 * u(rng);
  for (double& b : p.feature_biases) b = 0.2 + 0.4 * u(rng);
  for (double& w : p.output_weights) w = 0.8 * u(rng);
  for (double& b : p.output_biases) b = 0.3 * u(rng);
  return p;
}

double loss_of(const Parameters<double>& p, const PositionInputs& inputs, double target, const LossSettings& s) {
  FirstLayerSums<double> hidden;
  return position_loss(forward(p, inputs, hidden), target, s).loss;
}

// A first-layer sum this close to 0 or 1 sits on a kink of the activation,
// where a finite difference says nothing.
bool near_kink(double h) { return std::abs(h) < 1e-4 || std::abs(h - 1) < 1e-4; }

TEST(Gradients, MatchFiniteDifferencesInEveryLayer) {
  struct Case {
    const char* fen;
    uint32_t king_buckets;
    uint32_t output_buckets;
  };
  const Case cases[] = {
      // Both perspectives share rows (own pawn on e2 seen by white, on e7 seen by black).
      {START_FEN, 1, 8},
      // Black to move; white's king on g1 is mirrored, black's on b8 is not.
      {"1k1r4/pp3ppp/2n5/8/3P4/2N2N2/PP3PPP/R5K1 b - - 0 20", 2, 4},
      // Four king buckets: white's king on e2 (mirrored, bucket 2), black's on c8 (bucket 1).
      {"2kr3r/ppp2ppp/2n1b3/4p3/4P3/2N5/PPP1KPPP/R6R w - - 4 14", 4, 32},
      // Few pieces: a low output bucket.
      {"8/5k2/8/3K4/8/8/2R5/8 w - - 0 60", 2, 8},
  };
  const LossSettings settings{300.0, 0.6, 48};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    const NetworkShape shape{c.king_buckets, c.output_buckets};
    const Position pos = position_of(c.fen);
    PositionInputs inputs;
    ASSERT_TRUE(position_inputs(pos.board, pos.side_to_move, shape, inputs));
    Parameters<double> p = random_parameters(shape, 7);
    const double target = 0.3;

    FirstLayerSums<double> hidden;
    const double y = forward(p, inputs, hidden);
    Parameters<double> grad = zero_parameters<double>(shape);
    backward(p, inputs, hidden, position_loss(y, target, settings).slope, grad);

    int compared = 0, inside = 0;
    for (double h : hidden.values) inside += h > 0 && h < 1;
    EXPECT_GT(inside, 200) << "the sums should mostly lie on the activation's slope";
    auto check = [&](double& value, double analytic, const char* what, size_t index, bool near) {
      if (near) return;
      const double saved = value, step = 1e-6;
      value = saved + step;
      const double up = loss_of(p, inputs, target, settings);
      value = saved - step;
      const double down = loss_of(p, inputs, target, settings);
      value = saved;
      const double numeric = (up - down) / (2 * step);
      EXPECT_NEAR(analytic, numeric, 1e-7 + 1e-5 * std::abs(numeric)) << what << " " << index;
      compared++;
    };

    const size_t out_offset = static_cast<size_t>(inputs.bucket) * 2 * HIDDEN_SIZE;
    for (size_t j = 0; j < 2 * HIDDEN_SIZE; ++j)
      check(p.output_weights[out_offset + j], grad.output_weights[out_offset + j], "output weight", j, false);
    check(p.output_biases[inputs.bucket], grad.output_biases[inputs.bucket], "output bias", inputs.bucket, false);
    for (size_t j = 0; j < HIDDEN_SIZE; ++j)
      check(p.feature_biases[j], grad.feature_biases[j], "feature bias", j,
            near_kink(hidden.values[j]) || near_kink(hidden.values[HIDDEN_SIZE + j]));
    // Rows of both perspectives: the first, a middle and the last piece of each.
    for (uint32_t side = 0; side < 2; ++side)
      for (uint32_t i : {0u, inputs.count / 2, inputs.count - 1}) {
        const uint32_t row = inputs.rows[side][i];
        for (size_t j = 0; j < HIDDEN_SIZE; j += 3) {
          // A row both perspectives use moves both sums.
          bool near = near_kink(hidden.values[side * HIDDEN_SIZE + j]);
          for (uint32_t k = 0; k < inputs.count; ++k)
            if (inputs.rows[1 - side][k] == row) near |= near_kink(hidden.values[(1 - side) * HIDDEN_SIZE + j]);
          check(p.row(row)[j], grad.row(row)[j], "feature weight", row * HIDDEN_SIZE + j, near);
        }
      }
    EXPECT_GT(compared, 1500);

    // Rows of pieces that are not on the board, and other output buckets, get nothing.
    for (uint32_t row = 0; row < shape.king_buckets * FEATURE_COUNT; ++row) {
      bool used = false;
      for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t k = 0; k < inputs.count; ++k) used |= inputs.rows[side][k] == row;
      if (used) continue;
      for (size_t j = 0; j < HIDDEN_SIZE; ++j) ASSERT_EQ(grad.row(row)[j], 0.0) << row;
    }
    for (uint32_t b = 0; b < shape.output_buckets; ++b) {
      if (b != inputs.bucket) {
        EXPECT_EQ(grad.output_biases[b], 0.0);
      }
    }
  }
}

TEST(Gradients, FloatPassAgreesWithTheDoublePass) {
  const NetworkShape shape{2, 8};
  const Parameters<double> p = random_parameters(shape, 3);
  FloatNetwork f = zero_parameters<float>(shape);
  auto pb = blocks(const_cast<Parameters<double>&>(p));
  auto fb = blocks(f);
  for (size_t b = 0; b < 4; ++b)
    for (size_t i = 0; i < pb[b].size; ++i) fb[b].data[i] = static_cast<float>(pb[b].data[i]);
  for (const Position& pos : fixture_positions(50)) {
    PositionInputs inputs;
    ASSERT_TRUE(position_inputs(pos.board, pos.side_to_move, shape, inputs));
    FirstLayerSums<double> hd;
    FirstLayerSums<float> hf;
    EXPECT_NEAR(forward(p, inputs, hd), forward(f, inputs, hf), 1e-4);
  }
}

TEST(Loss, TargetMixesScoreAndResultFromTheSideToMove) {
  const Position white = position_of(START_FEN);
  const Position black = position_of("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  const LossSettings s{400.0, 0.75, 48};
  // White's view: +400 and a white win; black to move sees -400 and a loss.
  const TrainingSample w = make_sample(white, 400, RESULT_WHITE_WINS);
  const TrainingSample b = make_sample(black, 400, RESULT_WHITE_WINS);
  EXPECT_EQ(w.score, 400);
  EXPECT_EQ(b.score, -400);
  EXPECT_NEAR(training_target(w, s), 0.75 * sigmoid(1.0) + 0.25, 1e-12);
  EXPECT_NEAR(training_target(b, s), 0.75 * sigmoid(-1.0), 1e-12);
  EXPECT_NEAR(training_target(make_sample(black, 0, RESULT_DRAW), s), 0.5, 1e-12);

  // Predicted cp = 400 y netscale / 100: y = 1 at netscale 48 is 192 cp.
  EXPECT_EQ(cp_per_unit(48), 192.0);
  EXPECT_NEAR(position_loss(400.0 / 192.0, sigmoid(1.0), s).loss, 0.0, 1e-15);
  const LossPoint point = position_loss(0.5, 0.2, s);
  const double p = sigmoid(0.5 * 192 / 400);
  EXPECT_NEAR(point.loss, (p - 0.2) * (p - 0.2), 1e-15);
  EXPECT_NEAR(point.slope, 2 * (p - 0.2) * p * (1 - p) * 192 / 400, 1e-15);
}

TEST(Samples, KeepTheBoardAndGiveTheInputsOfTheBoard) {
  for (const Position& pos : fixture_positions(1000)) {
    const TrainingSample s = make_sample(pos, 0, RESULT_DRAW);
    const std::array<uint8_t, 64> board = sample_board(s);
    ASSERT_TRUE(std::equal(board.begin(), board.end(), pos.board.begin()));
    EXPECT_EQ(s.side_to_move, pos.side_to_move);
    // The inputs read straight from the sample are the board's.
    for (const NetworkShape shape : {NetworkShape{1, 8}, NetworkShape{2, 16}, NetworkShape{4, 32}}) {
      PositionInputs from_board, from_sample;
      ASSERT_TRUE(position_inputs(board, pos.side_to_move, shape, from_board));
      ASSERT_TRUE(sample_inputs(s, shape, from_sample));
      ASSERT_EQ(from_sample.count, static_cast<uint32_t>(popcount(pos.occupied())));
      ASSERT_EQ(from_sample.count, from_board.count);
      ASSERT_EQ(from_sample.bucket, from_board.bucket);
      ASSERT_EQ(from_sample.rows, from_board.rows) << to_fen(pos);
    }
  }
}

// Steps of a few hundred positions, cycling through the samples in order.
double train_steps(FloatNetwork& net, const std::vector<TrainingSample>& samples, const LossSettings& loss,
                   int steps, size_t batch_size, double lr, double* first_loss = nullptr) {
  AdamState adam = make_adam_state(net.shape);
  StepWorkspace workspace;
  AdamSettings adam_settings;
  std::vector<TrainingSample> batch;
  double last = 0;
  size_t at = 0;
  for (int step = 0; step < steps; ++step) {
    batch.clear();
    for (size_t i = 0; i < batch_size; ++i, at = (at + 1) % samples.size()) batch.push_back(samples[at]);
    // Cosine decay to a hundredth of the rate over the steps.
    ScheduleSettings schedule;
    schedule.lr = lr;
    schedule.final_lr = lr / 100;
    schedule.warmup_steps = 0;
    const double rate = learning_rate(schedule, step, static_cast<double>(step) / steps, 1);
    last = train_batch(net, adam, batch, loss, adam_settings, rate, 2, workspace);
    if (step == 0 && first_loss) *first_loss = last;
  }
  return last;
}

TEST(Training, LossFallsOnRealPositions) {
  std::vector<TrainingSample> samples = fixture_samples();
  ASSERT_GT(samples.size(), 5000u);
  std::shuffle(samples.begin(), samples.end(), std::mt19937_64(1));
  const std::vector<TrainingSample> held_out(samples.end() - 500, samples.end());
  samples.resize(samples.size() - 500);
  FloatNetwork net = random_network({1, 8}, 1);
  const LossSettings loss;
  const double before = mean_loss(net, held_out, loss, 2);
  double first = 0;
  const double last = train_steps(net, samples, loss, 300, 256, 0.001, &first);
  const double after = mean_loss(net, held_out, loss, 2);
  EXPECT_LT(last, 0.3 * first);
  EXPECT_LT(after, 0.6 * before);

  // The trained network's image scores within a few centipawns of it.
  const ExportError e = export_error(net, fixture_positions(1000), 48);
  EXPECT_LT(e.mean, 6.0);
  EXPECT_LT(e.largest, 25.0);
  std::printf("float against quantised: mean %.2f cp, largest %.2f cp\n", e.mean, e.largest);
}

int material(const TrainingSample& s) {
  static constexpr int VALUES[6] = {100, 300, 300, 500, 900, 0};
  int total = 0;
  for (uint8_t p : sample_board(s))
    if (p != EMPTY) total += (colour_of(p) == s.side_to_move ? 1 : -1) * VALUES[kind_of(p)];
  return total;
}

TEST(Training, ReproducesASyntheticMaterialScore) {
  // The fixture's boards with the material balance as their score; the
  // target is the score alone.
  std::vector<TrainingSample> samples;
  for (TrainingSample s : fixture_samples()) {
    s.score = static_cast<int16_t>(material(s));
    if (std::abs(s.score) <= 1000) samples.push_back(s);
  }
  std::shuffle(samples.begin(), samples.end(), std::mt19937_64(2));
  FloatNetwork net = random_network({1, 1}, 2);
  const LossSettings loss{400.0, 1.0, 48};
  train_steps(net, samples, loss, 400, 512, 0.01);
  std::vector<double> errors;
  double total = 0;
  for (const TrainingSample& s : samples) {
    errors.push_back(std::abs(float_score(net, sample_board(s), s.side_to_move, 48) - s.score));
    total += errors.back();
  }
  std::sort(errors.begin(), errors.end());
  const double mean = total / samples.size();
  const double p90 = errors[errors.size() * 9 / 10];
  EXPECT_LT(mean, 5.0);
  EXPECT_LT(p90, 10.0);
  std::printf("material: mean error %.2f cp, 90%% within %.2f cp, largest %.2f cp over %zu positions\n", mean, p90, errors.back(), samples.size());
}

TEST(Clipping, KeepsEveryValueInsideItsBound) {
  FloatNetwork net = random_network({2, 4}, 5);
  for (float& w : net.feature_weights) w *= 1000;
  for (float& w : net.output_weights) w *= 1000;
  net.feature_biases[0] = -50;
  net.output_biases[0] = 1000;
  clip_network(net);
  for (float w : net.feature_weights) ASSERT_LE(std::abs(w), FEATURE_WEIGHT_LIMIT);
  for (float w : net.feature_biases) ASSERT_LE(std::abs(w), FEATURE_LIMIT);
  for (float w : net.output_weights) ASSERT_LE(std::abs(w), OUTPUT_LIMIT);
  EXPECT_EQ(net.output_biases[0], 1000.0f);  // the output bias is not clipped

  // A step with a huge learning rate lands on the bounds, not beyond.
  AdamState adam = make_adam_state(net.shape);
  StepWorkspace workspace;
  std::vector<TrainingSample> batch = fixture_samples();
  batch.resize(64);
  train_batch(net, adam, batch, LossSettings{}, AdamSettings{}, 100.0, 2, workspace);
  for (const Block<float>& b : blocks(net)) {
    if (b.limit == 0) continue;
    for (size_t i = 0; i < b.size; ++i) ASSERT_LE(std::abs(b.data[i]), b.limit);
  }
  // Clipped so, the exported feature weights fit in 8 bits and the engine
  // keeps its 8-bit copy of them.
  NetworkResult loaded = parse_network(write_network(quantise_network(net)));
  ASSERT_TRUE(loaded.network) << loaded.error;
  EXPECT_FALSE(loaded.network->narrow_feature_weights.empty());
}

TEST(Schedule, WarmsUpThenDecays) {
  ScheduleSettings s;
  s.lr = 0.001;
  s.warmup_steps = 10;
  s.final_lr = 0.0001;
  EXPECT_NEAR(learning_rate(s, 0, 0.0, 10), 0.0001, 1e-12);
  EXPECT_NEAR(learning_rate(s, 9, 0.0, 10), 0.001, 1e-12);
  EXPECT_NEAR(learning_rate(s, 100, 5.0, 10), 0.00055, 1e-12);
  EXPECT_NEAR(learning_rate(s, 100, 10.0, 10), 0.0001, 1e-12);
  s.kind = Schedule::STEP;
  s.step_epochs = 3;
  s.step_gamma = 0.5;
  EXPECT_NEAR(learning_rate(s, 100, 2.9, 10), 0.001, 1e-12);
  EXPECT_NEAR(learning_rate(s, 100, 3.0, 10), 0.0005, 1e-12);
  EXPECT_NEAR(learning_rate(s, 100, 6.5, 10), 0.00025, 1e-12);
}

}  // namespace
}  // namespace tevo
