#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "moves/gives_check.hpp"
#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "support/board.hpp"

namespace tevo {
namespace {

using testing::fen;

// Compares the test, plain and with the node's check squares, with making
// each plain move (quiet or capture) of the list; returns how many gave check.
uint64_t compare_plain_moves(const Position& pos, const MoveList& list) {
  uint64_t checks = 0;
  const CheckSquares squares = check_squares(pos);
  for (const Move m : list) {
    if (!is_plain_move(m)) continue;
    const Position child = make_move(pos, m);
    EXPECT_EQ(plain_move_gives_check(pos, m), in_check(child)) << to_fen(pos) << " " << move_text(m);
    EXPECT_EQ(plain_move_gives_check(pos, m, squares), in_check(child)) << to_fen(pos) << " " << move_text(m);
    checks += in_check(child);
  }
  return checks;
}

// Positions rich in direct and discovered checks, their legal successors too;
// every generated plain move, also those that leave the mover in check.
TEST(PlainMoveGivesCheck, AgreesWithMakingTheMove) {
  const char* fens[] = {
      START_FEN,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "4k3/8/8/8/1b6/8/3P4/4K2R w K - 0 1",
      "3k4/8/8/8/8/3N4/8/3RK3 w - - 0 1",
  };
  uint64_t checks = 0;
  for (const char* f : fens) {
    const Position root = fen(f);
    std::vector<Position> positions = {root};
    for (const Move m : legal_moves(root)) positions.push_back(make_move(root, m));
    for (const Position& pos : positions) {
      MoveList list;
      generate_moves(pos, list);
      checks += compare_plain_moves(pos, list);
    }
  }
  EXPECT_GT(checks, 50u);
}

// Every legal plain move in the positions of random games, from the start and
// from a busy middlegame. (Among pseudo-legal moves, a king stepping next to
// the other king would count as a check.)
TEST(PlainMoveGivesCheck, AgreesWithMakingTheMoveInRandomGames) {
  std::mt19937_64 rng(2718);
  uint64_t positions = 0, checks = 0;
  for (const char* start : {START_FEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"}) {
    for (int game = 0; game < 60; game++) {
      Position pos = fen(start);
      for (int ply = 0; ply < 160; ply++) {
        const MoveList moves = legal_moves(pos);
        checks += compare_plain_moves(pos, moves);
        positions++;
        if (moves.count == 0 || ::testing::Test::HasFailure()) break;
        pos = make_move(pos, moves[rng() % moves.count]);
      }
    }
  }
  EXPECT_GT(positions, 10000u);
  EXPECT_GT(checks, 5000u);
}

// The check squares and blockers of one position, by hand. White to move,
// black king e8: the rook e1 stands behind the knight e4, the bishop b5
// behind black's pawn d7 (any sole piece between counts as a blocker), the
// queen a4 behind both the bishop and the pawn.
TEST(CheckSquares, DirectSquaresAndBlockers) {
  const CheckSquares c = check_squares(fen("4k3/3p4/8/1B6/Q3N3/8/8/4RK2 w - - 0 1"));
  EXPECT_EQ(c.by_kind[PAWN], bit(51) | bit(53));  // a pawn on d7 or f7
  EXPECT_EQ(c.by_kind[KNIGHT], knight_attacks(60));
  EXPECT_TRUE(c.by_kind[ROOK] & bit(36));   // e5 sees e8
  EXPECT_FALSE(c.by_kind[ROOK] & bit(20));  // e3 is behind the knight
  EXPECT_EQ(c.by_kind[QUEEN], c.by_kind[ROOK] | c.by_kind[BISHOP]);
  EXPECT_EQ(c.by_kind[KING], 0u);
  EXPECT_EQ(c.blockers, bit(28) | bit(51));  // the knight e4 and the pawn d7
}

}  // namespace
}  // namespace tevo
