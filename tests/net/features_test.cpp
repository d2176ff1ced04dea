// The network's inputs and fixed-point arithmetic: king buckets and the
// mirror, feature indices, output buckets, the scales, and features read
// from a board adding up to the engine's own refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "moves/movegen.hpp"
#include "net/accumulator.hpp"
#include "net/features.hpp"
#include "position/fen.hpp"
#include "support/board.hpp"
#include "support/random_network.hpp"

namespace tevo {
namespace {

// The header is usable where only constants are allowed.
static_assert(king_bucket(4, WHITE, 6) == KingBucket{0, true});      // g1
// From black's side e8 flips to e1 and mirrors to d1, which is in bucket 1.
static_assert(king_bucket(4, BLACK, 60) == KingBucket{1, true});     // e8
// The white pawn on e2 is an enemy for black, hence 384, and its square 12 flips to 52 (e7). Pawns
// are kind 0 and add nothing.
static_assert(feature_index(BLACK, false, WHITE, PAWN, 12) == 384 + 52);
static_assert(output_bucket(8, 32) == 7);
// -300 / 255 gives -1, and -400 / 32640 then gives 0; flooring would give -1.
static_assert(output_raw_score(-300, 0, 128) == 0);
// 50000 x 48 / 100 = 24000, which is cut to the limit of 20000.
static_assert(scale_network_score(50000, 48) == EVAL_LIMIT);

// Turns a name such as "e2" into its square: file 4, rank 1, index 12. Exactly the first two
// characters are read, and the name is not checked.
Square sq(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

TEST(KingBucket, FollowsTheKingSquare) {
  struct Case {
    uint32_t buckets;
    Colour perspective;
    const char* king;
    uint32_t bucket;
    bool mirrored;
  };
  // With four buckets the first rank is split in two, and the second rank and the rest have one
  // each; with two, the first rank stands against all others. Black's f7 flips to f2 and mirrors
  // to c2, giving bucket 2.
  const Case cases[] = {
      {4, WHITE, "g1", 0, true},  {4, WHITE, "e1", 1, true},  {4, WHITE, "d1", 1, false},
      {4, WHITE, "e2", 2, true},  {4, WHITE, "a3", 3, false}, {4, WHITE, "h8", 3, true},
      {4, WHITE, "a1", 0, false}, {4, WHITE, "c1", 1, false}, {4, BLACK, "e8", 1, true},
      {4, BLACK, "b8", 0, false}, {4, BLACK, "f7", 2, true},  {4, BLACK, "d1", 3, false},
      {2, WHITE, "e1", 0, true},  {2, WHITE, "c1", 0, false}, {2, WHITE, "g1", 0, true},
      {2, WHITE, "e2", 1, true},  {2, BLACK, "c8", 0, false}, {2, BLACK, "e1", 1, true},
      {1, WHITE, "h8", 0, false}, {1, BLACK, "e8", 0, false},
  };
  for (const Case& c : cases) {
    KingBucket kb = king_bucket(c.buckets, c.perspective, sq(c.king));
    EXPECT_EQ(kb.bucket, c.bucket) << c.buckets << " buckets, king " << c.king;
    EXPECT_EQ(kb.mirrored, c.mirrored) << c.buckets << " buckets, king " << c.king;
  }
}

// Every square: black's view is white's flipped, files e-h mirror onto a-d,
// and one bucket never mirrors.
TEST(KingBucket, SymmetricForBothColoursAndBothWings) {
  for (uint32_t buckets : {1u, 2u, 4u}) {
    for (Square s = 0; s < 64; ++s) {
      const KingBucket white = king_bucket(buckets, WHITE, s);
      // The same square seen by the other colour must agree in bucket and in mirror, so the whole
      // struct is compared.
      EXPECT_EQ(king_bucket(buckets, BLACK, s ^ 56), white) << buckets << " buckets, square " << s;
      // Only the bucket is compared here: a square and its reflection share it, but with several
      // buckets exactly one of them is mirrored.
      EXPECT_EQ(king_bucket(buckets, WHITE, s ^ 7).bucket, white.bucket) << buckets << " buckets, square " << s;
      EXPECT_EQ(white.mirrored, buckets > 1 && file_of(s) >= 4) << buckets << " buckets, square " << s;
      EXPECT_LT(white.bucket, buckets);
      if (buckets == 1) {
        EXPECT_EQ(white, KingBucket{});
      }
    }
  }
}

TEST(Features, IndexBySideKindAndViewedSquare) {
  // The index is 0 for own or 384 for enemy pieces, plus 64 times the kind, plus the viewed
  // square. For the last case that is 384 + 4 x 64 + 63 = 703.
  EXPECT_EQ(feature_index(WHITE, false, WHITE, PAWN, sq("e2")), 12u);
  EXPECT_EQ(feature_index(BLACK, false, WHITE, PAWN, sq("e2")), 384u + 52u);  // e7 as black sees it
  EXPECT_EQ(feature_index(WHITE, true, WHITE, PAWN, sq("e2")), 11u);          // mirrored to d2
  EXPECT_EQ(feature_index(BLACK, true, BLACK, KING, sq("g8")), 5u * 64 + 1u); // b1 after flip and mirror
  EXPECT_EQ(feature_index(WHITE, false, BLACK, QUEEN, sq("h8")), 384u + 4 * 64 + 63u);
}

TEST(Features, ViewSquareFlipsForBlackAndMirrorsLeftToRight) {
  struct Case {
    const char* square;
    Colour perspective;
    bool mirrored;
    const char* seen;
  };
  // The flip and the mirror are independent XORs with 56 and 7, so their order does not matter.
  // With both, h8 (63) becomes a1 (0).
  const Case cases[] = {
      {"a1", WHITE, false, "a1"}, {"a1", BLACK, false, "a8"}, {"a1", WHITE, true, "h1"}, {"a1", BLACK, true, "h8"},
      {"e4", WHITE, false, "e4"}, {"e4", BLACK, false, "e5"}, {"e4", WHITE, true, "d4"}, {"e4", BLACK, true, "d5"},
      {"h8", BLACK, true, "a1"},  {"c7", BLACK, false, "c2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(view_square(sq(c.square), c.perspective, c.mirrored), sq(c.seen))
        << c.square << " from " << c.perspective << (c.mirrored ? " mirrored" : "");
}

TEST(Features, RowOffsetsFollowTheImageLayout) {
  EXPECT_EQ(feature_offset(0, 0), 0u);
  EXPECT_EQ(feature_offset(0, 1), 512u);
  EXPECT_EQ(feature_offset(1, 0), 768u * 512);
  // The last row of a four-bucket network starts 512 weights before the end: (3 x 768 + 767) x
  // 512. Offsets count weights, not bytes.
  EXPECT_EQ(feature_offset(3, 767), 4u * 768 * 512 - 512);
}

TEST(OutputBucket, ByPieceCount) {
  struct Case {
    uint32_t buckets;
    int pieces;
    uint32_t bucket;
  };
  // The bucket is (pieces - 2) divided by 32 / buckets, rounded down and capped at the last one.
  // With 8 buckets 5 pieces give 3 / 4 = 0 and 6 give 4 / 4 = 1. Counts below 2 go to bucket 0,
  // and 40 pieces with 32 buckets hit the cap at 31.
  const Case cases[] = {{8, 2, 0},  {8, 3, 0},  {8, 5, 0},   {8, 6, 1},   {8, 29, 6}, {8, 30, 7},
                        {8, 32, 7}, {8, 0, 0},  {32, 2, 0},  {32, 32, 30}, {32, 33, 31}, {32, 40, 31},
                        {1, 2, 0},  {1, 32, 0}, {2, 17, 0},  {2, 18, 1},  {16, 32, 15}, {4, 10, 1}};
  for (const Case& c : cases) EXPECT_EQ(output_bucket(c.buckets, c.pieces), c.bucket) << c.buckets << "/" << c.pieces;
}

TEST(ImageShape, KnownCountsAndScales) {
  // The range starts at 0 and passes 512, so a check that accepted zero or just any power of two
  // would fail.
  for (uint32_t n = 0; n <= 600; ++n) {
    EXPECT_EQ(is_output_scale(n), n == 32 || n == 64 || n == 128 || n == 256) << n;
    EXPECT_EQ(is_output_bucket_count(n), n == 1 || n == 2 || n == 4 || n == 8 || n == 16 || n == 32) << n;
    EXPECT_EQ(is_king_bucket_count(n), n == 1 || n == 2 || n == 4) << n;
  }
}

TEST(FixedPoint, ClipsHiddenValuesToZeroToQA) {
  struct Case {
    int16_t hidden;
    int32_t clipped;
  };
  const Case cases[] = {{-32768, 0}, {-1, 0}, {0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {32767, 255}};
  for (const Case& c : cases) EXPECT_EQ(clipped_hidden(c.hidden), c.clipped) << c.hidden;
}

TEST(FixedPoint, RawScoreTruncatesTowardZero) {
  struct Case {
    const char* what;
    int64_t sum;
    int32_t bias;
    uint32_t scale;
    int64_t raw;
  };
  // In the last case 255 x 255 x 64 / 255 = 16320, plus 8160 is 24480, and 24480 x 400 / 32640 is
  // exactly 300.
  const Case cases[] = {
      {"S = -300: -1 after the first division, then 0", -300, 0, 128, 0},
      {"S = 300 likewise", 300, 0, 128, 0},
      {"one activation of 1 at weight 127", 255 * 255 * 127, 0, 128, 396},
      {"bias alone", 0, 1000, 128, 12},
      {"negative bias", 0, -1000, 128, -12},
      {"largest bias at scale 32", 0, INT32_MAX, 32, 105268806},
      // A float network with activation 1, weight 0.5 and bias 0.25 at scale
      // 128: weight 64, bias 0.25 x 255 x 128 = 8160; 400 x (0.5 + 0.25).
      {"float output times EVAL_SCALE", 255 * 255 * 64, 8160, 128, 300},
  };
  for (const Case& c : cases) EXPECT_EQ(output_raw_score(c.sum, c.bias, c.scale), c.raw) << c.what;
}

// Every declared scale (each its own constant division) and an undeclared
// one give the formula's quotients, negative sums and biases included.
TEST(FixedPoint, RawScoreOfEveryScaleIsTheFormula) {
  // The values sit on and beside multiples of the divisor, where rounding mistakes show. The
  // largest is 1024 hidden values of 255, all at weight 127; it exceeds 32 bits, hence the LL.
  const int64_t sums[] = {0, 1, -1, 254, -254, 255, -255, 65024, -65025, 2114092800, -2114092800,
                          8456371200, -8456371200, 255LL * 255 * 127 * 1024, -255LL * 255 * 127 * 1024};
  // Values next to 8160, the divisor at scale 32, tell truncation from flooring: with sum 0, -8161
  // x 400 / 8160 is -400 and not -401.
  const int32_t biases[] = {0, 1, -1, 8160, -8161, INT32_MAX, INT32_MIN};
  for (uint32_t scale : {32u, 64u, 128u, 256u, 100u})
    for (int64_t sum : sums)
      for (int32_t bias : biases) {
        const int64_t formula = (sum / QA + bias) * EVAL_SCALE / (QA * static_cast<int64_t>(scale));
        EXPECT_EQ(output_raw_score(sum, bias, scale), formula) << sum << ", " << bias << ", scale " << scale;
      }
}

// The shift gives the division by the counts a bucket spans.
TEST(OutputBucket, IsTheDivisionForEveryBucketCount) {
  for (uint32_t buckets : {1u, 2u, 4u, 8u, 16u, 32u})
    for (int pieces = 0; pieces <= 40; ++pieces) {
      // Stops at 0 below two pieces; a negative difference would turn into a huge unsigned number
      // and pick the last bucket.
      const uint32_t over = pieces > 2 ? static_cast<uint32_t>(pieces - 2) : 0;
      EXPECT_EQ(output_bucket(buckets, pieces), std::min(over / (MAX_OUTPUT_BUCKETS / buckets), buckets - 1))
          << buckets << " buckets, " << pieces << " pieces";
    }
}

TEST(ScaleNetworkScore, TruncatesAndClamps) {
  struct Case {
    int64_t raw;
    int32_t netscale;
    int32_t score;
  };
  // The score is raw x netscale / 100, truncated toward zero and then clamped to 20000 either way.
  // 41666 x 48 / 100 gives 19999, one more raw point gives 20000, and -1 x 48 / 100 gives 0. The
  // product of 1000000000 and 400 needs 64 bits before the clamp.
  const Case cases[] = {{-1, 48, 0},          {1, 48, 0},           {-3, 48, -1},         {100, 48, 48},
                        {50000, 48, 20000},   {-50000, 48, -20000}, {41666, 48, 19999},   {41667, 48, 20000},
                        {-41667, 48, -20000}, {5000, 400, 20000},   {1000000000, 400, 20000},
                        {-1000000000, 400, -20000}, {0, 25, 0}, {-7, 25, -1}};
  for (const Case& c : cases) EXPECT_EQ(scale_network_score(c.raw, c.netscale), c.score) << c.raw << " x " << c.netscale;
}

TEST(BoardFeatures, ListsEveryPieceInSquareOrder) {
  const Position pos = *parse_fen("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1").position;
  struct Case {
    Colour perspective;
    uint32_t king_buckets;
    KingBucket king;
    std::vector<uint16_t> features;  // king e1, rook h1, pawn e2, king e8
  };
  // The order follows the real board squares 4, 7, 12 and 60, even where the viewed squares run
  // otherwise. For white with four buckets the e1 king mirrors the board, so they become 3, 0, 11
  // and 59. For black they flip to 60, 63, 52 and 4, and with two buckets mirror on to 59, 56, 51
  // and 3.
  const Case cases[] = {
      {WHITE, 1, {0, false}, {5 * 64 + 4, 3 * 64 + 7, 12, 384 + 5 * 64 + 60}},
      {WHITE, 4, {1, true}, {5 * 64 + 3, 3 * 64 + 0, 11, 384 + 5 * 64 + 59}},
      {BLACK, 1, {0, false}, {384 + 5 * 64 + 60, 384 + 3 * 64 + 63, 384 + 52, 5 * 64 + 4}},
      {BLACK, 2, {0, true}, {384 + 5 * 64 + 59, 384 + 3 * 64 + 56, 384 + 51, 5 * 64 + 3}},
  };
  for (const Case& c : cases) {
    const PerspectiveFeatures f = board_features(pos.board, c.perspective, c.king_buckets);
    EXPECT_EQ(f.king, c.king) << c.perspective << ", " << c.king_buckets << " king buckets";
    // Only the first count entries are meaningful, so the comparison stops there.
    EXPECT_EQ(std::vector<uint16_t>(f.features.begin(), f.features.begin() + f.count), c.features)
        << c.perspective << ", " << c.king_buckets << " king buckets";
  }
}

TEST(BoardFeatures, WithoutAKingTheBucketIsZero) {
  std::array<uint8_t, 64> board;
  board.fill(EMPTY);
  // Only the enemy king is on the board, and on g1, where an own king would cause mirroring. It
  // must set neither bucket nor mirror, and its feature keeps the unmirrored square 6.
  board[sq("g1")] = make_piece(BLACK, KING);
  const PerspectiveFeatures f = board_features(board, WHITE, 4);
  EXPECT_EQ(f.king, KingBucket{});
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(f.features[0], 384u + 5 * 64 + 6);
}

// Biases plus the rows of a board's features, with plain int sums wrapped
// to 16 bits at the end, equal the engine's refresh of that perspective
// after every move of random games, for every king bucket count.
TEST(BoardFeatures, SumToTheEnginesRefresh) {
  std::mt19937_64 rng(4242);
  for (uint32_t kings : {1u, 2u, 4u}) {
    std::shared_ptr<const Network> net = testing::random_network(kings, 8, 128, rng());
    for (const Position& pos : testing::random_game_positions(rng, start_position(), 3, 120)) {
      for (Colour p : {WHITE, BLACK}) {
        const PerspectiveFeatures f = board_features(pos.board, p, kings);
        // The bucket read from the bare board must match the one the engine takes from the full
        // position, or the rows below would come from another bucket.
        ASSERT_EQ(f.king, king_bucket(*net, pos, p)) << to_fen(pos);
        ASSERT_EQ(f.count, static_cast<uint32_t>(popcount(pos.occupied()))) << to_fen(pos);
        std::array<int, HIDDEN_SIZE> sum{};
        for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) sum[i] = net->feature_biases[i];
        for (uint32_t k = 0; k < f.count; ++k) {
          // Each feature owns a row of HIDDEN_SIZE weights, and the offset leads to its first.
          const int16_t* row = net->feature_weights.data() + feature_offset(f.king.bucket, f.features[k]);
          for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) sum[i] += row[i];
        }
        HiddenSums expected;
        // Going through uint16_t keeps the low 16 bits, which matches sums that wrapped along the
        // way. The test networks use large weights, so such wrapping does occur.
        for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) expected[i] = static_cast<int16_t>(static_cast<uint16_t>(sum[i]));
        HiddenSums refreshed;
        refresh_perspective(*net, pos, p, refreshed);
        ASSERT_EQ(refreshed, expected) << "perspective " << p << ", " << kings << " king buckets, " << to_fen(pos);
      }
    }
  }
}

}  // namespace
}  // namespace tevo
