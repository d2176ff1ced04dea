/*
 * Checks what happens to a Searcher around the search itself: its reduction table, its building
 * from settings and limits, and the memory that passes from one search to the next. build_searcher
 * starts with empty tables, age_memory moves a carried memory into a built searcher while scaling
 * it, and take_memory moves the tables out again. The settings decide which optional tables exist
 * at the moment a searcher is built, so tests that depend on them set them before that. The
 * position with bare kings serves where nothing is searched.
 */
#include <gtest/gtest.h>

#include <thread>

#include "search/searcher.hpp"
#include "search_fixture.hpp"
#include "settings_guard.hpp"

namespace tevo {
namespace {

using testing::SearchSetup;
using testing::SettingsGuard;

TEST(Reductions, SampleValues) {
  const ReductionTable table = build_reductions();
  // The second indices sampled from the table; values[i] belongs to columns[i], so in the row for
  // depth 8 the fifth value says that table[8][6] is 2.
  const int columns[] = {1, 2, 3, 4, 6, 8, 12, 16, 32, 63};
  struct Row {
    int depth;
    int values[10];
  };
  const Row rows[] = {
      {3, {0, 1, 1, 1, 1, 1, 1, 2, 2, 2}},  {5, {0, 1, 1, 1, 1, 2, 2, 2, 3, 3}},
      {8, {0, 1, 1, 1, 2, 2, 2, 3, 3, 4}},  {12, {0, 1, 1, 2, 2, 2, 3, 3, 4, 5}},
      {20, {0, 1, 2, 2, 3, 3, 3, 4, 5, 6}}, {63, {0, 1, 2, 3, 3, 4, 5, 5, 6, 8}},
  };
  for (const Row& row : rows)
    for (int i = 0; i < 10; i++)
      EXPECT_EQ(table[row.depth][columns[i]], row.values[i]) << "d " << row.depth << " m " << columns[i];
  for (int d = 0; d < 64; d++) EXPECT_EQ(table[d][0], 0);
}

TEST(BuildSearcher, StartsFromEmptyTables) {
  SettingsGuard guard;
  search_settings().followup2 = false;
  search_settings().corrpieces = true;
  search_settings().corrlast = false;
  SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1");
  // Arbitrary keys, like the arbitrary move in searchmoves below: the builder is expected to store
  // them as given.
  setup.key_history = {1, 2, 3};
  SearchLimits limits;
  limits.nodes = 777;
  limits.movetime = 500;
  limits.searchmoves = {0x1234};
  Searcher s = build_searcher(setup.eval, search_settings(), setup.table, limits, 30, setup.key_history, setup.stop);
  EXPECT_EQ(s.node_limit, 777u);
  // The movetime of 500 less the overhead of 30. A fixed time sets no soft limit.
  EXPECT_EQ(s.hard_limit, 470u);
  EXPECT_FALSE(s.soft_limit);
  EXPECT_EQ(s.root_history_len, 3u);
  EXPECT_EQ(s.key_history, setup.key_history);
  EXPECT_EQ(s.searchmoves, limits.searchmoves);
  EXPECT_EQ(s.multipv, 1u);
  EXPECT_FALSE(s.stopped);
  EXPECT_FALSE(s.silent);
  for (int ply = 0; ply < MAX_PLY; ply++) {
    EXPECT_EQ(s.plies->static_eval[ply], NO_EVAL);
    EXPECT_EQ(s.plies->ply_moves[ply].piece, EMPTY);
    EXPECT_EQ(s.plies->killers[ply][0], NO_MOVE);
    EXPECT_EQ(s.plies->excluded_move[ply], NO_MOVE);
  }
  EXPECT_FALSE(s.memory.continuation_history2);
  EXPECT_TRUE(s.piece_correction);
  EXPECT_FALSE(s.last_move_correction);
  EXPECT_TRUE(s.accumulators.empty());  // no network
  EXPECT_EQ((*s.memory.main_history)[1][63][0], 0);
}

TEST(BuildSearcher, OptionalTablesFollowTheSettings) {
  SettingsGuard guard;
  search_settings().followup2 = true;
  search_settings().corrpieces = false;
  search_settings().corrlast = true;
  SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1", testing::small_random_network());
  Searcher s = setup.searcher();
  EXPECT_TRUE(s.memory.continuation_history2);
  EXPECT_FALSE(s.piece_correction);
  EXPECT_TRUE(s.last_move_correction);
  EXPECT_EQ(s.accumulators.entries.size(), static_cast<size_t>(MAX_PLY));
  // Later changes of the settings do not reach a searcher already set up.
  search_settings().probcut = !s.options.probcut;
  EXPECT_NE(search_settings().probcut, s.options.probcut);
}

// Each searcher searches with the settings it was built with, not with the
// process-wide ones: two searchers with ProbCut on and off, run side by side
// on two threads, count the nodes each counts when run alone.
TEST(BuildSearcher, SearchersWithDifferentSettingsRunSideBySide) {
  const auto network = testing::small_random_network();
  // Passes its settings to build_searcher directly, since setup.searcher() would read the
  // process-wide ones. Each call has its own table and stop flag; the threads share the const
  // network.
  auto nodes_of = [&network](const SearchSettings& settings) {
    SearchSetup setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", network);
    Searcher s = build_searcher(setup.eval, settings, setup.table, {}, 0, setup.key_history, setup.stop);
    s.silent = true;
    return iterative_deepening(s, setup.position, 9).nodes;
  };
  SearchSettings probcut_on, probcut_off;
  probcut_off.probcut = false;
  const uint64_t alone_on = nodes_of(probcut_on), alone_off = nodes_of(probcut_off);
  // If ProbCut made no difference to the count, a mix-up of the two settings would go unnoticed
  // below.
  ASSERT_NE(alone_on, alone_off);

  // Settings of the process that would change both counts if a searcher read them.
  SettingsGuard guard;
  search_settings().singular = false;
  search_settings().followup2 = true;
  uint64_t together_on = 0, together_off = 0;
  // Each thread writes its own count, which is read only after the joins. The process-wide
  // settings are changed before the threads start.
  std::thread on([&] { together_on = nodes_of(probcut_on); });
  std::thread off([&] { together_off = nodes_of(probcut_off); });
  on.join();
  off.join();
  EXPECT_EQ(together_on, alone_on);
  EXPECT_EQ(together_off, alone_off);
}

// A memory with a few marked entries.
SearchMemory marked_memory(bool with_followup2) {
  // Small odd values of both signs show how ageing rounds, large ones that it does not overflow.
  // Without followup2 the second continuation history is absent and must not be written.
  SearchMemory m = fresh_memory(with_followup2);
  (*m.main_history)[0][12][28] = 7;
  (*m.main_history)[1][52][36] = -7;
  (*m.countermoves)[6][36] = 0x0555;
  (*m.continuation_history)[0][28][6][36] = 16384;
  (*m.continuation_history)[11][0][5][7] = -9999;
  (*m.capture_history)[1][35][3] = 801;
  (*m.pawn_correction)[0][100] = 1234;
  if (with_followup2) (*m.continuation_history2)[1][2][3][4] = 55;
  return m;
}

TEST(AgeMemory, ScalesByMemoryAge) {
  struct Case {
    int32_t memoryage;
    int32_t plus7, minus7, full, deep, capture, followup2;
    Move countermove;
  };
  // An entry becomes value * memoryage / 100, truncated toward zero: -9999 * 50 / 100 = -4999 and
  // 16384 * 33 / 100 = 5406. The product 540672 does not fit in 16 bits, so it needs a wider type.
  // A countermove is a move and cannot be scaled: it stays whole, or is dropped at age 0.
  const Case cases[] = {
      {50, 3, -3, 8192, -4999, 400, 27, 0x0555},
      {0, 0, 0, 0, 0, 0, 0, NO_MOVE},
      {100, 7, -7, 16384, -9999, 801, 55, 0x0555},
      {33, 2, -2, 5406, -3299, 264, 18, 0x0555},
  };
  for (const Case& c : cases) {
    SettingsGuard guard;
    search_settings().followup2 = true;
    search_settings().memoryage = c.memoryage;
    SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1");
    Searcher s = setup.searcher();
    age_memory(marked_memory(true), s);
    SCOPED_TRACE(c.memoryage);
    EXPECT_EQ((*s.memory.main_history)[0][12][28], c.plus7);
    EXPECT_EQ((*s.memory.main_history)[1][52][36], c.minus7);
    EXPECT_EQ((*s.memory.continuation_history)[0][28][6][36], c.full);
    EXPECT_EQ((*s.memory.continuation_history)[11][0][5][7], c.deep);
    EXPECT_EQ((*s.memory.capture_history)[1][35][3], c.capture);
    EXPECT_EQ((*s.memory.continuation_history2)[1][2][3][4], c.followup2);
    EXPECT_EQ((*s.memory.countermoves)[6][36], c.countermove);
  }
}

TEST(AgeMemory, CorrectionIsKeptOnlyWithKeepCorrection) {
  for (bool keep : {false, true}) {
    SettingsGuard guard;
    search_settings().keepcorrection = keep;
    SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1");
    Searcher s = setup.searcher();
    age_memory(marked_memory(false), s);
    // Kept means kept whole: scaled like the histories, 1234 would come back as 617.
    EXPECT_EQ((*s.memory.pawn_correction)[0][100], keep ? 1234 : 0);
    // Histories are carried (and halved) either way.
    EXPECT_EQ((*s.memory.main_history)[0][12][28], 3);
  }
}

TEST(AgeMemory, SecondContinuationHistoryNeedsBothSides) {
  {
    // Switched on between two searches: the carried memory has none, the new one starts at zero.
    SettingsGuard guard;
    search_settings().followup2 = true;
    SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1");
    Searcher s = setup.searcher();
    // The searcher's own zeroed table must survive: taking over the carried null pointer would
    // leave followup2 on without a table.
    age_memory(marked_memory(false), s);
    ASSERT_TRUE(s.memory.continuation_history2);
    EXPECT_EQ((*s.memory.continuation_history2)[1][2][3][4], 0);
  }
  {
    // Switched off: the carried one is dropped.
    SettingsGuard guard;
    search_settings().followup2 = false;
    SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1");
    Searcher s = setup.searcher();
    age_memory(marked_memory(true), s);
    EXPECT_FALSE(s.memory.continuation_history2);
  }
}

TEST(AgeMemory, TablesTheMemoryLacksStayFresh) {
  SettingsGuard guard;
  search_settings().followup2 = true;
  SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1");
  Searcher s = setup.searcher();
  (*s.memory.main_history)[0][1][2] = 9;
  // Holds nothing but a capture history; the other table pointers are null.
  SearchMemory partial;
  partial.capture_history = std::make_unique<CaptureHistory>();
  (*partial.capture_history)[1][35][3] = 801;
  age_memory(std::move(partial), s);
  const SearchMemory& m = s.memory;
  ASSERT_TRUE(m.main_history && m.countermoves && m.continuation_history && m.pawn_correction &&
              m.capture_history && m.continuation_history2);
  // Still 9, where halving would have made it 4: a table already in the searcher is not aged, only
  // what the carried memory brings.
  EXPECT_EQ((*m.main_history)[0][1][2], 9);
  EXPECT_EQ((*m.capture_history)[1][35][3], 400);
}

TEST(FreshMemory, SecondContinuationHistoryOnlyWhenAsked) {
  for (bool second : {false, true}) {
    const SearchMemory m = fresh_memory(second);
    ASSERT_TRUE(m.main_history && m.countermoves && m.continuation_history && m.pawn_correction &&
                m.capture_history);
    EXPECT_EQ(static_cast<bool>(m.continuation_history2), second);
    // This and the next check read the last entry of a table, to show that it is filled to its
    // end.
    EXPECT_EQ((*m.countermoves)[11][63], NO_MOVE);
    EXPECT_EQ((*m.pawn_correction)[1][CORRECTION_SIZE - 1], 0);
  }
}

TEST(TakeMemory, MovesTheSixTablesOut) {
  SettingsGuard guard;
  search_settings().followup2 = true;
  SearchSetup setup("8/8/4k3/8/8/4K3/8/8 w - - 0 1");
  Searcher s = setup.searcher();
  (*s.memory.main_history)[0][1][2] = 5;
  SearchMemory m = take_memory(s);
  ASSERT_TRUE(m.main_history && m.countermoves && m.continuation_history && m.pawn_correction &&
              m.capture_history && m.continuation_history2);
  EXPECT_EQ((*m.main_history)[0][1][2], 5);
  // The tables are moved, not copied, so the searcher is left with null pointers. The 5 above
  // arrives unscaled, since scaling is age_memory's part.
  EXPECT_FALSE(s.memory.main_history || s.memory.countermoves || s.memory.continuation_history ||
               s.memory.pawn_correction || s.memory.capture_history || s.memory.continuation_history2);
}

}  // namespace
}  // namespace tevo
