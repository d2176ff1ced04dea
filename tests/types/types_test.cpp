/*
 * Pins the integer encodings of squares, pieces and moves, and the text helpers, to literal
 * values. Moves are built with make_move and then taken apart by the accessor functions, so
 * encoder, decoders and the written-out numbers must all agree. The text tests cover word
 * splitting, UTF-8 validation and number parsing. A parser's result is an optional, which keeps a
 * parsed zero apart from text that can't be read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "types/move.hpp"
#include "types/text.hpp"
#include "types/types.hpp"

namespace tevo {
namespace {

// A square is rank * 8 + file, both counted from 0: e4 has file 4 and rank 3, giving 3 * 8 + 4 =
// 28.
TEST(Squares, NumberingAndText) {
  EXPECT_EQ(square_text(0), "a1");
  EXPECT_EQ(square_text(7), "h1");
  EXPECT_EQ(square_text(28), "e4");
  EXPECT_EQ(square_text(56), "a8");
  EXPECT_EQ(square_text(63), "h8");
  EXPECT_EQ(make_square(4, 3), 28u);
  EXPECT_EQ(file_of(63), 7u);
  EXPECT_EQ(rank_of(8), 1u);
}

// Black pieces follow the six white ones in the same order, so a black code is the kind plus 6: a
// queen is kind 4 and a black queen 10.
TEST(Pieces, CodesAndLetters) {
  EXPECT_EQ(make_piece(BLACK, QUEEN), 10u);
  EXPECT_EQ(kind_of(10), QUEEN);
  EXPECT_EQ(colour_of(5), WHITE);
  EXPECT_EQ(colour_of(6), BLACK);
  std::string letters;
  for (Piece p = 0; p < 12; p++) letters += piece_letter(p);
  EXPECT_EQ(letters, "PNBRQKpnbrqk");
}

TEST(Moves, EncodingAndText) {
  struct Case {
    Square from, to;
    uint32_t flags;
    Move value;
    const char* text;
  };
  // A move packs from into bits 0-5, to into bits 6-11 and the flags into bits 12-15. For e7e8q
  // that is 11 << 12 | 60 << 6 | 52 = 0xBF34.
  const Case cases[] = {
      {52, 60, PROMO_QUEEN, 0xBF34, "e7e8q"},
      {52, 59, PROMO_CAPTURE_KNIGHT, 0xCEF4, "e7d8n"},
      {4, 6, KING_CASTLE, 0x2184, "e1g1"},
      {60, 58, QUEEN_CASTLE, 0x3EBC, "e8c8"},
      {12, 28, DOUBLE_PUSH, 0x1700 | 12, "e2e4"},
  };
  for (const Case& c : cases) {
    Move m = make_move(c.from, c.to, c.flags);
    EXPECT_EQ(m, c.value) << c.text;
    EXPECT_EQ(move_text(m), c.text);
    EXPECT_EQ(from_sq(m), c.from);
    EXPECT_EQ(to_sq(m), c.to);
    EXPECT_EQ(flags_of(m), c.flags);
  }
}

TEST(Moves, DerivedTests) {
  // Flag values 6 and 7 are not exercised. A promotion without capture (8 to 11) is neither a
  // capture nor quiet.
  for (uint32_t f : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    Move m = make_move(12, 20, f);
    EXPECT_EQ(is_capture(m), f == 4 || f == 5 || f >= 12) << f;
    EXPECT_EQ(is_promotion(m), f >= 8) << f;
    EXPECT_EQ(is_quiet(m), f <= 3) << f;
    if (f >= 8) {
      // The low two bits choose the piece, counted from the knight: flag 14 gives 2 + 1 = 3, a
      // rook.
      EXPECT_EQ(promotion_kind(m), (f & 3) + 1);
    }
  }
  EXPECT_EQ(promotion_kind(make_move(52, 60, PROMO_KNIGHT)), KNIGHT);
  EXPECT_EQ(promotion_kind(make_move(52, 60, PROMO_QUEEN)), QUEEN);
}

TEST(Text, SplitsAtUnicodeWhiteSpace) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_words("  go  depth\t5 \r"), (V{"go", "depth", "5"}));
  EXPECT_EQ(split_words(""), V{});
  EXPECT_EQ(split_words(" \t "), V{});
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  EXPECT_EQ(split_words("a\xC2\xA0" "b"), (V{"a", "b"}));          // no-break space
  EXPECT_EQ(split_words("a\xE3\x80\x80" "b\x0B" "c"), (V{"a", "b", "c"}));  // ideographic space, VT
  EXPECT_EQ(split_words("a\xE2\x80\x8B" "b"), (V{"a\xE2\x80\x8B" "b"}));  // zero-width space is not white space
  EXPECT_EQ(split_words("\xC3\xA9t\xC3\xA9"), (V{"\xC3\xA9t\xC3\xA9"}));
}

TEST(Text, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("isready"));
  // One sequence each of two, three and four bytes.
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));              // truncated
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

TEST(Text, ParsesUnsignedNumbers) {
  EXPECT_EQ(parse_u32("0"), 0u);
  EXPECT_EQ(parse_u32("+17"), 17u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  // One above the 32-bit maximum must give nothing, not wrap round to 0.
  EXPECT_FALSE(parse_u32("4294967296"));
  EXPECT_FALSE(parse_u32("-1"));
  EXPECT_FALSE(parse_u32("+"));
  EXPECT_FALSE(parse_u32(""));
  EXPECT_FALSE(parse_u32("1x"));
  EXPECT_FALSE(parse_u32("++1"));
  EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615ull);
  EXPECT_FALSE(parse_u64("18446744073709551616"));
}

TEST(Text, ParsesSignedNumbers) {
  struct Case {
    const char* text;
    std::optional<int64_t> as_i32, as_i64;  // nothing when unreadable
  };
  // The limits are asymmetric: -9223372036854775808 is readable although its digits without the
  // sign don't fit in an int64_t.
  const Case cases[] = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {"+17", 17, 17},
      {"-17", -17, -17},
      {"007", 7, 7},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", std::nullopt, 2147483648},
      {"-2147483648", -2147483648ll, -2147483648ll},
      {"-2147483649", std::nullopt, -2147483649ll},
      {"9223372036854775807", std::nullopt, INT64_MAX},
      {"-9223372036854775808", std::nullopt, INT64_MIN},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<int32_t> i32 = parse_i32(c.text);
    // Widened by hand so that both columns can share one type, with an empty result staying empty.
    EXPECT_EQ(i32 ? std::optional<int64_t>(*i32) : std::nullopt, c.as_i32) << '"' << c.text << '"';
    EXPECT_EQ(parse_i64(c.text), c.as_i64) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tevo
