// Pinned pieces, squares between two squares, and the cheap legality test
// agreeing with making the move.
#include <gtest/gtest.h>

#include <random>

#include "moves/movegen.hpp"
#include "moves/pins.hpp"
#include "position/fen.hpp"
#include "support/board.hpp"

namespace tevo {
namespace {

using testing::fen;

TEST(SquaresBetween, LinesDiagonalsAndNothing) {
  struct Case {
    Square a, b;
    Bitboard expected;
  };
  const Case cases[] = {
      {0, 7, 0x7Eull},                      // a1-h1: b1..g1
      {0, 56, 0x0001010101010100ull},       // a1-a8: a2..a7
      {0, 63, 0x0040201008040200ull},       // a1-h8: b2..g7
      {7, 56, 0x0002040810204000ull},       // h1-a8: g2..b7
      {27, 28, 0},                          // neighbours
      {0, 17, 0},                           // a knight's jump
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(squares_between(c.a, c.b), c.expected) << int(c.a) << " " << int(c.b);
    EXPECT_EQ(squares_between(c.b, c.a), c.expected) << int(c.b) << " " << int(c.a);
  }
}

TEST(PinnedPieces, ByHand) {
  struct Case {
    const char* fen;
    Colour side;
    Bitboard expected;
  };
  const Case cases[] = {
      // Knight e2 pinned by the rook e8, bishop d2 by the bishop a5; the pawns
      // f2 and g3 both stand between the queen h4 and the king, so neither is.
      {"4r1k1/8/8/b7/7q/6P1/3BNP2/4K3 w - - 0 1", WHITE, bit(12) | bit(11)},
      // Two pieces between: nothing pinned.
      {"4r1k1/8/8/8/8/4N3/4N3/4K3 w - - 0 1", WHITE, 0},
      // An enemy piece between does not pin ours; black's own bishop d7 is pinned.
      {"4k3/3b4/8/1B6/8/8/8/4K3 b - - 0 1", BLACK, bit(51)},
      {"4k3/3b4/8/1B6/8/8/8/4K3 b - - 0 1", WHITE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pinned_pieces(fen(c.fen), c.side), c.expected) << c.fen;
}

// Every pseudo-legal move in the positions of random games: the cheap test
// and opponent_in_check after making the move agree.
TEST(LeavesKingAttacked, AgreesWithMakingTheMove) {
  std::mt19937_64 rng(31);
  uint64_t illegal = 0, moves_seen = 0;
  for (const char* start : {START_FEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"}) {
    for (int game = 0; game < 40; game++) {
      Position pos = fen(start);
      for (int ply = 0; ply < 160; ply++) {
        const bool checked = in_check(pos);
        const Bitboard pinned = pinned_pieces(pos, pos.side_to_move);
        MoveList list;
        generate_moves(pos, list);
        for (const Move m : list) {
          const Position child = make_move(pos, m);
          ASSERT_EQ(leaves_king_attacked(pos, m, child, checked, pinned), opponent_in_check(child))
              << to_fen(pos) << " " << move_text(m);
          illegal += opponent_in_check(child);
          moves_seen++;
        }
        const MoveList legal = legal_moves(pos);
        if (legal.count == 0) break;
        pos = make_move(pos, legal[rng() % legal.count]);
      }
    }
  }
  EXPECT_GT(moves_seen, 100000u);
  EXPECT_GT(illegal, 1000u);
}

}  // namespace
}  // namespace tevo
