// reset_searcher: a searcher that has searched, once reset, holds exactly
// what a newly built one holds (its memory aged as age_memory ages a memory
// handed over, when kept), and so searches exactly as the new one does.
#include <gtest/gtest.h>

#include <cstring>

#include "search/searcher.hpp"
#include "search/settings.hpp"
#include "search_fixture.hpp"
#include "settings_guard.hpp"
#include "support/random_network.hpp"

namespace tevo {
namespace {

using testing::SearchSetup;
using testing::SettingsGuard;

// Two tables agree when both are absent or both hold the same bytes, so an optional table present
// on one side only is a mismatch. Comparing bytes compares contents only while Table keeps its
// values inside itself, not behind pointers.
template <typename Table>
bool same_table(const std::unique_ptr<Table>& a, const std::unique_ptr<Table>& b) {
  if (!a || !b) return !a && !b;
  return std::memcmp(a.get(), b.get(), sizeof(Table)) == 0;
}

// A deep copy: the result owns its own table, and an absent optional table stays absent.
template <typename Table>
std::unique_ptr<Table> copy_table(const std::unique_ptr<Table>& t) {
  return t ? std::make_unique<Table>(*t) : nullptr;
}

// Copies the six tables one by one, since they are held by unique_ptr. A table added to
// SearchMemory must be added here too, or the copy would lack it.
SearchMemory copy_memory(const SearchMemory& m) {
  SearchMemory c;
  c.main_history = copy_table(m.main_history);
  c.countermoves = copy_table(m.countermoves);
  c.continuation_history = copy_table(m.continuation_history);
  c.pawn_correction = copy_table(m.pawn_correction);
  c.capture_history = copy_table(m.capture_history);
  c.continuation_history2 = copy_table(m.continuation_history2);
  return c;
}

// The blocks of a continuation history (0: the first, 1: the second) that
// hold anything but zero while `written` says they are zero: a later reset
// would then leave them as they are instead of zeroing or ageing them.
int unmarked_written_blocks(const Searcher& s, int which) {
  const std::unique_ptr<ContinuationHistory>& table =
      which == 0 ? s.memory.continuation_history : s.memory.continuation_history2;
  if (!table || !s.written.known[which]) return 0;
  int unmarked = 0;
  for (int b = 0; b < CONTINUATION_BLOCKS; b++) {
    if (s.written.blocks[which][b]) continue;
    bool any = false;
    for (const auto& row : (*table)[b / 64][b % 64])
      for (const HistoryEntry x : row) any |= x != 0;
    unmarked += any;
  }
  return unmarked;
}

// Every field but the start time. A memory handed to the new searcher comes
// without knowing where it was written, so where the memory was kept the two
// need not mark the same blocks: neither may leave a written block unmarked.
void expect_same_state(const Searcher& a, const Searcher& b, bool memory_kept) {
  EXPECT_EQ(a.soft_limit, b.soft_limit);
  EXPECT_EQ(a.hard_limit, b.hard_limit);
  EXPECT_EQ(a.node_limit, b.node_limit);
  EXPECT_EQ(a.stop_flag, b.stop_flag);
  EXPECT_EQ(a.stopped, b.stopped);
  EXPECT_EQ(a.silent, b.silent);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.seldepth, b.seldepth);
  EXPECT_EQ(a.key_history, b.key_history);
  EXPECT_EQ(a.root_history_len, b.root_history_len);
  EXPECT_EQ(a.searchmoves, b.searchmoves);
  EXPECT_EQ(a.multipv, b.multipv);
  EXPECT_EQ(a.multipv_excluded, b.multipv_excluded);
  EXPECT_EQ(a.previous_lines.size(), b.previous_lines.size());
  EXPECT_EQ(a.root_node_counts.size(), b.root_node_counts.size());

  ASSERT_TRUE(a.plies && b.plies);
  const PlyTables &p = *a.plies, &q = *b.plies;
  EXPECT_TRUE(p.pv_table == q.pv_table && p.pv_length == q.pv_length && p.static_eval == q.static_eval &&
              p.killers == q.killers && p.excluded_move == q.excluded_move &&
              p.double_extensions == q.double_extensions && p.bad_check == q.bad_check);
  for (int ply = 0; ply < MAX_PLY; ply++)
    EXPECT_TRUE(p.ply_moves[ply].piece == q.ply_moves[ply].piece && p.ply_moves[ply].to == q.ply_moves[ply].to);

  EXPECT_TRUE(same_table(a.memory.main_history, b.memory.main_history));
  EXPECT_TRUE(same_table(a.memory.countermoves, b.memory.countermoves));
  EXPECT_TRUE(same_table(a.memory.continuation_history, b.memory.continuation_history));
  EXPECT_TRUE(same_table(a.memory.pawn_correction, b.memory.pawn_correction));
  EXPECT_TRUE(same_table(a.memory.capture_history, b.memory.capture_history));
  EXPECT_TRUE(same_table(a.memory.continuation_history2, b.memory.continuation_history2));
  EXPECT_TRUE(same_table(a.piece_correction, b.piece_correction));
  EXPECT_TRUE(same_table(a.last_move_correction, b.last_move_correction));
  EXPECT_TRUE(same_table(a.reductions, b.reductions));
  for (int which = 0; which < 2; which++) {
    EXPECT_EQ(unmarked_written_blocks(a, which), 0) << "continuation history " << which + 1;
    EXPECT_EQ(unmarked_written_blocks(b, which), 0) << "continuation history " << which + 1;
  }
  if (!memory_kept) {
    EXPECT_EQ(a.written.known, b.written.known);
    int differing = 0;
    for (int which = 0; which < 2; which++)
      for (int block = 0; block < CONTINUATION_BLOCKS; block++)
        differing += a.written.blocks[which][block] != b.written.blocks[which][block];
    EXPECT_EQ(differing, 0) << "blocks marked written in one searcher only";
  }

  EXPECT_EQ(a.eval, b.eval);
  EXPECT_EQ(a.network, b.network);
  // The stack's entries are scratch that every search writes before it
  // reads them (the searches below show it): only its size must agree.
  EXPECT_EQ(a.accumulators.entries.size(), b.accumulators.entries.size());
  EXPECT_EQ(a.table, b.table);
  for (const auto& field : SEARCH_SETTING_FIELDS) {
    if (field.flag) EXPECT_EQ(a.options.*field.flag, b.options.*field.flag) << field.name;
    if (field.number) EXPECT_EQ(a.options.*field.number, b.options.*field.number) << field.name;
    if (field.count) EXPECT_EQ(a.options.*field.count, b.options.*field.count) << field.name;
  }
}

TEST(ResetSearcher, GivesTheStateAndTheSearchOfANewSearcher) {
  struct Case {
    const char* name;
    bool network;
    bool followup2, corrpieces, corrlast, keepcorrection;
    int32_t memoryage;
    bool switched;  // the first search had followup2, corrpieces and corrlast the other way
  };
  const Case cases[] = {
      {"start-up settings", false, false, true, false, false, 50, false},
      {"network, every table", true, true, true, true, true, 0, false},
      {"kept whole", false, true, false, false, false, 100, false},
      {"tables switched on", true, true, true, true, false, 50, true},
      {"tables switched off", false, false, false, false, false, 33, true},
  };
  for (const Case& c : cases) {
    for (const bool keep_memory : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep_memory ? ", memory kept" : ", memory zeroed"));
      SettingsGuard guard;
      SearchSettings& settings = search_settings();
      settings.followup2 = c.followup2 != c.switched;
      settings.corrpieces = c.corrpieces != c.switched;
      settings.corrlast = c.corrlast != c.switched;
      settings.keepcorrection = c.keepcorrection;
      settings.memoryage = c.memoryage;
      SearchSetup setup("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
                        c.network ? testing::small_random_network() : nullptr);

      // A searcher that has searched: every table and counter in use.
      Searcher used = setup.searcher();
      used.silent = true;
      used.multipv = 2;
      iterative_deepening(used, setup.position, 6);
      ASSERT_GT(used.nodes, 0u);
      SearchMemory carried = copy_memory(used.memory);

      settings.followup2 = c.followup2;
      settings.corrpieces = c.corrpieces;
      settings.corrlast = c.corrlast;
      setup.play({"e1g1", "f6e4"});
      SearchLimits limits;
      limits.nodes = 4000;
      reset_searcher(used, setup.eval, settings, setup.table, limits, 0, setup.key_history, setup.stop, keep_memory);
      Searcher fresh = setup.searcher(limits);
      if (keep_memory) age_memory(std::move(carried), fresh);
      expect_same_state(used, fresh, keep_memory);

      // And the two search alike.
      used.silent = fresh.silent = true;
      clear(setup.table);
      const SearchResult reused = iterative_deepening(used, setup.position, std::nullopt);
      clear(setup.table);
      const SearchResult built = iterative_deepening(fresh, setup.position, std::nullopt);
      EXPECT_EQ(reused.nodes, built.nodes);
      EXPECT_EQ(reused.best_move, built.best_move);
      EXPECT_EQ(reused.score, built.score);
      // The searches mark every block they write.
      for (int which = 0; which < 2; which++) {
        EXPECT_EQ(unmarked_written_blocks(used, which), 0) << "continuation history " << which + 1;
        EXPECT_EQ(unmarked_written_blocks(fresh, which), 0) << "continuation history " << which + 1;
      }
    }
  }
}

// A searcher whose memory was handed in (age_memory) does not know where its
// continuation histories hold anything: its next reset must age them whole,
// as a memory handed on twice is aged twice.
TEST(ResetSearcher, AgesAMemoryHandedInWhole) {
  SettingsGuard guard;
  SearchSettings& settings = search_settings();
  settings.followup2 = true;
  SearchSetup setup("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  Searcher first = setup.searcher();
  first.silent = true;
  iterative_deepening(first, setup.position, 7);
  // The common starting point: age_memory consumes the memory it is given, so each route below
  // gets its own copy.
  const SearchMemory searched = copy_memory(first.memory);

  Searcher handed = setup.searcher();
  age_memory(copy_memory(searched), handed);
  // The second ageing of this memory, with no search in between; age_memory did the first one just
  // above.
  reset_searcher(handed, setup.eval, settings, setup.table, SearchLimits{}, 0, setup.key_history, setup.stop, true);

  Searcher once = setup.searcher();
  age_memory(copy_memory(searched), once);
  Searcher twice = setup.searcher();
  age_memory(take_memory(once), twice);
  // Guards the checks below: if ageing left the table as it was, they would pass without showing
  // that it was aged at all.
  ASSERT_FALSE(same_table(searched.continuation_history, twice.memory.continuation_history));
  EXPECT_TRUE(same_table(handed.memory.continuation_history, twice.memory.continuation_history));
  EXPECT_TRUE(same_table(handed.memory.continuation_history2, twice.memory.continuation_history2));
  EXPECT_TRUE(same_table(handed.memory.main_history, twice.memory.main_history));
}

}  // namespace
}  // namespace tevo
