#include "tt/tt.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tevo {
namespace {

constexpr uint64_t INDEX = 77;  // a cluster of the 1 MiB table

// A key of cluster INDEX with the given check key.
constexpr uint64_t key_with(uint32_t check) { return (uint64_t{check} << 32) | INDEX; }

class TableTest : public ::testing::Test {
 protected:
  TranspositionTable table = make_table(1);

  TtEntry& slot(int i) { return table.clusters[INDEX].entries[i]; }

  // Writes an occupied entry straight into a slot of cluster INDEX.
  void put(int i, uint32_t check, int depth, uint32_t gen, Bound bound = BOUND_LOWER, Move move = 0) {
    slot(i) = TtEntry{check, move, 0, 0, static_cast<int8_t>(depth),
                      static_cast<uint8_t>(gen * 4 + bound)};
  }

  // The slot that holds the check key, -1 when none.
  int slot_of(uint32_t check) {
    for (int i = 0; i < CLUSTER_SIZE; ++i)
      if (slot(i).key == check && (slot(i).bound_gen & 3) != 0) return i;
    return -1;
  }
};

TEST(TableSize, ClusterCountIsClampedAndRoundedDown) {
  struct Case {
    uint64_t mib;
    uint64_t clusters;
  };
  const std::vector<Case> cases = {
      {0, 16384},          {1, 16384},         {2, 32768},
      {3, 32768},          {16, 262144},       {255, 2097152},
      {256, 4194304},      {4096, 67108864},   {5000, 67108864},
      {UINT64_MAX, 67108864},
  };
  for (const Case& c : cases) EXPECT_EQ(cluster_count_for_mib(c.mib), c.clusters) << c.mib << " MiB";
}

TEST(TableSize, NewTableIsAlignedZeroAndGenerationZero) {
  for (uint64_t mib : {0, 3, 16}) {
    TranspositionTable t = make_table(mib);
    ASSERT_EQ(t.cluster_count, cluster_count_for_mib(mib));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.clusters.get()) % 64, 0u);
    EXPECT_EQ(t.generation, 0u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(t.clusters.get());
    uint64_t nonzero = 0;
    for (uint64_t i = 0; i < t.cluster_count * 64; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u) << mib << " MiB";
  }
}

TEST_F(TableTest, ResizeToSameSizeGivesEmptyTableWithGenerationZero) {
  store(table, key_with(5), 0x1234, 10, 20, 4, BOUND_EXACT);
  table.generation = 17;
  resize(table, 1);
  EXPECT_EQ(table.cluster_count, 16384u);
  EXPECT_EQ(table.generation, 0u);
  EXPECT_FALSE(probe(table, key_with(5)));
  resize(table, 3);
  EXPECT_EQ(table.cluster_count, 32768u);
}

TEST_F(TableTest, MoveLeavesTheSourceEmpty) {
  store(table, key_with(5), 0x1234, 10, 20, 4, BOUND_EXACT);
  table.generation = 9;
  TranspositionTable moved = std::move(table);
  EXPECT_EQ(table.cluster_count, 0u);
  EXPECT_EQ(table.clusters, nullptr);
  EXPECT_EQ(moved.generation, 9u);
  ASSERT_TRUE(probe(moved, key_with(5)));
  table = std::move(moved);
  EXPECT_EQ(moved.cluster_count, 0u);
  EXPECT_TRUE(probe(table, key_with(5)));
}

TEST_F(TableTest, ProbeReturnsTheStoredFields) {
  EXPECT_FALSE(probe(table, key_with(5)));
  store(table, key_with(5), 0xABCD, -31990, 32000, 12, BOUND_UPPER);
  const auto hit = probe(table, key_with(5));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->move, 0xABCD);
  EXPECT_EQ(hit->score, -31990);
  EXPECT_EQ(hit->eval, 32000);
  EXPECT_EQ(hit->depth, 12);
  EXPECT_EQ(hit->bound, BOUND_UPPER);
  // Same cluster, other check key; same check key, other cluster.
  EXPECT_FALSE(probe(table, key_with(6)));
  EXPECT_FALSE(probe(table, (uint64_t{5} << 32) | (INDEX + 1)));
  // Bits above the cluster index but below the check key are not looked at.
  EXPECT_TRUE(probe(table, key_with(5) | (uint64_t{1} << 20)));
}

TEST_F(TableTest, ProbeIgnoresEmptySlotsWithAMatchingKeyAndTakesTheFirstMatch) {
  slot(0) = TtEntry{5, 0x1111, 1, 1, 3, 0};  // bound 0: empty whatever the rest says
  put(2, 5, 7, 0, BOUND_EXACT, 0x2222);
  put(4, 5, 9, 0, BOUND_LOWER, 0x3333);
  const auto hit = probe(table, key_with(5));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->move, 0x2222);
  EXPECT_EQ(hit->depth, 7);
}

TEST_F(TableTest, DepthIsClampedWhenWritten) {
  struct Case {
    int32_t given;
    int32_t kept;
  };
  const std::vector<Case> cases = {{200, 127}, {127, 127}, {0, 0}, {-1, -1}, {-5, -1}, {INT32_MIN, -1}};
  uint32_t check = 100;
  for (const Case& c : cases) {
    store(table, key_with(++check), 1, 0, 0, c.given, BOUND_LOWER);
    const auto hit = probe(table, key_with(check));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->depth, c.kept) << c.given;
    clear(table);
  }
}

TEST_F(TableTest, MoveZeroKeepsTheOldMoveOnlyForTheSamePosition) {
  store(table, key_with(5), 0x1234, 10, 0, 3, BOUND_LOWER);
  store(table, key_with(5), NO_MOVE, 20, 0, 4, BOUND_UPPER);
  auto hit = probe(table, key_with(5));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->move, 0x1234);
  EXPECT_EQ(hit->score, 20);
  // A replaced slot of another position gets move 0.
  for (int i = 0; i < CLUSTER_SIZE; ++i) put(i, 50 + i, 1, 0, BOUND_LOWER, 0x0F0F);
  store(table, key_with(9), NO_MOVE, 0, 0, 5, BOUND_EXACT);
  hit = probe(table, key_with(9));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->move, NO_MOVE);
  EXPECT_EQ(slot(0).key, 9u);
}

TEST_F(TableTest, MatchedEntryOfThisSearchResistsShallowerStores) {
  struct Case {
    int32_t depth;
    Bound bound;
    uint32_t entry_gen;
    bool overwritten;
  };
  table.generation = 1;
  const std::vector<Case> cases = {
      {6, BOUND_LOWER, 1, false},  // 10 > 9
      {6, BOUND_UPPER, 1, false},
      {6, BOUND_EXACT, 1, true},   // exact result of a real search
      {0, BOUND_EXACT, 1, false},  // exact but depth 0
      {-1, BOUND_EXACT, 1, false},
      {7, BOUND_LOWER, 1, true},  // 10 > 10 is false
      {6, BOUND_LOWER, 0, true},  // previous generation
      {-1, BOUND_UPPER, 0, true},
      {6, BOUND_LOWER, 2, true},  // any other generation
  };
  for (const Case& c : cases) {
    clear(table);
    put(2, 5, 10, c.entry_gen, BOUND_LOWER, 0x1234);
    store(table, key_with(5), 0x4321, 77, 0, c.depth, c.bound);
    EXPECT_EQ(slot_of(5), 2) << c.depth;
    EXPECT_EQ(slot(2).move, c.overwritten ? 0x4321 : 0x1234) << c.depth << " " << int{c.bound};
    EXPECT_EQ(slot(2).depth, c.overwritten ? std::max(c.depth, -1) : 10);
    EXPECT_EQ(slot(2).bound_gen, c.overwritten ? 4 + c.bound : c.entry_gen * 4 + BOUND_LOWER);
  }
}

TEST_F(TableTest, ReplacementTakesTheShallowestAgedSlot) {
  struct Case {
    std::vector<int> depths;  // -100 marks an empty slot
    std::vector<uint32_t> gens;
    int replaced;
  };
  const std::vector<Case> cases = {
      {{5, 3, 3, 7, 9}, {10, 10, 10, 10, 10}, 1},  // tie of 3s: lower slot
      {{5, 3, 3, 7, 9}, {10, 10, 10, 8, 10}, 3},   // 7 - 16 = -9
      {{5, 3, 3, 12, 9}, {10, 10, 10, 9, 10}, 1},  // 12 - 8 = 4 is not below 3
      {{5, 3, 3, 10, 9}, {10, 10, 10, 9, 10}, 3},  // 10 - 8 = 2 is
      {{5, -100, 3, -100, 9}, {10, 10, 10, 10, 10}, 1},
      {{-1, -1, -100, -1, -1}, {10, 10, 10, 10, 10}, 2},  // empty beats everything
      {{127, 127, 127, 127, 127}, {10, 11, 9, 10, 10}, 1},  // 11 is 63 generations old
      {{40, 40, 40, 40, 40}, {10, 10, 10, 10, 4}, 4},
  };
  for (const Case& c : cases) {
    clear(table);
    table.generation = 10;
    for (int i = 0; i < CLUSTER_SIZE; ++i)
      if (c.depths[i] != -100) put(i, 50 + i, c.depths[i], c.gens[i]);
    store(table, key_with(9), 0x1234, 0, 0, 1, BOUND_UPPER);
    EXPECT_EQ(slot_of(9), c.replaced) << c.depths[0] << c.depths[1] << c.depths[2] << c.depths[3];
  }
}

TEST_F(TableTest, AgeingWrapsAroundTheGeneration) {
  // Current generation 1: an entry of 63 is two searches old, one of 2 is 63 old.
  table.generation = 1;
  put(0, 50, 20, 0);   // age 1: 12
  put(1, 51, 25, 63);  // age 2: 9
  put(2, 52, 30, 1);   // age 0: 30
  put(3, 53, 100, 2);  // age 63: 100 - 504
  put(4, 54, 11, 1);
  store(table, key_with(9), 0x1234, 0, 0, 1, BOUND_UPPER);
  EXPECT_EQ(slot_of(9), 3);
}

TEST_F(TableTest, GenerationWrapsAfter63) {
  table.generation = 62;
  new_search(table);
  EXPECT_EQ(table.generation, 63u);
  new_search(table);
  EXPECT_EQ(table.generation, 0u);
  store(table, key_with(5), 1, 0, 0, 3, BOUND_EXACT);
  EXPECT_EQ(slot(0).bound_gen, BOUND_EXACT);
  for (int i = 0; i < 64; ++i) new_search(table);
  EXPECT_EQ(table.generation, 0u);
}

// 1 MiB tables come from the heap and are cleared by writing; larger ones
// are mappings whose pages are handed back to the system and read as zero.
TEST(TableClear, EmptiesEveryClusterAndKeepsTheGeneration) {
  for (uint64_t mib : {1, 4}) {
    TranspositionTable table = make_table(mib);
    table.generation = 33;
    for (uint64_t i = 0; i < table.cluster_count; i += 997) store(table, (i << 32) | i, 1, 2, 3, 4, BOUND_EXACT);
    clear(table);
    EXPECT_EQ(table.generation, 33u);
    for (uint64_t i = 0; i < table.cluster_count; i += 997) EXPECT_FALSE(probe(table, (i << 32) | i)) << mib;
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.clusters.get());
    uint64_t nonzero = 0;
    for (uint64_t i = 0; i < table.cluster_count * 64; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u) << mib;
    // The cleared table works as before.
    store(table, (uint64_t{7} << 32) | 5, 1, 2, 3, 4, BOUND_EXACT);
    EXPECT_TRUE(probe(table, (uint64_t{7} << 32) | 5)) << mib;
  }
}

TEST_F(TableTest, HashfullCountsCurrentEntriesOfTheFirst200Clusters) {
  EXPECT_EQ(hashfull(table), 0);
  table.generation = 5;
  // Three entries in each of the first 100 clusters: 300 of 1000.
  for (uint64_t c = 0; c < 100; ++c)
    for (uint32_t k = 1; k <= 3; ++k) store(table, (uint64_t{k} << 32) | c, 1, 0, 0, 1, BOUND_LOWER);
  // Entries past cluster 199 do not count.
  for (uint64_t c = 200; c < 1000; ++c) store(table, (uint64_t{1} << 32) | c, 1, 0, 0, 1, BOUND_LOWER);
  EXPECT_EQ(hashfull(table), 300);
  // One entry more: 301 * 1000 / 1000.
  store(table, (uint64_t{1} << 32) | 150, 1, 0, 0, 1, BOUND_LOWER);
  EXPECT_EQ(hashfull(table), 301);
  // A new search makes them all old, yet they are still found.
  new_search(table);
  EXPECT_EQ(hashfull(table), 0);
  EXPECT_TRUE(probe(table, (uint64_t{2} << 32) | 7));
  // Filling all 200 clusters of the current generation: 1000 permille.
  for (uint64_t c = 0; c < 200; ++c)
    for (uint32_t k = 10; k < 15; ++k) store(table, (uint64_t{k} << 32) | c, 1, 0, 0, 1, BOUND_LOWER);
  EXPECT_EQ(hashfull(table), 1000);
}

TEST(TableScores, MateScoresAreStoredRelativeToTheNode) {
  struct Case {
    int32_t score;
    int32_t ply;
    int32_t stored;
  };
  const std::vector<Case> cases = {
      {0, 7, 0},           {29999, 7, 29999},   {-29999, 7, -29999}, {30000, 7, 30007},
      {-30000, 7, -30007}, {30990, 10, 31000},  {-30990, 10, -31000}, {31000, 0, 31000},
      {-31000, 0, -31000}, {12, 121, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score_to_tt(c.score, c.ply), c.stored) << c.score << " @" << c.ply;
    EXPECT_EQ(score_from_tt(c.stored, c.ply), c.score) << c.score << " @" << c.ply;
  }
  // A mate found deeper in the tree reads as nearer from a node closer to it.
  EXPECT_EQ(score_from_tt(score_to_tt(31000 - 12, 10), 4), 31000 - 6);
}

TEST(TableBounds, CutoffAndTheBoundOfAResult) {
  struct Cutoff {
    Bound bound;
    int32_t score;
    bool cuts;  // in the window (-10, 10)
  };
  const Cutoff cutoffs[] = {
      {BOUND_UPPER, -10, true},  {BOUND_UPPER, -11, true}, {BOUND_UPPER, -9, false}, {BOUND_UPPER, 50, false},
      {BOUND_LOWER, 10, true},   {BOUND_LOWER, 11, true},  {BOUND_LOWER, 9, false},  {BOUND_LOWER, -50, false},
      {BOUND_EXACT, 0, true},    {BOUND_EXACT, 50, true},  {BOUND_EXACT, -50, true}, {BOUND_NONE, 50, false},
      {BOUND_NONE, -50, false},
  };
  for (const Cutoff& c : cutoffs)
    EXPECT_EQ(tt_cutoff(c.bound, c.score, -10, 10), c.cuts) << int(c.bound) << " " << c.score;

  struct Result {
    int32_t best;
    Bound bound;  // of a search of (-10, 10)
  };
  const Result results[] = {
      {-50, BOUND_UPPER}, {-10, BOUND_UPPER}, {-9, BOUND_EXACT}, {9, BOUND_EXACT}, {10, BOUND_LOWER}, {50, BOUND_LOWER},
  };
  for (const Result& r : results) EXPECT_EQ(bound_for(r.best, -10, 10), r.bound) << r.best;
  // A null window (alpha, alpha + 1) has no exact result.
  EXPECT_EQ(bound_for(5, 4, 5), BOUND_LOWER);
  EXPECT_EQ(bound_for(4, 4, 5), BOUND_UPPER);
}

TEST_F(TableTest, PrefetchChangesNothing) {
  store(table, key_with(5), 0x1234, 10, 20, 4, BOUND_EXACT);
  const TtEntry before = slot(0);
  prefetch(table, key_with(5));
  prefetch(table, ~uint64_t{0});
  EXPECT_EQ(slot(0).bound_gen, before.bound_gen);
  EXPECT_EQ(probe(table, key_with(5))->move, 0x1234);
}

}  // namespace
}  // namespace tevo
