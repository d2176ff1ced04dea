// TEVO_ASSERT: on in Debug and sanitizer builds, where a broken invariant of
// the search ends the process; compiled out (never evaluated) elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "search/pvs.hpp"
#include "search/qsearch.hpp"
#include "search_fixture.hpp"
#include "types/assert.hpp"

namespace tevo {
namespace {

using testing::SearchSetup;

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(Assertions, ConditionIsEvaluatedExactlyWhenAssertionsAreOn) {
  int evaluations = 0;
  TEVO_ASSERT(++evaluations == 1);
  EXPECT_EQ(evaluations, ASSERTIONS_ON ? 1 : 0);
}

TEST(AssertionsDeathTest, BrokenConditionAbortsNamingIt) {
  if (!ASSERTIONS_ON) GTEST_SKIP() << "assertions are compiled out in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int two = 2;
  EXPECT_DEATH(TEVO_ASSERT(two + two == 5), "broken invariant: two \\+ two == 5");
}

// Calls the search cannot make, each caught at the door of pvs or qsearch.
TEST(AssertionsDeathTest, SearchRejectsCallsOutsideItsInvariants) {
  if (!ASSERTIONS_ON) GTEST_SKIP() << "assertions are compiled out in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    int32_t alpha, beta, depth;
    int ply;
    bool checked;
    bool quiescence;
    const char* message;
  };
  const Case cases[] = {
      {"empty window", 10, 10, 3, 0, false, false, "alpha < beta"},
      {"inverted window", 50, -50, 3, 0, false, false, "alpha < beta"},
      {"beta above infinity", 0, SCORE_INFINITE + 1, 3, 0, false, false, "beta <= SCORE_INFINITE"},
      {"alpha below infinity", -SCORE_INFINITE - 1, 0, 3, 0, false, false, "-SCORE_INFINITE <= alpha"},
      {"ply past the limit", -100, 100, 3, PLY_LIMIT + 1, false, false, "ply <= PLY_LIMIT"},
      {"negative ply", -100, 100, 3, -1, false, false, "0 <= ply"},
      {"depth beyond any iteration", -100, 100, MAX_DEPTH + 1, 0, false, false, "depth <= MAX_DEPTH"},
      {"depth below any null-move search", -100, 100, -50, 3, false, false, "depth >= LOWEST_DEPTH"},
      {"check flag that does not match", -100, 100, 3, 0, true, false, "checked == in_check"},
      {"empty quiescence window", 7, 7, 0, 1, false, true, "alpha < beta"},
      {"quiescence ply past the limit", -100, 100, 0, PLY_LIMIT + 1, false, true, "ply <= PLY_LIMIT"},
  };
  for (const Case& c : cases) {
    SearchSetup setup(START);
    Searcher s = setup.searcher();
    if (c.quiescence)
      EXPECT_DEATH(qsearch(s, setup.position, c.alpha, c.beta, c.ply, true), c.message) << c.what;
    else
      EXPECT_DEATH(pvs(s, setup.position, c.alpha, c.beta, c.depth, c.ply, false, c.checked, false), c.message)
          << c.what;
  }
}

// The same calls inside the invariants pass: a search from the start
// position with every check on.
TEST(Assertions, SearchWithinItsInvariantsRuns) {
  SearchSetup setup(START);
  const SearchResult r = setup.search(7);
  EXPECT_NE(r.best_move, NO_MOVE);
  EXPECT_GT(r.score, -SCORE_INFINITE);
  EXPECT_LT(r.score, SCORE_INFINITE);
}

}  // namespace
}  // namespace tevo
