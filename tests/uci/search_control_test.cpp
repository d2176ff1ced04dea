// Starting and joining searches on the engine record: what goes to the
// search thread and what comes back.
#include "uci/search_control.hpp"

#include <gtest/gtest.h>

#include "search/settings.hpp"
#include "types/text.hpp"
#include "uci/position_commands.hpp"

namespace tevo {
namespace {

class SearchControl : public ::testing::Test {
 protected:
  void SetUp() override { search_settings() = SearchSettings{}; }
  void TearDown() override {
    join_search(engine);
    search_settings() = SearchSettings{};
  }
  // Runs a "go" line and waits for its search; returns what it printed.
  std::string go_and_join(const std::string& line) {
    testing::internal::CaptureStdout();
    go_command(engine, split_words(line));
    join_search(engine);
    return testing::internal::GetCapturedStdout();
  }
  Engine engine = make_engine(1);
};

TEST_F(SearchControl, TheTableGoesOutAndComesBack) {
  TtCluster* const clusters = engine.table->clusters.get();
  testing::internal::CaptureStdout();
  go_command(engine, split_words("go depth 3"));
  EXPECT_FALSE(engine.table);
  EXPECT_TRUE(engine.search_thread);
  join_search(engine);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(engine.search_thread);
  ASSERT_TRUE(engine.table);
  EXPECT_EQ(engine.table->clusters.get(), clusters);  // moved, never copied
  EXPECT_EQ(engine.table->generation, 1u);
  EXPECT_TRUE(out.ends_with("\n") && out.find("bestmove ") != std::string::npos) << out;
  // Joining again does nothing.
  join_search(engine);
  EXPECT_TRUE(engine.table);
}

TEST_F(SearchControl, SearchMemoryIsKeptOnlyWithKeepmemory) {
  go_and_join("go depth 2");
  EXPECT_TRUE(engine.memory_kept);
  // The next search works in the same tables, aged or zeroed in place.
  ASSERT_TRUE(engine.searcher && engine.searcher->memory.continuation_history);
  const ContinuationHistory* tables = engine.searcher->memory.continuation_history.get();
  search_settings().keepmemory = false;
  go_and_join("go depth 2");
  EXPECT_FALSE(engine.memory_kept);
  ASSERT_TRUE(engine.searcher);
  EXPECT_EQ(engine.searcher->memory.continuation_history.get(), tables);
}

TEST_F(SearchControl, NewGameAfterGoClearsTheReturnedTable) {
  testing::internal::CaptureStdout();
  go_command(engine, split_words("go depth 4"));
  new_game(engine);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(engine.table);
  EXPECT_EQ(engine.table->generation, 1u);
  for (uint64_t i = 0; i < engine.table->cluster_count; i++)
    for (const TtEntry& e : engine.table->clusters[i].entries) ASSERT_EQ(e.bound_gen, 0) << i;
  EXPECT_FALSE(engine.memory_kept);
}

TEST_F(SearchControl, StopEndsAnInfiniteSearchAndStaysRaised) {
  testing::internal::CaptureStdout();
  go_command(engine, split_words("go infinite"));
  EXPECT_FALSE(engine.stop_flag->load());
  stop_search(engine);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(engine.stop_flag->load());
  EXPECT_FALSE(engine.search_thread);
  EXPECT_NE(out.find("bestmove "), std::string::npos);
  stop_search(engine);  // nothing running: only the flag
  EXPECT_TRUE(engine.stop_flag->load());
}

// Only a search that nothing but "stop" ends is stopped by a joining command;
// only one under "infinite" holds its bestmove for the next join.
TEST_F(SearchControl, WhichSearchesHaveNoLimitOfTheirOwn) {
  struct Case {
    const char* line;
    bool unbounded;
    bool held;
  };
  const Case cases[] = {
      {"go infinite", true, true},           {"go", true, false},
      {"go infinite movetime 100", true, true}, {"go btime 100 binc 10", true, false},  // white to move
      {"go infinite depth 2", false, true},  {"go nodes 2000", false, false},
      {"go infinite nodes 2000", false, true}, {"go depth 2", false, false},
      {"go movetime 50", false, false},       {"go wtime 100", false, false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    go_command(engine, split_words(c.line));
    ASSERT_TRUE(engine.search_thread) << c.line;
    EXPECT_EQ(engine.search_thread->unbounded, c.unbounded) << c.line;
    EXPECT_EQ(engine.search_thread->hold != nullptr, c.held) << c.line;
    stop_search(engine);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bestmove "), std::string::npos) << c.line;
  }
}

TEST_F(SearchControl, GoPerftStartsNoSearch) {
  const std::string out = go_and_join("go perft 1");
  EXPECT_FALSE(engine.search_thread);
  EXPECT_TRUE(out.ends_with("\nNodes searched: 20\n")) << out;
}

}  // namespace
}  // namespace tevo
