/*
 * Checks generated moves against written-out expectations on small positions: their order and
 * flags, castling, promotion, en passant, pins, mate and stalemate. Two helpers turn a position
 * into a move list and a list into one string, so a single comparison covers content and order
 * together. One test instead walks random legal games from a fixed seed and holds the noisy
 * generator to the filtered output of the full one.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "support/board.hpp"

namespace tevo {
namespace {

using testing::fen;

// Joins the moves with single spaces in list order; an empty list gives an empty string.
std::string texts(const MoveList& list) {
  std::string out;
  for (Move m : list) {
    if (!out.empty()) out += ' ';
    out += move_text(m);
  }
  return out;
}

MoveList all_moves(const Position& pos) {
  MoveList list;
  generate_moves(pos, list);
  return list;
}

TEST(MoveGen, StartPositionOrder) {
  EXPECT_EQ(texts(all_moves(start_position())),
            "a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4 "
            "b1a3 b1c3 g1f3 g1h3");
  MoveList noisy;
  generate_noisy(start_position(), noisy);
  EXPECT_EQ(noisy.count, 0u);
}

TEST(MoveGen, PromotionOrder) {
  // The b7 pawn can push to the empty b8 or take the rook on a8. Pushes come first and each target
  // gives queen, rook, bishop, knight, so index 4 of the noisy list is the first capturing
  // promotion.
  Position pos = fen("r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(texts(all_moves(pos)), "b7b8q b7b8r b7b8b b7b8n b7a8q b7a8r b7a8b b7a8n e1d1 e1f1 e1d2 e1e2 e1f2");
  MoveList noisy;
  generate_noisy(pos, noisy);
  EXPECT_EQ(texts(noisy), "b7b8q b7b8r b7b8b b7b8n b7a8q b7a8r b7a8b b7a8n");
  EXPECT_EQ(flags_of(noisy[0]), PROMO_QUEEN);
  EXPECT_EQ(flags_of(noisy[4]), PROMO_CAPTURE_QUEEN);
}

TEST(MoveGen, CastlingRules) {
  struct Case {
    const char* fen;
    bool king_side, queen_side;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
      {"4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", false, false},        // in check
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},
      {"4k3/8/8/8/8/8/7b/R3K2R w KQ - 0 1", false, true},          // g1 attacked
      {"4k3/8/8/8/8/5b2/8/R3K2R w KQ - 0 1", true, false},         // d1 attacked
      {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},          // only b1 attacked: allowed
      {"4k3/8/8/8/8/8/8/R2QK2R w KQ - 0 1", true, false},          // d1 occupied
      {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", true, false},          // b1 occupied
      {"4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", false, false},        // b1, g1 blocked
      {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},           // no rights
  };
  for (const Case& c : cases) {
    Position pos = fen(c.fen);
    std::string all = texts(all_moves(pos));
    // The king stands on e1 in every case and can reach g1 or c1 from there only by castling, so a
    // text search is enough.
    EXPECT_EQ(all.find("e1g1") != std::string::npos, c.king_side) << c.fen;
    EXPECT_EQ(all.find("e1c1") != std::string::npos, c.queen_side) << c.fen;
  }
}

TEST(MoveGen, CastlingComesLastKingSideFirst) {
  MoveList list = all_moves(fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"));
  // Stops the test here on a shorter list, where count - 2 would be no valid index.
  ASSERT_GE(list.count, 2u);
  EXPECT_EQ(move_text(list[list.count - 2]), "e1g1");
  EXPECT_EQ(move_text(list[list.count - 1]), "e1c1");
  EXPECT_EQ(flags_of(list[list.count - 2]), KING_CASTLE);
  EXPECT_EQ(flags_of(list[list.count - 1]), QUEEN_CASTLE);
}

TEST(MoveGen, EnPassantFlag) {
  Position pos = fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  MoveList list = all_moves(pos);
  // Two moves of four characters and one space make the 9 characters compared.
  EXPECT_EQ(texts(list).substr(0, 9), "e5e6 e5d6");
  EXPECT_EQ(flags_of(list[1]), EN_PASSANT);
}

// The noisy generator gives exactly the captures and promotions of the full
// generator, in the same relative order, over positions from random games.
TEST(MoveGen, NoisyIsTheOrderedSubset) {
  std::mt19937_64 rng(77);
  for (int game = 0; game < 100; game++) {
    Position pos = start_position();
    for (int ply = 0; ply < 150; ply++) {
      MoveList all = all_moves(pos), noisy, expected;
      generate_noisy(pos, noisy);
      for (Move m : all)
        if (is_capture(m) || is_promotion(m)) expected.push(m);
      // Comparing the texts first also proves equal lengths, so the loop below can index both
      // lists. That loop compares whole moves, since text such as e5d6 does not show the flag.
      ASSERT_EQ(texts(noisy), texts(expected)) << to_fen(pos);
      for (uint64_t i = 0; i < noisy.count; i++) ASSERT_EQ(noisy[i], expected[i]);
      MoveList legal = legal_moves(pos);
      // Mate or stalemate ends the game; without the break the next line would take a remainder by
      // zero.
      if (legal.count == 0) break;
      pos = make_move(pos, legal[rng() % legal.count]);
    }
  }
}

TEST(MoveGen, LegalMovesAndText) {
  Position pos = fen("4k3/4P3/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(find_legal_move(pos, "e7e8q"), NO_MOVE);  // blocked by the king
  Position promo = fen("8/4P3/8/8/8/8/k7/4K3 w - - 0 1");
  EXPECT_NE(find_legal_move(promo, "e7e8q"), NO_MOVE);
  // The promotion letter must be lower case, and it may not be left out.
  EXPECT_EQ(find_legal_move(promo, "e7e8Q"), NO_MOVE);
  EXPECT_EQ(find_legal_move(promo, "e7e8"), NO_MOVE);
  // Pinned piece: the bishop on e2 cannot leave the e-file.
  Position pinned = fen("4r1k1/8/8/8/8/8/4B3/4K3 w - - 0 1");
  // Square 12 is e2: rank index 1 times 8 plus file index 4.
  for (Move m : legal_moves(pinned)) EXPECT_NE(from_sq(m), 12u) << move_text(m);
  // Checkmate and stalemate have no legal moves.
  EXPECT_EQ(legal_moves(fen("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1")).count, 0u);
  // Stalemate: the queen on f7 covers g7, g8 and h7 without attacking h8.
  EXPECT_EQ(legal_moves(fen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1")).count, 0u);
}

}  // namespace
}  // namespace tevo
