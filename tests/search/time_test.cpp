#include <gtest/gtest.h>

#include <chrono>

#include "search/time.hpp"
#include "search_fixture.hpp"

namespace tevo {
namespace {

using testing::SearchSetup;

constexpr const char* KINGS = "8/8/4k3/8/8/4K3/8/8 w - - 0 1";

TEST(PollLimits, LooksOnlyEvery1024Nodes) {
  struct Case {
    uint64_t nodes;
    bool flag;
    std::optional<uint64_t> hard_limit;  // 0 has always run out
    std::optional<uint64_t> node_limit;
    bool stopped;
  };
  const Case cases[] = {
      {0, true, {}, {}, true},          {1023, true, {}, {}, false},   {2048, true, {}, {}, true},
      {1024, false, 0, {}, true},       {1025, false, 0, {}, false},   {1024, false, 1'000'000, {}, false},
      {5120, false, {}, 5000, true},    {4096, false, {}, 5000, false}, {5000, false, {}, 5000, false},
      {0, false, {}, 0, true},          {3072, false, {}, {}, false},
  };
  for (const Case& c : cases) {
    SearchSetup setup(KINGS);
    Searcher s = setup.searcher();
    s.nodes = c.nodes;
    setup.stop->store(c.flag);
    s.hard_limit = c.hard_limit;
    s.node_limit = c.node_limit;
    poll_limits(s);
    EXPECT_EQ(s.stopped, c.stopped) << c.nodes;
  }
}

TEST(SoftTimeFactor, StabilityAndEffort) {
  struct Case {
    bool timemore;
    uint64_t stability;
    int32_t previous_score, score, depth;
    uint64_t lines;
    uint64_t best_move_nodes;  // 0: no entry for the best move
    uint64_t factor;
  };
  const Case cases[] = {
      {false, 0, 0, 0, 9, 1, 0, 200},   {false, 1, 0, 0, 9, 1, 0, 150},  {false, 2, 0, 0, 9, 1, 0, 120},
      {false, 3, 0, 0, 9, 1, 0, 100},   {false, 4, 0, 0, 9, 1, 0, 90},   {false, 5, 0, 0, 9, 1, 0, 80},
      {false, 6, 0, 0, 9, 1, 0, 70},    {false, 40, 0, 0, 9, 1, 0, 70},  {false, 0, 90, 0, 9, 1, 60, 200},
      // score dropped by 50 or more: x2; 60 of 100 nodes on the best move: x0.9
      {true, 0, 50, 0, 9, 1, 60, 360},  {true, 0, 500, 0, 9, 1, 60, 360},
      // score rose: no drop; the best move took everything: x0.5
      {true, 3, 0, 40, 9, 1, 150, 50},
      // no entry for the best move: x1.5; drop 10: x1.2
      {true, 6, 10, 0, 9, 1, 0, 126},
      // only from depth 5 and with one line
      {true, 0, 50, 0, 4, 1, 60, 200},  {true, 0, 50, 0, 9, 2, 60, 200},
  };
  for (const Case& c : cases) {
    SearchSetup setup(KINGS);
    Searcher s = setup.searcher();
    s.options.timemore = c.timemore;
    const Move best = 0x0123;
    s.nodes = 1100;
    if (c.best_move_nodes) s.root_node_counts = {{0x0456, 7}, {best, c.best_move_nodes}};
    EXPECT_EQ(soft_time_factor(s, c.stability, c.previous_score, c.score, c.depth, c.lines, 1000, best), c.factor)
        << c.timemore << " " << c.stability << " " << c.previous_score << " " << c.score;
  }
}

TEST(SoftStopDue, AgainstTheSoftLimit) {
  SearchSetup setup(KINGS);
  Searcher s = setup.searcher();
  EXPECT_FALSE(soft_stop_due(s, 6, 0, 0, 9, 1, 0, NO_MOVE));  // no soft limit
  s.soft_limit = 1000;
  EXPECT_FALSE(soft_stop_due(s, 0, 0, 0, 9, 1, 0, NO_MOVE));  // needs 1300 ms
  s.start_time -= std::chrono::milliseconds(2000);
  EXPECT_GE(elapsed_ms(s), 2000u);
  EXPECT_TRUE(soft_stop_due(s, 0, 0, 0, 9, 1, 0, NO_MOVE));
  s.soft_limit = 4000;  // 0.455 x 4000 = 1820 ms for a stable move, 5200 ms for a new one
  EXPECT_TRUE(soft_stop_due(s, 6, 0, 0, 9, 1, 0, NO_MOVE));
  EXPECT_FALSE(soft_stop_due(s, 0, 0, 0, 9, 1, 0, NO_MOVE));
  // A clock of absurd size: the limit times the factor does not fit in 64 bits
  // and must not wrap around to a small number.
  s.soft_limit = UINT64_MAX / 2;
  EXPECT_FALSE(soft_stop_due(s, 6, 0, 0, 9, 1, 0, NO_MOVE));
  s.soft_limit = UINT64_MAX / (70 * 65) + 1;
  EXPECT_FALSE(soft_stop_due(s, 6, 0, 0, 9, 1, 0, NO_MOVE));
}

}  // namespace
}  // namespace tevo
