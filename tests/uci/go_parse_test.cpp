// Reading the limits of a "go" line.
#include <gtest/gtest.h>

#include "position/fen.hpp"
#include "types/text.hpp"
#include "uci/search_control.hpp"

namespace tevo {
namespace {

// Start position after e2e4, for tests where Black's clock must be chosen.
const Position BLACK_TO_MOVE = *parse_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").position;

// The position matters to the result: parse_go takes the clock from its side to move and matches
// searchmoves against it.
SearchLimits go(const std::string& line, const Position& pos = start_position()) {
  return parse_go(split_words(line), pos);
}

std::vector<std::string> texts(const std::vector<Move>& moves) {
  std::vector<std::string> out;
  for (Move m : moves) out.push_back(move_text(m));
  return out;
}

TEST(ParseGo, NoWordsSetNoLimit) {
  const SearchLimits limits = go("go");
  EXPECT_FALSE(limits.nodes || limits.movetime || limits.time || limits.movestogo || limits.depth);
  EXPECT_EQ(limits.inc, 0u);
  EXPECT_FALSE(limits.infinite);
  EXPECT_TRUE(limits.searchmoves.empty());
}

TEST(ParseGo, ClockOfTheSideToMoveOnly) {
  const SearchLimits black = go("go wtime 900 btime 700 winc 0 binc 50", BLACK_TO_MOVE);
  EXPECT_EQ(black.time, 700u);
  EXPECT_EQ(black.inc, 50u);
  const SearchLimits white = go("go wtime 900 btime 700 winc 0 binc 50");
  EXPECT_EQ(white.time, 900u);
  EXPECT_EQ(white.inc, 0u);
  // With White to move, a line that gives only Black's clock leaves the time unset, not zero.
  EXPECT_FALSE(go("go btime 700").time);
}

// A limit word with a missing or unreadable number still sets its limit, to 0. The presence check
// therefore comes first, and it also guards the dereference below it.
TEST(ParseGo, NumbersReadAsSigned64WithZeroForAnythingElse) {
  struct Case {
    const char* line;
    uint64_t nodes;
  };
  const Case cases[] = {
      {"go nodes 1234", 1234},
      {"go nodes +12", 12},
      {"go nodes -5", 0},
      {"go nodes abc", 0},
      {"go nodes -", 0},
      {"go nodes", 0},
      {"go nodes 9223372036854775807", 9223372036854775807ull},
      {"go nodes 9223372036854775808", 0},  // overflow
      {"go nodes 12x", 0},
  };
  for (const Case& c : cases) {
    const SearchLimits limits = go(c.line);
    ASSERT_TRUE(limits.nodes) << c.line;
    EXPECT_EQ(*limits.nodes, c.nodes) << c.line;
  }
}

TEST(ParseGo, DepthForms) {
  EXPECT_EQ(go("go depth").depth, 0u);
  EXPECT_EQ(go("go depth -3").depth, 0u);
  // When a limit is repeated, the last one wins.
  EXPECT_EQ(go("go depth 7 depth 9").depth, 9u);
  // 4294967301 is 2^32 + 5, so the low 32 bits leave 5. The number is cut down, not clamped.
  EXPECT_EQ(go("go depth 4294967301").depth, 5u);  // kept in 32 bits
}

// Reading a value doesn't use up its word: the scan goes on with that same word, which may itself
// be a keyword.
TEST(ParseGo, ValueTokenIsAlsoLookedAtAsKeyword) {
  // "depth movetime 100": depth reads "movetime" (0), then movetime reads 100.
  const SearchLimits limits = go("go depth movetime 100");
  EXPECT_EQ(limits.depth, 0u);
  EXPECT_EQ(limits.movetime, 100u);
  // "infinite" takes no value; ponder and mate are not limits.
  const SearchLimits ponder = go("go ponder wtime 1000 btime 1000 mate 3 infinite");
  EXPECT_EQ(ponder.time, 1000u);
  EXPECT_TRUE(ponder.infinite);
  EXPECT_FALSE(ponder.depth || ponder.nodes || ponder.movetime);
}

TEST(ParseGo, SearchmovesUpToTheNextLimitWord) {
  // "zz" is no move and is dropped without ending the list; "depth" ends it and is then read as a
  // limit of its own.
  const SearchLimits limits = go("go movetime 500 searchmoves e2e4 zz d2d4 depth 3");
  EXPECT_EQ(limits.movetime, 500u);
  EXPECT_EQ(limits.depth, 3u);
  EXPECT_EQ(texts(limits.searchmoves), (std::vector<std::string>{"e2e4", "d2d4"}));
  EXPECT_TRUE(go("go searchmoves").searchmoves.empty());
  // Duplicates are kept in order. e7e5 is dropped because White is to move in the default
  // position.
  EXPECT_EQ(texts(go("go searchmoves g1f3 g1f3 e7e5").searchmoves), (std::vector<std::string>{"g1f3", "g1f3"}));
  // The words after the list are limits again.
  const SearchLimits more = go("go searchmoves a2a3 infinite");
  EXPECT_TRUE(more.infinite);
  EXPECT_EQ(texts(more.searchmoves), (std::vector<std::string>{"a2a3"}));
}

}  // namespace
}  // namespace tevo
