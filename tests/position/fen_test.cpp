/*
 * Feeds tables of FEN strings to parse_fen and checks what comes out. A string that is refused
 * must leave position empty and give the exact message listed. One that is accepted is written
 * back with to_fen, so the second column of that table shows what parsing filled in, reordered or
 * dropped. The start position is then checked against its text, its rights and its piece count.
 */
#include <gtest/gtest.h>

#include "position/fen.hpp"

namespace tevo {
namespace {

struct ErrorCase {
  const char* fen;
  const char* message;
};

TEST(Fen, Errors) {
  // Neighbouring cases pin which check answers. In a rank, 9 and 0 are unknown pieces, while 7 is
  // a known digit that leaves the rank one square short, a bad rank. 4k4 adds up to 4 + 1 + 4 = 9
  // squares, so it has too many.
  const ErrorCase cases[] = {
      {"8/8/8/8/8/8/8/8 w - -", "each side needs exactly one king"},
      {"4k3/8/8/8/8/8/8/4K3 W - - 0 1", "side to move must be w or b, not W"},
      {"4k3/8/8/8/8/8/8/4K3 w K- - 0 1", "unknown castling right -"},
      {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", "bad en passant square e9"},
      {"4k3/8/8/8/8/8/8/4K3 w - e 0 1", "bad en passant square e"},
      {"4k3/8/8/8/8/8/8/4K3 w - e33 0 1", "bad en passant square e33"},
      {"4k3/9/8/8/8/8/8/4K3 w - - 0 1", "unknown piece 9"},
      {"4k3/0/8/8/8/8/8/4K3 w - - 0 1", "unknown piece 0"},
      {"4k3/\xC3\xA9/8/8/8/8/8/4K3 w - - 0 1", "unknown piece \xC3\xA9"},
      {"4k3/8/8/8/8/8/8 w - - 0 1", "the board needs eight ranks of eight squares: 4k3/8/8/8/8/8/8"},
      {"4k3/8/8/8/8/8/8/4K2 w - - 0 1", "the board needs eight ranks of eight squares: 4k3/8/8/8/8/8/8/4K2"},
      {"4k3/7/8/8/8/8/8/4K3 w - - 0 1", "bad rank in 4k3/7/8/8/8/8/8/4K3"},
      {"4k3/8/8/8/8/8/8/4K3/8 w - - 0 1", "bad rank in 4k3/8/8/8/8/8/8/4K3/8"},
      {"4k4/8/8/8/8/8/8/4K3 w - - 0 1", "too many squares in a rank of 4k4/8/8/8/8/8/8/4K3"},
      {"4k3p/8/8/8/8/8/8/4K3 w - - 0 1", "too many squares in a rank of 4k3p/8/8/8/8/8/8/4K3"},
      {"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", "the side not to move is in check"},
      {"4k3/8/8/8/8/8/8/4KK2 w - - 0 1", "each side needs exactly one king"},
      {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "a pawn on the first or last rank"},
      {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", "a pawn on the first or last rank"},
      {"4k3/8/8/8/8/8/8/4K3 w -", "a FEN needs at least four fields: 4k3/8/8/8/8/8/8/4K3 w -"},
      {"", "a FEN needs at least four fields: "},
  };
  for (const ErrorCase& c : cases) {
    FenResult r = parse_fen(c.fen);
    EXPECT_FALSE(r.position) << c.fen;
    EXPECT_EQ(r.error, c.message) << c.fen;
  }
}

struct ReadCase {
  const char* fen;
  const char* written;  // what to_fen gives back
};

TEST(Fen, ReadsAndRepairs) {
  // Missing or unreadable counters become 0 and 1, and a move number of 0 is raised to 1. A
  // castling right stays only with king and rook at home, so Kq with a lone h1 rook becomes K. An
  // en-passant square stays only if a pawn can take there: d6 survives with pawns on d5 and e5,
  // but not when d6 is occupied.
  const ReadCase cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - x y", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - +12 +0", "4k3/8/8/8/8/8/8/4K3 w - - 12 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5 77", "4k3/8/8/8/8/8/8/4K3 w - - 5 77"},
      {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K2R w Kq - 0 1", "4k3/8/8/8/8/8/8/4K2R w K - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b qkQKK - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - e6 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/3p4/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/8/3p4/3pP3/8/8/8/4K3 w - - 0 1"},
      {"4k3/44/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K2r w - - 0 1", "4k3/8/8/8/8/8/8/4K2r w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", "4k3/8/8/8/8/8/8/4R1K1 b - - 0 1"},
      {"  4k3/8/8/8/8/8/8/4K3\tw  -   -  0 1 ", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
  };
  for (const ReadCase& c : cases) {
    FenResult r = parse_fen(c.fen);
    // This must be an ASSERT, because the next lines dereference position, which is empty after an
    // error.
    ASSERT_TRUE(r.position) << c.fen << ": " << r.error;
    EXPECT_EQ(to_fen(*r.position), c.written) << c.fen;
    // to_fen does not show the key, so a wrong one would pass the text comparison.
    EXPECT_EQ(r.position->key, compute_key(*r.position)) << c.fen;
  }
}

TEST(Fen, StartPosition) {
  Position pos = start_position();
  EXPECT_EQ(to_fen(pos), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  // All four castling rights are set, one bit each: 1 + 2 + 4 + 8.
  EXPECT_EQ(pos.castling, 15);
  EXPECT_EQ(popcount(pos.occupied()), 32);
}

}  // namespace
}  // namespace tevo
