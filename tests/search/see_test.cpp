/*
 * Scores single captures and quiet moves with the exchange evaluator and compares the results with
 * hand-worked values and a general bound. A FEN text becomes a position, the move generator
 * supplies the move with its flag, and see() scores the pair. The expected numbers are sums of
 * piece values, so they hold only while the values pinned in the table test stay as they are. One
 * position is built piece by piece instead, to reach an exchange longer than the evaluator
 * follows.
 */
#include "search/see.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "position/fen.hpp"

namespace tevo {
namespace {

struct SeeCase {
  const char* what;
  const char* fen;
  const char* move;  // UCI text of a pseudo-legal move of the position
  // Seen from the side that moves, so a good capture is positive for Black too: the black queen
  // that wins a queen expects +950.
  int32_t expected;
};

// The generated move with this text, so that it carries its real flag.
Move generated(const Position& pos, const std::string& text) {
  // The UCI text carries no flag: e5d6 alone does not tell en passant from an ordinary capture. A
  // text that matches no generated move ends in NO_MOVE, which the caller has to check.
  MoveList list;
  generate_moves(pos, list);
  for (Move m : list)
    if (move_text(m) == text) return m;
  return NO_MOVE;
}

TEST(See, ExchangesOnOneSquare) {
  // Either side may stop when going on would cost more. Bishop for knight: +320 for the knight,
  // -330 for the bishop, +100 for the pawn that retook, which gives 90. In the cheapest attacker
  // case the pawn retakes, 100 - 320 = -220, and White stops there, since rook takes pawn would
  // lose the rook to the queen.
  const std::vector<SeeCase> cases = {
      {"pawn takes undefended knight", "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 320},
      {"queen takes pawn defended by pawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -850},
      {"queen joins through the square the rook left", "3r2k1/3r4/8/8/8/8/3R4/3QK3 w - - 0 1", "d2d7", 500},
      {"without the queen the rook is lost", "3r2k1/3r4/8/8/8/8/3R4/4K3 w - - 0 1", "d2d7", 0},
      {"quiet knight move onto a pawn-attacked square", "4k3/8/8/8/4p3/8/8/4K1N1 w - - 0 1", "g1f3", -320},
      {"quiet pawn move, attacked and defended by pawns", "4k3/8/8/3p4/8/4PP2/8/4K3 w - - 0 1", "e3e4", 0},
      {"rook takes pawn defended by knight", "4k3/8/2n5/8/3p4/8/8/3RK3 w - - 0 1", "d1d4", -400},
      {"bishop for knight, then pawns trade", "4k3/8/4p3/3n4/2P5/5B2/8/4K3 w - - 0 1", "f3d5", 90},
      {"cheapest attacker recaptures first", "3qk3/8/2p5/3p4/5N2/8/8/3RK3 w - - 0 1", "f4d5", -220},
      {"quiet pawn move onto a rook-attacked square", "4k3/8/2p5/3p4/8/8/3R4/3QK3 b - - 0 1", "d5d4", -100},
      {"king takes a defended pawn", "4k3/8/8/8/1b6/8/3p4/4K3 w - - 0 1", "e1d2", -19900},
      {"king takes an undefended pawn", "4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1d2", 100},
      {"black queen takes a queen the king cannot retake", "4k3/8/8/3q4/8/5b2/8/3QK3 b - - 0 1", "d5d1", 950},
      {"queen joins behind the bishop", "4k3/8/4p3/3n4/8/1B6/Q7/4K3 w - - 0 1", "b3d5", 90},
      {"without the queen the bishop is lost for the knight", "4k3/8/4p3/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", -10},
      {"en passant is always even", "4k3/8/4p3/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
      {"en passant onto a defended square is even too", "4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
      {"promotion counts only the captured piece", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", 500},
      {"a recapture that loses either way ends the exchange", "3rk3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", 500},
      {"quiet promotion push", "7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", 0},
  };
  for (const SeeCase& c : cases) {
    const FenResult fen = parse_fen(c.fen);
    // An assertion, not an expectation, because the next line dereferences the position.
    ASSERT_TRUE(fen.position) << c.fen << ": " << fen.error;
    const Move m = generated(*fen.position, c.move);
    ASSERT_NE(m, NO_MOVE) << c.what;
    EXPECT_EQ(see(*fen.position, m), c.expected) << c.what;
  }
}

TEST(See, ValuesByPieceKind) {
  EXPECT_EQ(SEE_VALUES[PAWN], 100);
  EXPECT_EQ(SEE_VALUES[KNIGHT], 320);
  EXPECT_EQ(SEE_VALUES[BISHOP], 330);
  EXPECT_EQ(SEE_VALUES[ROOK], 500);
  EXPECT_EQ(SEE_VALUES[QUEEN], 950);
  EXPECT_EQ(SEE_VALUES[KING], 20000);
}

// 35 attackers on d4, knights around it and queens on every line through
// it, white 17 and black 18: the exchange is cut after 31 steps, inside the
// gain list.
TEST(See, LongestExchangeIsCut) {
  // There are no kings on this board, so it is set up directly instead of being read from FEN.
  Position pos = empty_position();
  // The squares are two-character names run together without separators, hence the step of 2.
  auto put = [&pos](Colour c, PieceKind k, const char* squares) {
    for (const char* s = squares; *s; s += 2) put_piece(pos, make_piece(c, k), make_square(s[0] - 'a', s[1] - '1'));
  };
  put(BLACK, KNIGHT, "d4");
  put(WHITE, KNIGHT, "b3c2e2f3");
  put(BLACK, KNIGHT, "b5c6e6f5");
  put(WHITE, QUEEN, "d3d2d1c4b4a4c3b2a1e4f4g4h4");
  put(BLACK, QUEEN, "d5d6d7d8e5f6g7h8e3f2g1c5b6a7");
  EXPECT_EQ(popcount(pos.occupied()), 36);
  const Move m = make_move(make_square(1, 2), make_square(3, 3), CAPTURE);
  // The four knights of each side trade evenly, 320 for 320. White then stops, because a queen
  // taking the last knight would win 320 and lose 950.
  EXPECT_EQ(see(pos, m), 0);
}

// Every move of a crowded middlegame: the result never exceeds what the move
// captures (the opponent may always stop), and quiet moves never gain.
TEST(See, NeverBetterThanTheFirstCapture) {
  const char* fens[] = {
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/2N1PN2/PPQ2PPP/2RB1RK1 b - - 0 14",
  };
  for (const char* text : fens) {
    const Position pos = *parse_fen(text).position;
    MoveList list;
    generate_moves(pos, list);
    for (Move m : list) {
      // Read before the move is made, while the victim still stands on the target square. En
      // passant is left out because its target square is empty, and its bound is 0.
      const int32_t first = is_capture(m) && flags_of(m) != EN_PASSANT
                                ? SEE_VALUES[kind_of(pos.board[to_sq(m)])]
                                : 0;
      EXPECT_LE(see(pos, m), first) << text << " " << move_text(m);
    }
  }
}

}  // namespace
}  // namespace tevo
