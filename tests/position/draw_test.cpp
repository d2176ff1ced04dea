#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "position/draw.hpp"
#include "position/fen.hpp"
#include "support/board.hpp"

namespace tevo {
namespace {

using testing::fen;

TEST(InsufficientMaterial, AtMostOneMinorPieceAndNothingElse) {
  struct Case {
    const char* name;
    const char* fen;
    bool draw;
  };
  const Case cases[] = {
      {"K v K", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
      {"K+N v K", "4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", true},
      {"K+B v K", "4k3/8/8/8/8/8/8/2B1K3 b - - 0 1", true},
      {"K v K+B", "4kb2/8/8/8/8/8/8/4K3 w - - 0 1", true},
      {"K v K+N", "4k3/8/3n4/8/8/8/8/4K3 w - - 0 1", true},
      {"K+2N v K", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", false},
      {"K+N v K+N", "4kn2/8/8/8/8/8/8/1N2K3 w - - 0 1", false},
      {"K+B v K+B", "4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", false},
      {"K+B+B v K", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", false},
      {"K+B+N v K", "4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", false},
      {"K+P v K", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false},
      {"K v K+P", "4k3/4p3/8/8/8/8/8/4K3 w - - 0 1", false},
      {"K+N+P v K", "4k3/8/8/8/8/8/4P3/1N2K3 w - - 0 1", false},
      {"K+R v K", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false},
      {"K+Q v K", "4k3/8/8/8/8/8/8/Q3K3 w - - 0 1", false},
      {"start", START_FEN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(insufficient_material(fen(c.fen)), c.draw) << c.name;
}

// A key history written as small numbers: 0 stands for the position's own key.
std::vector<uint64_t> keys_of(const std::vector<int>& marks, const Position& pos) {
  std::vector<uint64_t> keys;
  for (int k : marks) keys.push_back(k == 0 ? pos.key : static_cast<uint64_t>(k));
  return keys;
}

TEST(Repetition, InsideTheSearchOnceBeforeTheRootTwice) {
  struct Case {
    const char* name;
    std::vector<int> history;  // oldest first; the last entry is the parent of the position
    uint64_t root;             // keys before the root; the root's own key is history[root]
    uint32_t halfmove;
    bool draw;
  };
  const Case cases[] = {
      // the position is 4 plies after an occurrence inside the search
      {"once inside", {1, 2, 3, 9, 0, 5, 6, 7}, 3, 10, true},
      {"once at the root", {1, 2, 3, 0, 5, 6, 7}, 3, 10, false},
      {"once before the root", {1, 0, 2, 3, 4, 5, 6}, 3, 10, false},
      {"twice before the root", {1, 0, 2, 0, 4, 5, 6}, 5, 10, true},
      {"root and once before", {0, 1, 9, 8, 0, 5, 6, 7}, 4, 10, true},
      {"inside and before the root", {0, 1, 2, 3, 0, 5, 6, 7}, 2, 10, true},
      {"beyond the half-move clock", {1, 0, 2, 0, 4, 5, 6}, 5, 5, false},
      {"clock reaches the older one", {1, 0, 2, 0, 4, 5, 6}, 5, 6, true},
      {"history shorter than the clock", {0, 2, 0, 4, 5, 6}, 5, 90, true},
      {"odd distance", {1, 2, 3, 4, 0, 6, 7}, 3, 10, false},
      {"too close", {1, 2, 3, 4, 5, 0, 7}, 3, 10, false},
      {"empty history", {}, 0, 10, false},
  };
  const Position pos = start_position();
  for (const Case& c : cases) {
    Position p = pos;
    p.halfmove_clock = c.halfmove;
    EXPECT_EQ(is_repetition(keys_of(c.history, p), c.root, p), c.draw) << c.name;
  }
}

TEST(Repetition, CountWithinTheHalfMoveClock) {
  struct Case {
    const char* name;
    std::vector<int> history;
    uint32_t halfmove;
    int count;
  };
  const Case cases[] = {
      {"none", {1, 2, 3, 4, 5, 6, 7}, 10, 0},
      {"once", {1, 2, 3, 0, 5, 6, 7}, 10, 1},
      {"twice", {0, 2, 3, 4, 0, 6, 7, 8}, 10, 2},
      {"three times", {0, 1, 0, 3, 0, 5, 6, 7}, 10, 3},
      {"odd distance", {1, 2, 3, 4, 0, 6, 7}, 10, 0},
      {"too close", {1, 2, 3, 4, 5, 0, 7}, 10, 0},
      {"older one beyond the clock", {0, 2, 3, 4, 0, 6, 7, 8}, 7, 1},
      {"clock exactly reaches it", {0, 2, 3, 4, 0, 6, 7, 8}, 8, 2},
      {"history shorter than the clock", {0, 2, 0, 4, 5, 6}, 90, 2},
      {"empty history", {}, 10, 0},
  };
  const Position pos = start_position();
  for (const Case& c : cases) {
    Position p = pos;
    p.halfmove_clock = c.halfmove;
    EXPECT_EQ(repetition_count(keys_of(c.history, p), p), c.count) << c.name;
  }
}

// The knights go out and come back: each round repeats the start position;
// a pawn move resets the clock and with it every earlier occurrence.
TEST(Repetition, KnightsOutAndBackInAGame) {
  Position pos = start_position();
  std::vector<uint64_t> keys;
  auto play = [&](std::initializer_list<const char*> moves) {
    for (const char* text : moves) {
      const Move m = find_legal_move(pos, text);
      ASSERT_NE(m, NO_MOVE) << text;
      keys.push_back(pos.key);
      pos = make_move(pos, m);
    }
  };
  const std::initializer_list<const char*> round = {"g1f3", "g8f6", "f3g1", "f6g8"};
  play(round);
  EXPECT_EQ(repetition_count(keys, pos), 1);
  // Searched from the start position, the root came back: no draw yet.
  EXPECT_FALSE(is_repetition(keys, 0, pos));
  play(round);
  EXPECT_EQ(repetition_count(keys, pos), 2);  // threefold
  // Searched from the start position, a position of the search came back.
  EXPECT_TRUE(is_repetition(keys, 0, pos));
  // Searched from after the first round: the root came back, and it stood once before.
  EXPECT_TRUE(is_repetition(keys, 4, pos));
  play({"e2e4", "e7e5"});
  play(round);
  EXPECT_EQ(repetition_count(keys, pos), 1);  // only since e7e5
}

}  // namespace
}  // namespace tevo
