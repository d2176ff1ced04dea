#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <vector>

#include "search/best_index.hpp"

namespace tevo {
namespace {

// The compiled path against the plain loop on random slices: every start and
// end of lists up to 80 long and a few long ones, with values drawn from a
// small set (many ties) or a wide one, and the unscored marker INT32_MIN.
TEST(BestIndex, SameAsThePlainLoop) {
  std::mt19937_64 rng(2026);
  for (int32_t spread : {3, 1000000}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<int32_t> scores(384);
      for (int32_t& v : scores) {
        const uint64_t r = rng() % 10;
        v = r == 0 ? INT32_MIN : r == 1 ? INT32_MAX : static_cast<int32_t>(rng() % (2 * spread)) - spread;
      }
      for (uint64_t count : {0ul, 1ul, 2ul, 7ul, 8ul, 9ul, 15ul, 16ul, 17ul, 31ul, 33ul, 80ul, 218ul, 384ul})
        for (uint64_t from = 0; from <= count && from < 80; ++from)
          ASSERT_EQ(best_index(scores.data(), from, count), best_index_scalar(scores.data(), from, count))
              << "from " << from << " count " << count << " spread " << spread;
    }
  }
}

TEST(BestIndex, FirstOfTheHighest) {
  struct Case {
    std::vector<int32_t> scores;
    uint64_t from;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {{5}, 0, 0},
      {{1, 9, 9, 3}, 0, 1},
      {{1, 9, 9, 3}, 2, 2},
      {{INT32_MIN, INT32_MIN, INT32_MIN}, 1, 1},  // nothing scored yet
      {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 7}, 0, 18},  // past the first vector
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 1}, 3, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(best_index(c.scores.data(), c.from, c.scores.size()), c.expected);
    EXPECT_EQ(best_index_scalar(c.scores.data(), c.from, c.scores.size()), c.expected);
  }
}

// Scores that end where readable memory ends: the vector path must not read
// past count (a fault here would end the test).
TEST(BestIndex, ReadsNothingPastTheEnd) {
  const long page = sysconf(_SC_PAGESIZE);
  void* block = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(block) + page, page, PROT_NONE), 0);
  int32_t* end = reinterpret_cast<int32_t*>(static_cast<char*>(block) + page);
  for (uint64_t count = 1; count <= 40; ++count) {
    int32_t* scores = end - count;
    for (uint64_t j = 0; j < count; ++j) scores[j] = static_cast<int32_t>((j * 7) % 5);
    for (uint64_t from = 0; from < count; ++from)
      EXPECT_EQ(best_index(scores, from, count), best_index_scalar(scores, from, count));
  }
  munmap(block, 2 * page);
}

}  // namespace
}  // namespace tevo
