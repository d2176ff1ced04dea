// The network's inner loops: a plain reference version that is always built,
// and the vector version chosen at compile time (AVX-512, AVX2, or the plain
// loops again). Both give identical integers: 16-bit sums wrap, the output
// sum is exact.
#pragma once

#include <cstdint>

#include "net/network.hpp"

namespace tevo {

// Rows to add and to subtract in one incremental update (at most two each),
// of 16-bit weights or of their 8-bit copy.
template <typename Weight>
struct RowChangesOf {
  const Weight* add[2] = {nullptr, nullptr};
  const Weight* sub[2] = {nullptr, nullptr};
  int adds = 0;
  int subs = 0;
};
using RowChanges = RowChangesOf<int16_t>;
using NarrowRowChanges = RowChangesOf<int8_t>;

// One move's row changes in both perspectives, white's first. A move adds and
// subtracts the same number of rows on each side, so one pass serves both.
template <typename Weight>
struct MoveRowsOf {
  RowChangesOf<Weight> side[2];
};
using MoveRows = MoveRowsOf<int16_t>;
using NarrowMoveRows = MoveRowsOf<int8_t>;

// Name of the compiled vector path: "avx512", "avx2" or "scalar".
const char* simd_path_name();

// destination = bias + rows[0] + ... + rows[count - 1], 512 lanes, wrapping.
void sum_rows(int16_t* destination, const int16_t* bias, const int16_t* const* rows, int count);
void sum_rows_scalar(int16_t* destination, const int16_t* bias, const int16_t* const* rows, int count);

// destination = source + the added rows - the subtracted rows, 512 lanes, wrapping.
void apply_row_changes(int16_t* destination, const int16_t* source, const RowChanges& changes);
void apply_row_changes_scalar(int16_t* destination, const int16_t* source, const RowChanges& changes);
void apply_row_changes(int16_t* destination, const int16_t* source, const NarrowRowChanges& changes);
void apply_row_changes_scalar(int16_t* destination, const int16_t* source, const NarrowRowChanges& changes);

// Both perspectives at once: destination and source hold white's 512 lanes,
// then black's; each perspective takes its own side's changes.
void apply_move_rows(int16_t* destination, const int16_t* source, const MoveRows& rows);
void apply_move_rows_scalar(int16_t* destination, const int16_t* source, const MoveRows& rows);
void apply_move_rows(int16_t* destination, const int16_t* source, const NarrowMoveRows& rows);
void apply_move_rows_scalar(int16_t* destination, const int16_t* source, const NarrowMoveRows& rows);

// S = sum of clamp(us[i], 0, 255)^2 x weights[i] + clamp(them[i], 0, 255)^2 x
// weights[512 + i], exactly; |weights| <= 127.
int64_t output_sum(const int16_t* us, const int16_t* them, const int16_t* weights);
int64_t output_sum_scalar(const int16_t* us, const int16_t* them, const int16_t* weights);

}  // namespace tevo
