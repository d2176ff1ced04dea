/*
 * Compares perft leaf counts with known numbers from suite files and constants, and with a slower
 * reference counter on random games. Suite lines are parsed into a position and its depth-count
 * pairs, and each check then picks the counts inside a window of leaves. The quick and slow suites
 * share the same files and differ only in that window.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "moves/perft.hpp"
#include "position/fen.hpp"

namespace tevo {
namespace {

struct SuiteEntry {
  std::string fen;
  std::vector<std::pair<uint32_t, uint64_t>> counts;  // depth, leaves
};

// Reads one entry per line: the position up to the first semicolon, then pairs of a depth token
// and a count. Two leading characters are dropped from the token, so ";D3" gives depth 3. Lines
// without a semicolon are skipped.
std::vector<SuiteEntry> read_suite(const std::string& name) {
  std::ifstream in(std::string(TEVO_SOURCE_DIR) + "/tests/data/perft/" + name);
  // This does not stop the function: a file that fails to open yields an empty suite, which
  // check_suite then rejects.
  EXPECT_TRUE(in) << name;
  std::vector<SuiteEntry> suite;
  std::string line;
  while (std::getline(in, line)) {
    size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    SuiteEntry e{line.substr(0, semi), {}};
    std::istringstream rest(line.substr(semi));
    std::string depth;
    uint64_t count;
    while (rest >> depth >> count) e.counts.emplace_back(std::stoul(depth.substr(2)), count);
    suite.push_back(e);
  }
  return suite;
}

// Checks every count of the suite up to max_leaves leaves per entry.
void check_suite(const std::string& name, uint64_t min_leaves, uint64_t max_leaves) {
  auto suite = read_suite(name);
  ASSERT_FALSE(suite.empty());
  for (const SuiteEntry& e : suite) {
    FenResult r = parse_fen(e.fen);
    ASSERT_TRUE(r.position) << e.fen;
    for (auto [depth, count] : e.counts) {
      // Both ends are inclusive. The slow tests start one leaf above the quick limit, so between
      // them each count is checked exactly once.
      if (count < min_leaves || count > max_leaves) continue;
      EXPECT_EQ(perft(*r.position, depth), count) << e.fen << " depth " << depth;
    }
  }
}

TEST(Perft, StartPosition) {
  // The index is the depth; depth 0 counts the position itself as one leaf.
  const uint64_t expected[] = {1, 20, 400, 8902, 197281, 4865609};
  for (uint32_t d = 0; d <= 5; d++) EXPECT_EQ(perft(start_position(), d), expected[d]) << d;
}

TEST(Perft, ClassicSuiteShallow) { check_suite("classic.epd", 0, 5'000'000); }
TEST(Perft, RandomSuiteShallow) { check_suite("random.epd", 0, 200'000); }

TEST(PerftSlow, ClassicSuiteDeep) { check_suite("classic.epd", 5'000'001, UINT64_MAX); }
TEST(PerftSlow, RandomSuiteDeep) { check_suite("random.epd", 200'001, UINT64_MAX); }

TEST(PerftSlow, StartPositionDepth6) { EXPECT_EQ(perft(start_position(), 6), 119060324u); }

TEST(PerftSlow, KiwipeteDepth5) {
  FenResult r = parse_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  ASSERT_TRUE(r.position);
  EXPECT_EQ(perft(*r.position, 5), 193690690u);
}

// The fast counter agrees with counting by the plain definition (make every
// pseudo-legal move, keep those that leave the king safe) on positions from
// random games, including checks, pins and en passant.
TEST(Perft, FastCountEqualsReference) {
  std::mt19937_64 rng(99);
  int positions = 0;
  for (int game = 0; game < 60; game++) {
    Position pos = start_position();
    for (int ply = 0; ply < 160; ply++) {
      for (uint32_t depth = 1; depth <= 2; depth++)
        ASSERT_EQ(perft(pos, depth), perft_reference(pos, depth)) << to_fen(pos) << " depth " << depth;
      positions++;
      MoveList legal = legal_moves(pos);
      if (legal.count == 0) break;
      pos = make_move(pos, legal[rng() % legal.count]);
    }
  }
  // At most 60 x 160 = 9600 positions are possible. The bound makes the test fail if the games end
  // so early that little was compared.
  EXPECT_GT(positions, 5000);
}

}  // namespace
}  // namespace tevo
