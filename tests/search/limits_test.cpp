/*
 * Checks how the arguments of a go command become a soft and a hard time limit in milliseconds.
 * The cases run through compute_time_limits, where infinite goes before movetime and movetime
 * before the clock; without these there is no limit at all.
 */
#include "search/limits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tevo {
namespace {

constexpr uint64_t MAX64 = std::numeric_limits<uint64_t>::max();
using Opt = std::optional<uint64_t>;

// An empty soft or hard means that no such limit is set, which differs from a limit of 0; the
// smallest limit expected here is 1.
struct AllotmentCase {
  const char* what;
  SearchLimits limits;
  uint64_t overhead;
  Opt soft;
  Opt hard;
};

// Leaving movestogo out is not the same as passing 0: without it the clock is divided by 20, with
// 0 by 1.
SearchLimits clock(uint64_t time, uint64_t inc = 0, Opt movestogo = std::nullopt) {
  SearchLimits l;
  l.time = time;
  l.inc = inc;
  l.movestogo = movestogo;
  return l;
}

SearchLimits fixed(uint64_t movetime) {
  SearchLimits l;
  l.movetime = movetime;
  return l;
}

TEST(TimeAllotment, FirstMatchingRuleGivesTheLimits) {
  SearchLimits infinite_movetime = fixed(100);
  infinite_movetime.infinite = true;
  SearchLimits movetime_and_clock = fixed(1000);
  movetime_and_clock.time = 5000;
  SearchLimits only_nodes;
  only_nodes.nodes = 5000;
  only_nodes.depth = 7u;

  // The overhead comes off first, leaving at least 1. Soft is the share of the rest plus 3/4 of
  // the increment, at most half the rest; hard is three times soft, at most 3/4 of the rest. For
  // 60000 with increment 1000: 59970 / 20 + 750 = 3748, and 3 x 3748 = 11244. In the last row 3 x
  // MAX64 would wrap, so the quarter is taken first and the remainder of 3 adds 9 / 4 = 2.
  const std::vector<AllotmentCase> cases = {
      {"no limits", SearchLimits{}, 30, std::nullopt, std::nullopt},
      {"nodes and depth only", only_nodes, 30, std::nullopt, std::nullopt},
      {"infinite beats movetime", infinite_movetime, 30, std::nullopt, std::nullopt},
      {"movetime beats the clock", movetime_and_clock, 30, std::nullopt, 970},
      {"movetime below the overhead", fixed(10), 30, std::nullopt, 1},
      {"movetime equal to the overhead", fixed(30), 30, std::nullopt, 1},
      {"movetime 0", fixed(0), 0, std::nullopt, 1},
      {"movetime with overhead 0", fixed(250), 0, std::nullopt, 250},
      {"clock with increment", clock(60000, 1000), 30, 3748, 11244},
      {"clock without increment", clock(60000), 30, 2998, 8994},
      {"movestogo 0 divides by 1", clock(10030, 0, 0), 30, 5000, 7500},
      {"movestogo 1", clock(10030, 0, 1), 30, 5000, 7500},
      {"movestogo 4", clock(10030, 0, 4), 30, 2500, 7500},
      {"movestogo 10", clock(10030, 0, 10), 30, 1000, 3000},
      {"movestogo 100 divides by 50", clock(10030, 0, 100), 30, 200, 600},
      {"big increment is capped by half the clock", clock(1030, 5000), 30, 500, 750},
      {"clock below the overhead", clock(20), 30, 1, 1},
      {"clock of 1 ms", clock(1, 0, 0), 0, 1, 1},
      {"clock of 3 ms", clock(3, 0, 1), 0, 1, 2},
      {"increment alone", clock(31, 400, 5), 30, 1, 1},
      {"huge clock does not overflow", clock(MAX64), 0, MAX64 / 20, MAX64 / 20 * 3},
      {"huge clock and increment", clock(MAX64, MAX64, 0), 0, MAX64 / 2, MAX64 / 4 * 3 + 2},
  };
  for (const AllotmentCase& c : cases) {
    const TimeLimits t = compute_time_limits(c.limits, c.overhead);
    EXPECT_EQ(t.soft_limit, c.soft) << c.what;
    EXPECT_EQ(t.hard_limit, c.hard) << c.what;
  }
}

TEST(TimeAllotment, GoWithoutArgumentsHasNoLimits) {
  const SearchLimits l;
  // These are optionals, so the test is whether a value was given: an explicit 0 would count as
  // set.
  EXPECT_FALSE(l.nodes || l.movetime || l.time || l.movestogo || l.depth);
  EXPECT_TRUE(l.searchmoves.empty());
  EXPECT_EQ(l.inc, 0u);
  EXPECT_FALSE(l.infinite);
}

TEST(TimeAllotment, StabilityFactorsShrinkWithAStableBestMove) {
  EXPECT_EQ(STABILITY_FACTORS, (std::array<uint64_t, 7>{200, 150, 120, 100, 90, 80, 70}));
}

}  // namespace
}  // namespace tevo
