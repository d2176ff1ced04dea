// Export: the engine's evaluation of an exported image equals the trainer's
// quantised pass exactly on real positions, for 1, 2 and 4 king buckets;
// rounding and clipping of the exported integers; the image's header.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "eval/evaluate.hpp"
#include "net/accumulator.hpp"
#include "train/checkpoint.hpp"
#include "train/model.hpp"
#include "train/quantise.hpp"
#include "train_fixture.hpp"

namespace tevo {
namespace {

// Values across their whole range: the first-layer sums of real positions
// fall below 0, between 0 and 1 and above 1, output weights reach the clip.
FloatNetwork wide_network(const NetworkShape& shape, uint64_t seed) {
  // All four arrays draw from one generator, so the order of these loops is part of what a seed
  // means. With 32 active rows, weights within 0.3 give sums that spread by about 0.3 x 0.58 x
  // 5.7, roughly 1, which is enough to pass both ends of the activation.
  FloatNetwork net = zero_parameters<float>(shape);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (float& w : net.feature_weights) w = 0.3f * u(rng);
  for (float& b : net.feature_biases) b = 0.5f * u(rng);
  for (float& w : net.output_weights) w = OUTPUT_LIMIT * u(rng);
  for (float& b : net.output_biases) b = 0.5f * u(rng);
  return net;
}

// Compares two separate computations of the same score: the trainer's integer pass on the network
// in memory, and the engine's evaluation of that network after a trip through the image format. A
// difference in either the arithmetic or the file layout shows up as an unequal score.
TEST(Export, EngineScoresTheImageExactlyAsTheQuantisedPass) {
  const std::vector<Position> positions = fixture_positions(1000);
  ASSERT_EQ(positions.size(), 1000u);
  const NetworkShape shapes[] = {{1, 8}, {2, 4}, {4, 32}, {4, 1}};
  for (const NetworkShape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.king_buckets) + " king buckets, " + std::to_string(shape.output_buckets) +
                 " output buckets");
    // The seed is built from the shape, giving 108, 204, 432 and 401, so each shape gets its own
    // weights.
    const FloatNetwork net = wide_network(shape, shape.king_buckets * 100 + shape.output_buckets);
    const Network quantised = quantise_network(net);
    // Through the image bytes, as the engine's evalfile would read them.
    NetworkResult loaded = parse_network(write_network(quantised));
    ASSERT_TRUE(loaded.network) << loaded.error;
    for (int32_t netscale : {48, 100}) {
      EvalSettings settings;
      settings.network = loaded.network;
      settings.netscale = netscale;
      std::set<int32_t> scores;
      int clamped = 0, saturated = 0;
      for (const Position& pos : positions) {
        const QuantisedScore q = quantised_score(quantised, pos.board, pos.side_to_move, netscale);
        ASSERT_EQ(evaluate(pos, settings), q.score) << to_fen(pos);
        Accumulator acc;
        refresh_accumulator(*loaded.network, pos, acc);
        // The raw output is compared as well, since two different raw values could still round to
        // the same final score.
        ASSERT_EQ(network_output(*loaded.network, acc, pos.side_to_move, popcount(pos.occupied())), q.raw);
        scores.insert(q.score);
        for (Colour p : {WHITE, BLACK})
          for (int16_t h : acc[p]) {
            clamped += h < 0;
            saturated += h > QA;
          }
      }
      // The comparison means something: many different scores, and hidden
      // values beyond both ends of the activation.
      EXPECT_GT(scores.size(), 500u);
      EXPECT_GT(clamped, 1000);
      EXPECT_GT(saturated, 1000);
    }
  }
}

TEST(Export, RoundsToNearestInDoublePrecisionAndClamps) {
  FloatNetwork net = zero_parameters<float>({2, 2});
  struct Case {
    // Points into the vectors of net, so these must not be resized between building the table and
    // writing through it.
    float* value;
    float set;
    std::function<int64_t(const Network&)> read;
    int64_t expected;
  };
  // First-layer values are scaled by 255, output weights by 128 and output biases by 255 x 128 =
  // 32640. So 0.1 becomes 25.5 and rounds to 26, -0.002 becomes -0.51 and rounds to -1, and 0.25
  // as an output bias becomes 8160. Output weights are also clamped to 127 either way: 1.5 would
  // be 192. The high indexes check entries far into the arrays.
  const Case cases[] = {
      {&net.feature_weights[0], 1.0f, [](const Network& n) { return n.feature_weights[0]; }, 255},
      {&net.feature_weights[5], -FEATURE_LIMIT, [](const Network& n) { return n.feature_weights[5]; }, -505},
      {&net.feature_weights[786431], 0.1f, [](const Network& n) { return n.feature_weights[786431]; }, 26},
      {&net.feature_biases[3], -0.002f, [](const Network& n) { return n.feature_biases[3]; }, -1},
      {&net.feature_biases[4], 0.0019f, [](const Network& n) { return n.feature_biases[4]; }, 0},
      {&net.output_weights[0], OUTPUT_LIMIT, [](const Network& n) { return n.output_weights[0]; }, 127},
      {&net.output_weights[1], -0.5f, [](const Network& n) { return n.output_weights[1]; }, -64},
      {&net.output_weights[2047], 1.5f, [](const Network& n) { return n.output_weights[2047]; }, 127},
      {&net.output_weights[7], -3.0f, [](const Network& n) { return n.output_weights[7]; }, -127},
      {&net.output_biases[0], 0.25f, [](const Network& n) { return n.output_biases[0]; }, 8160},
      {&net.output_biases[1], -1.0f / 32640, [](const Network& n) { return n.output_biases[1]; }, -1},
  };
  for (const Case& c : cases) *c.value = c.set;
  const Network q = quantise_network(net);
  for (const Case& c : cases) EXPECT_EQ(c.read(q), c.expected) << c.set;
}

TEST(Export, ImageHasTheBuiltInHeaderAndTheSameBytesEveryTime) {
  const FloatNetwork net = wide_network({2, 16}, 9);
  const std::vector<uint8_t> image = write_network(quantise_network(net));
  EXPECT_EQ(image, write_network(quantise_network(net)));
  ASSERT_EQ(image.size(), network_image_size(24, 2, 16));
  EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "KELPANN4");
  // Puts four bytes together with the lowest first, whatever the byte order of the machine.
  auto u32 = [&](size_t at) { return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | image[at + 3] << 24; };
  EXPECT_EQ(u32(8), 512);
  // The output bucket count comes before the king bucket count here, the reverse of the shape's
  // order. The test uses 16 and 2 so that a swap would be noticed.
  EXPECT_EQ(u32(12), 16);
  EXPECT_EQ(u32(16), 2);
  EXPECT_EQ(u32(20), 128);
}

TEST(Export, ClippedExtremesKeepEveryFirstLayerSumInside16Bits) {
  // The worst case: bias and every row at the clip bound with 32 pieces.
  static_assert(505 + 32 * 127 <= 32767 && 1.98 * 255 < 505 && 127.0 / 255 * 255 < 127.5);
  // The start position has all 32 pieces, so the largest number of rows is active.
  const Position full = position_of(START_FEN);
  for (float sign : {1.0f, -1.0f}) {
    FloatNetwork net = zero_parameters<float>({1, 8});
    for (float& w : net.feature_weights) w = sign * 1000.0f;
    for (float& b : net.feature_biases) b = sign * 1000.0f;
    for (float& w : net.output_weights) w = -sign * 1000.0f;
    // Has to run before quantising, which does not itself bring first-layer values within these
    // bounds. Afterwards a weight of 1000 is 127 and a bias is 1.98 x 255 = 504.9, rounded to 505.
    clip_network(net);
    const Network q = quantise_network(net);
    EXPECT_EQ(q.feature_weights[0], sign * 127);
    EXPECT_EQ(q.feature_biases[0], sign * 505);
    EXPECT_EQ(q.output_weights[0], -sign * 127);
    const QuantisedScore score = quantised_score(q, full.board, full.side_to_move, 48);
    // The widest sum is a magnitude, 505 + 4064 = 4569, and so the same for both signs.
    EXPECT_EQ(score.widest, 505 + 32 * 127);
    EvalSettings settings;
    settings.network = std::make_shared<Network>(q);
    EXPECT_EQ(evaluate(full, settings), score.score);
  }
}

// An image from another trainer: the first-layer sums of neuron 7 may reach
// |bias| + its 32 largest |weights| within one king bucket, and that must stay
// within 32767 (the engine's 16-bit sums wrap beyond).
struct BoundCase {
  const char* what;
  int16_t bias;
  std::vector<std::pair<uint32_t, int16_t>> rows;  // (king bucket, weight) for rows 0, 1, ... of that bucket
  bool accepted;
  const char* message;  // part of the refusal
};

// Only neuron 7 gets first-layer values, so a refusal can name no other neuron.
Network crafted_image(const BoundCase& c) {
  Network net;
  net.king_buckets = 2;
  net.output_buckets = 8;
  net.output_scale = 128;
  net.feature_weights.assign(static_cast<size_t>(2) * FEATURE_COUNT * HIDDEN_SIZE, 0);
  net.feature_biases.assign(HIDDEN_SIZE, 0);
  net.output_weights.assign(static_cast<size_t>(8) * 2 * HIDDEN_SIZE, 1);
  net.output_biases.assign(8, 0);
  net.feature_biases[7] = c.bias;
  // One counter per king bucket: the rows of each bucket start at 0 even when a case lists both.
  uint32_t next_row[2] = {0, 0};
  for (const auto& [bucket, weight] : c.rows)
    net.feature_weights[feature_offset(bucket, next_row[bucket]++) + 7] = weight;
  return net;
}

std::vector<std::pair<uint32_t, int16_t>> rows(uint32_t bucket, int count, int16_t weight) {
  return std::vector<std::pair<uint32_t, int16_t>>(count, {bucket, weight});
}

// Lets a case join row lists in place; the left list is taken by value, so the append changes only
// a copy.
std::vector<std::pair<uint32_t, int16_t>> operator+(std::vector<std::pair<uint32_t, int16_t>> a,
                                                    const std::vector<std::pair<uint32_t, int16_t>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Export, FirstLayerSumsThatCouldWrapAreRefused) {
  // The first two cases sit on either side of the limit: 767 + 32 x 1000 = 32767 passes and 768 +
  // 32000 = 32768 does not. Adding all 40 rows would refuse both. In the third, the five rows of
  // weight 1 fall outside the 32 largest.
  const BoundCase cases[] = {
      {"only the 32 largest rows count: exactly 32767", -767, rows(0, 40, 1000), true, ""},
      {"one more is refused", -768, rows(0, 40, 1000), false, "neuron 7 (king bucket 0) reaches |bias| + its 32 largest |weights| = 32768 > 32767"},
      {"signs do not matter", 768, rows(1, 32, -1000) + rows(1, 5, 1), false, "neuron 7 (king bucket 1) reaches |bias| + its 32 largest |weights| = 32768"},
      {"two king buckets are never active together", 0, rows(0, 32, 1000) + rows(1, 32, 1000), true, ""},
      {"the built-in clip bound", 505, rows(0, 32, -505), true, ""},
  };
  TempDir dir("bound");
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Network net = crafted_image(c);
    EXPECT_EQ(check_accumulator_bound(net).empty(), c.accepted) << check_accumulator_bound(net);
    // Accepted cases have an empty message, which find() locates at position 0 in any string, so
    // this line tests only the refusals.
    EXPECT_NE(check_accumulator_bound(net).find(c.message), std::string::npos) << check_accumulator_bound(net);
    // tevo-train eval scores the image only when the bound holds.
    const std::string image = dir / "crafted.net";
    // Saving succeeds for the refused networks too; the bound is enforced when the image is used.
    ASSERT_EQ(save_network_file(net, image), "");
    const CommandRun eval = run_command({"eval", image, "startpos"});
    EXPECT_EQ(eval.status, c.accepted ? 0 : 1) << eval.err;
    if (!c.accepted) {
      EXPECT_NE(eval.err.find(image + ": first-layer sums can leave 16 bits"), std::string::npos) << eval.err;
    }
  }
}

TEST(Export, CheckpointWhoseImageCouldWrapIsNotExported) {
  // Float values that quantise to the crafted integers: 1000 / 255 -> 1000.
  TempDir dir("bound-export");
  // The weights are negative and the bias positive, but the bound adds magnitudes: 767 + 32 x 1000
  // just fits and 768 goes one over.
  for (const int bias : {767, 768}) {
    Checkpoint c;
    c.net = zero_parameters<float>({1, 8});
    c.adam = make_adam_state({1, 8});
    for (uint32_t f = 0; f < 32; ++f) c.net.row(f)[3] = -1000.0f / 255.0f;
    c.net.feature_biases[3] = static_cast<float>(bias) / 255.0f;
    ASSERT_EQ(save_checkpoint(c, dir / "crafted.ckpt"), "");
    // The bias is part of the name so that the image exported for 767 cannot be mistaken for one
    // written for 768.
    const std::string image = dir / ("crafted" + std::to_string(bias) + ".net");
    const CommandRun run = run_command({"export", dir / "crafted.ckpt", "--out", image, "--positions", "10"});
    const bool inside = bias == 767;
    EXPECT_EQ(run.status, inside ? 0 : 1) << run.err;
    // A refused export must leave no image behind, not just return status 1.
    EXPECT_EQ(std::filesystem::exists(image), inside);
    if (!inside) {
      EXPECT_NE(run.err.find("= 32768 > 32767"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace tevo
