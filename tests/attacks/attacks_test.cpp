/*
 * Checks the attack tables from three sides: their layout and magic numbers, hand-worked squares
 * for each kind of piece, and random boards on which the table lookup must agree with a slow walk
 * along the rays.
 */
#include <gtest/gtest.h>

#include <random>

#include "attacks/attacks.hpp"

namespace tevo {
namespace {

Bitboard squares(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= bit(make_square(n[0] - 'a', n[1] - '1'));
  return b;
}

TEST(Attacks, TableLayout) {
  const AttackTables& t = attack_tables();
  // The rook tables take 102400 entries and the bishop tables follow with 5248, which makes
  // 107648.
  EXPECT_EQ(t.slider_attacks.size(), 107648u);
  EXPECT_EQ(t.rook_magics[0].offset, 0u);
  EXPECT_EQ(t.bishop_magics[0].offset, 102400u);
  // Edge squares that cannot block anything further are left out of a mask: a1 needs 6 squares on
  // the file and 6 on the rank, b1 needs 6 and 5, d4 needs 5 and 5.
  EXPECT_EQ(popcount(t.rook_magics[0].mask), 12);
  EXPECT_EQ(popcount(t.rook_magics[1].mask), 11);
  EXPECT_EQ(popcount(t.rook_magics[27].mask), 10);
  for (Square s = 0; s < 64; s++) {
    EXPECT_EQ(t.rook_magics[s].shift, 64u - popcount(t.rook_magics[s].mask));
    EXPECT_FALSE(t.rook_magics[s].mask & bit(s));
  }
}

TEST(Attacks, MagicsAreSparse) {
  // The top eight bits of mask * magic must have at least six bits set.
  const AttackTables& t = attack_tables();
  for (Square s = 0; s < 64; s++) {
    for (const MagicEntry* e : {&t.rook_magics[s], &t.bishop_magics[s]})
      EXPECT_GE(popcount((e->mask * e->magic) >> 56), 6) << square_text(s);
  }
}

TEST(Attacks, StepTables) {
  // Square 15 is h2: its attack must not wrap round to the a-file.
  EXPECT_EQ(pawn_attacks(WHITE, 15), squares({"g3"}));
  EXPECT_EQ(pawn_attacks(WHITE, 56), 0u);
  EXPECT_EQ(pawn_attacks(BLACK, 4), 0u);
  EXPECT_EQ(pawn_attacks(BLACK, 28), squares({"d3", "f3"}));
  EXPECT_EQ(knight_attacks(0), squares({"b3", "c2"}));
  EXPECT_EQ(popcount(knight_attacks(28)), 8);
  EXPECT_EQ(king_attacks(63), squares({"g8", "g7", "h7"}));
  EXPECT_EQ(popcount(king_attacks(28)), 8);
}

TEST(Attacks, SliderExamples) {
  EXPECT_EQ(popcount(rook_attacks(0, 0)), 14);
  EXPECT_EQ(rook_attacks(0, 0), (FILE_A | RANK_1) & ~bit(0));
  EXPECT_EQ(popcount(bishop_attacks(27, 0)), 13);
  // The first blocker on each ray is attacked too, and nothing behind it is.
  EXPECT_EQ(rook_attacks(0, squares({"a3", "c1"})), squares({"a2", "a3", "b1", "c1"}));
  EXPECT_EQ(queen_attacks(27, 0), rook_attacks(27, 0) | bishop_attacks(27, 0));
}

TEST(Attacks, MagicLookupMatchesRayWalk) {
  // Random occupancies, including bits outside the masks (edges, the square
  // itself), which must never change a result.
  std::mt19937_64 rng(12345);
  for (Square s = 0; s < 64; s++) {
    for (int i = 0; i < 300; i++) {
      // The AND of two random words fills about 16 squares; every third board is ORed with another
      // word and has about 40.
      Bitboard occupied = rng() & rng();
      if (i % 3 == 0) occupied |= rng();
      ASSERT_EQ(rook_attacks(s, occupied), slow_rook_attacks(s, occupied)) << square_text(s);
      ASSERT_EQ(bishop_attacks(s, occupied), slow_bishop_attacks(s, occupied)) << square_text(s);
    }
  }
}

}  // namespace
}  // namespace tevo
