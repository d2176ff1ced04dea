// The compiled vector path against the plain loops, on random data over the
// full ranges (16-bit sums that wrap, hidden values far outside 0..255).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "net/simd.hpp"

namespace tevo {
namespace {

using Row = std::array<int16_t, HIDDEN_SIZE>;

// Feeds the same random rows to the vector functions and to their scalar counterparts and requires
// equal results. Rows supplies the data from one generator with a fixed seed, so the order of the
// draws decides the values and a failure can be repeated. The row updates are checked in steps:
// 16-bit rows against the plain loop, 8-bit rows against their widened copies, and the
// two-perspective pass against two single updates. The output sum is held against a separate
// 64-bit definition, on random rows and at its largest values.
struct Rows {
  explicit Rows(uint64_t seed) : rng(seed) {}
  std::mt19937_64 rng;

  Row any() {
    Row r;
    // Keeps the low 16 bits of each draw, so the whole int16 range occurs and sums of a few rows
    // wrap.
    for (int16_t& v : r) v = static_cast<int16_t>(rng());
    return r;
  }
  // Mostly around 0..255 so that every clamp case occurs.
  Row hidden() {
    Row r;
    for (int16_t& v : r) {
      uint64_t pick = rng() % 8;
      // One draw in eight is any 16-bit value, one is 255 and one is 0; the other five give
      // -20..279, which crosses both clamp limits.
      v = pick == 0 ? static_cast<int16_t>(rng()) : pick == 1 ? 255 : pick == 2 ? 0 : static_cast<int16_t>(rng() % 300) - 20;
    }
    return r;
  }
  std::array<int16_t, 2 * HIDDEN_SIZE> weights() {
    std::array<int16_t, 2 * HIDDEN_SIZE> w;
    // rng() % 255 is 0..254, so the weights cover -127..127, the range that the parser accepts.
    for (int16_t& v : w) v = static_cast<int16_t>(static_cast<int>(rng() % 255) - 127);
    return w;
  }
};

TEST(VectorPath, SumRowsMatchesScalar) {
  Rows gen(1);
  std::vector<Row> rows(40);
  for (Row& r : rows) r = gen.any();
  std::vector<const int16_t*> pointers;
  // The pointers lead into the storage of rows, which must not grow from here on.
  for (const Row& r : rows) pointers.push_back(r.data());
  Row bias = gen.any();
  for (int count : {0, 1, 2, 17, 32, 40}) {
    // Both start uninitialised, so each function has to write the whole row, also for a count of
    // 0, where only the bias goes in.
    Row vec, ref;
    sum_rows(vec.data(), bias.data(), pointers.data(), count);
    sum_rows_scalar(ref.data(), bias.data(), pointers.data(), count);
    EXPECT_EQ(vec, ref) << simd_path_name() << ", " << count << " rows";
  }
}

TEST(VectorPath, RowChangesMatchScalar) {
  Rows gen(2);
  Row source = gen.any(), a1 = gen.any(), a2 = gen.any(), s1 = gen.any(), s2 = gen.any();
  for (int adds = 0; adds <= 2; ++adds)
    for (int subs = 0; subs <= 2; ++subs) {
      RowChanges c;
      // All four pointers are set for each shape, so a path that reads more rows than adds and
      // subs allow gives a different sum.
      c.add[0] = a1.data(), c.add[1] = a2.data(), c.sub[0] = s1.data(), c.sub[1] = s2.data();
      c.adds = adds, c.subs = subs;
      Row vec, ref;
      apply_row_changes(vec.data(), source.data(), c);
      apply_row_changes_scalar(ref.data(), source.data(), c);
      EXPECT_EQ(vec, ref) << simd_path_name() << ", " << adds << " adds, " << subs << " subs";
    }
  // In place (destination == source) gives the same.
  RowChanges c;
  c.add[0] = a1.data(), c.sub[0] = s1.data(), c.adds = 1, c.subs = 1;
  // in_place is a copy, so source still holds the old values when the reference is computed from
  // it.
  Row ref, in_place = source;
  apply_row_changes_scalar(ref.data(), source.data(), c);
  apply_row_changes(in_place.data(), in_place.data(), c);
  EXPECT_EQ(in_place, ref);
}

// 8-bit rows give what their 16-bit copies give, in the vector path and the
// plain loops alike, at the ends of the 8-bit range too.
TEST(VectorPath, NarrowRowChangesMatchTheWideRows) {
  Rows gen(4);
  using NarrowRow = std::array<int8_t, HIDDEN_SIZE>;
  NarrowRow narrow[4];
  Row wide[4];
  for (int r = 0; r < 4; ++r)
    for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) {
      const uint64_t pick = gen.rng() % 4;
      // Half of the values are forced to the two ends. Subtracting -128 adds 128, which does not
      // fit in 8 bits, so a path that negates before widening would fail here.
      narrow[r][i] = pick == 0 ? int8_t{-128} : pick == 1 ? int8_t{127} : static_cast<int8_t>(gen.rng());
      // The assignment extends the sign, so both rows hold equal numbers.
      wide[r][i] = narrow[r][i];
    }
  const Row source = gen.any();
  for (int adds = 0; adds <= 2; ++adds)
    for (int subs = 0; subs <= 2; ++subs) {
      NarrowRowChanges n;
      RowChanges w;
      n.add[0] = narrow[0].data(), n.add[1] = narrow[1].data(), n.sub[0] = narrow[2].data(), n.sub[1] = narrow[3].data();
      w.add[0] = wide[0].data(), w.add[1] = wide[1].data(), w.sub[0] = wide[2].data(), w.sub[1] = wide[3].data();
      n.adds = w.adds = adds, n.subs = w.subs = subs;
      Row vec, plain, ref;
      apply_row_changes(vec.data(), source.data(), n);
      apply_row_changes_scalar(plain.data(), source.data(), n);
      apply_row_changes_scalar(ref.data(), source.data(), w);
      EXPECT_EQ(vec, ref) << simd_path_name() << ", " << adds << " adds, " << subs << " subs";
      EXPECT_EQ(plain, ref) << adds << " adds, " << subs << " subs";
    }
}

// Both perspectives in one pass give what each perspective's own update
// gives, for every shape, from 16-bit and 8-bit rows alike, also in place.
TEST(VectorPath, MoveRowsMatchEachPerspectiveAlone) {
  Rows gen(5);
  using NarrowRow = std::array<int8_t, HIDDEN_SIZE>;
  Row wide[8];
  NarrowRow narrow[8];
  for (int r = 0; r < 8; ++r) {
    wide[r] = gen.any();
    for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) narrow[r][i] = static_cast<int8_t>(gen.rng());
  }
  std::array<int16_t, 2 * HIDDEN_SIZE> source;
  for (int16_t& v : source) v = static_cast<int16_t>(gen.rng());
  auto check = [&](auto& rows, auto row, int adds, int subs) {
    for (int p = 0; p < 2; ++p) {
      auto& side = rows.side[p];
      // Perspective 0 takes rows 0 to 3 and perspective 1 rows 4 to 7, so rows given to the wrong
      // side change the result.
      side.add[0] = row(4 * p), side.add[1] = row(4 * p + 1), side.sub[0] = row(4 * p + 2), side.sub[1] = row(4 * p + 3);
      side.adds = adds, side.subs = subs;
    }
    std::array<int16_t, 2 * HIDDEN_SIZE> both, plain, alone, in_place = source;
    apply_move_rows(both.data(), source.data(), rows);
    apply_move_rows_scalar(plain.data(), source.data(), rows);
    apply_row_changes_scalar(alone.data(), source.data(), rows.side[0]);
    // The second perspective lies HIDDEN_SIZE values after the first, in the source and in the
    // result.
    apply_row_changes_scalar(alone.data() + HIDDEN_SIZE, source.data() + HIDDEN_SIZE, rows.side[1]);
    apply_move_rows(in_place.data(), in_place.data(), rows);
    EXPECT_EQ(both, alone) << simd_path_name() << ", " << adds << " adds, " << subs << " subs";
    EXPECT_EQ(plain, alone) << adds << " adds, " << subs << " subs";
    EXPECT_EQ(in_place, alone) << "in place, " << adds << " adds, " << subs << " subs";
  };
  for (int adds = 0; adds <= 2; ++adds)
    for (int subs = 0; subs <= 2; ++subs) {
      MoveRows w;
      NarrowMoveRows n;
      check(w, [&](int r) { return wide[r].data(); }, adds, subs);
      check(n, [&](int r) { return narrow[r].data(); }, adds, subs);
    }
}

// The output sum by its definition, in 64 bits throughout.
int64_t plain_output_sum(const Row& us, const Row& them, const int16_t* w) {
  int64_t s = 0;
  for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) {
    // Clamping comes before squaring: 300 counts as 255, so with weight -127 it adds 65025 * -127
    // = -8258175, and a negative value adds nothing.
    int64_t u = std::clamp<int64_t>(us[i], 0, 255), v = std::clamp<int64_t>(them[i], 0, 255);
    s += u * u * w[i] + v * v * w[HIDDEN_SIZE + i];
  }
  return s;
}

TEST(VectorPath, OutputSumMatchesScalar) {
  Rows gen(3);
  for (int trial = 0; trial < 200; ++trial) {
    Row us = gen.hidden(), them = gen.hidden();
    auto w = gen.weights();
    int64_t expected = plain_output_sum(us, them, w.data());
    // The plain loop is checked against the definition first, so a failure shows which of the two
    // functions is off.
    ASSERT_EQ(output_sum_scalar(us.data(), them.data(), w.data()), expected) << "trial " << trial;
    ASSERT_EQ(output_sum(us.data(), them.data(), w.data()), expected) << simd_path_name() << ", trial " << trial;
  }
}

TEST(VectorPath, OutputSumAtItsExtremes) {
  Row full, empty;
  full.fill(255);
  // -1 must clamp to 0; squared without the clamp it would count as 1.
  empty.fill(-1);
  std::array<int16_t, 2 * HIDDEN_SIZE> w;
  // The value is 2114092800, just within a signed 32-bit integer. Two groups already exceed it, so
  // the groups have to be added up in 64 bits.
  const int64_t group = 256LL * 255 * 255 * 127;  // the largest sum of one group of 256
  for (int16_t sign : {127, -127}) {
    w.fill(sign);
    EXPECT_EQ(output_sum_scalar(full.data(), full.data(), w.data()), 4 * group * (sign / 127));
    EXPECT_EQ(output_sum(full.data(), full.data(), w.data()), 4 * group * (sign / 127));
    // Only the first half of the weights meets nonzero values: 512 elements, which is two groups.
    EXPECT_EQ(output_sum(full.data(), empty.data(), w.data()), 2 * group * (sign / 127));
    EXPECT_EQ(output_sum(empty.data(), empty.data(), w.data()), 0);
  }
}

}  // namespace
}  // namespace tevo
