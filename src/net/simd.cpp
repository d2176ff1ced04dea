// Inner loops of the network: plain loops and their AVX2 / AVX-512 forms.
#include "net/simd.hpp"

#if defined(__AVX512BW__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tevo {

namespace {

// Exact 16-bit wrap of a sum computed in int.
inline int16_t wrap16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

}  // namespace

void sum_rows_scalar(int16_t* destination, const int16_t* bias, const int16_t* const* rows, int count) {
  for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) destination[i] = bias[i];
  for (int r = 0; r < count; ++r)
    for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) destination[i] = wrap16(destination[i] + rows[r][i]);
}

namespace {

// One pass over the lanes with the row count fixed, so the loop stays simple
// enough for the compiler to vectorise on any target.
template <int Adds, int Subs, typename Weight>
void apply_plain(int16_t* destination, const int16_t* source, const RowChangesOf<Weight>& c) {
  for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) {
    int value = source[i];
    if constexpr (Adds > 0) value += c.add[0][i];
    if constexpr (Adds > 1) value += c.add[1][i];
    if constexpr (Subs > 0) value -= c.sub[0][i];
    if constexpr (Subs > 1) value -= c.sub[1][i];
    destination[i] = wrap16(value);
  }
}

template <typename Weight>
void apply_any_plain(int16_t* destination, const int16_t* source, const RowChangesOf<Weight>& changes) {
  switch (changes.adds * 3 + changes.subs) {
    case 0: return apply_plain<0, 0>(destination, source, changes);
    case 1: return apply_plain<0, 1>(destination, source, changes);
    case 2: return apply_plain<0, 2>(destination, source, changes);
    case 3: return apply_plain<1, 0>(destination, source, changes);
    case 4: return apply_plain<1, 1>(destination, source, changes);
    case 5: return apply_plain<1, 2>(destination, source, changes);
    case 6: return apply_plain<2, 0>(destination, source, changes);
    case 7: return apply_plain<2, 1>(destination, source, changes);
    default: return apply_plain<2, 2>(destination, source, changes);
  }
}

}  // namespace

void apply_row_changes_scalar(int16_t* destination, const int16_t* source, const RowChanges& changes) {
  apply_any_plain(destination, source, changes);
}

void apply_row_changes_scalar(int16_t* destination, const int16_t* source, const NarrowRowChanges& changes) {
  apply_any_plain(destination, source, changes);
}

void apply_move_rows_scalar(int16_t* destination, const int16_t* source, const MoveRows& rows) {
  apply_any_plain(destination, source, rows.side[0]);
  apply_any_plain(destination + HIDDEN_SIZE, source + HIDDEN_SIZE, rows.side[1]);
}

void apply_move_rows_scalar(int16_t* destination, const int16_t* source, const NarrowMoveRows& rows) {
  apply_any_plain(destination, source, rows.side[0]);
  apply_any_plain(destination + HIDDEN_SIZE, source + HIDDEN_SIZE, rows.side[1]);
}

int64_t output_sum_scalar(const int16_t* us, const int16_t* them, const int16_t* weights) {
  // Four groups of 256 products: a group's total is at most 256 x 255^2 x
  // 127 = 2,114,092,800 in magnitude, so it is exact in 32 bits.
  const int16_t* hidden[4] = {us, us + HIDDEN_SIZE / 2, them, them + HIDDEN_SIZE / 2};
  int64_t sum = 0;
  for (int g = 0; g < 4; ++g) {
    const int16_t* w = weights + g * (HIDDEN_SIZE / 2);
    int32_t group = 0;
    for (uint32_t i = 0; i < HIDDEN_SIZE / 2; ++i) {
      // |u x w| <= 255 x 127 fits 16 bits; written so, the compiler can
      // turn the loop into 16-bit multiplies and pairwise dot products.
      int16_t u = static_cast<int16_t>(clipped_hidden(hidden[g][i]));
      int16_t product = static_cast<int16_t>(u * w[i]);
      group += static_cast<int32_t>(product) * u;
    }
    sum += group;
  }
  return sum;
}

#if defined(__AVX512BW__) || defined(__AVX2__)

namespace {

// The eight 32-bit lanes of an AVX2 vector, added up.
inline int32_t sum256(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

#if defined(__AVX512BW__)
using Vec = __m512i;
constexpr uint32_t LANES = 32;
inline Vec load(const int16_t* p) { return _mm512_loadu_si512(reinterpret_cast<const void*>(p)); }
// 32 weights of an 8-bit row, widened to 16 bits.
inline Vec load(const int8_t* p) { return _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline void store(int16_t* p, Vec v) { _mm512_storeu_si512(reinterpret_cast<void*>(p), v); }
inline Vec add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
inline Vec clip(Vec v) {
  return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(QA));
}
inline Vec mul16(Vec a, Vec b) { return _mm512_mullo_epi16(a, b); }
inline Vec madd16(Vec a, Vec b) { return _mm512_madd_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
inline Vec zero() { return _mm512_setzero_si512(); }
// Every partial sum of a group is bounded by the group's bound, so 32 bits
// hold it in whatever order the lanes are added. The halves are taken with
// the zero-masked extract, every lane kept: g++ 12's plain extracts (and
// _mm512_reduce_add_epi32, built on them) pass an undefined vector and warn
// "used uninitialized" in every native build; this is the same instruction.
inline int32_t sum32(Vec v) {
  const __mmask8 all = 0xFF;
  return sum256(_mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(all, v, 0),
                                 _mm512_maskz_extracti64x4_epi64(all, v, 1)));
}
const char* const PATH_NAME = "avx512";
#else
using Vec = __m256i;
constexpr uint32_t LANES = 16;
inline Vec load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
// 16 weights of an 8-bit row, widened to 16 bits.
inline Vec load(const int8_t* p) { return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline void store(int16_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec clip(Vec v) {
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(QA));
}
inline Vec mul16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
inline Vec madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
inline Vec zero() { return _mm256_setzero_si256(); }
inline int32_t sum32(Vec v) { return sum256(v); }
const char* const PATH_NAME = "avx2";
#endif

constexpr uint32_t STEPS = HIDDEN_SIZE / LANES;
// Registers kept live while summing rows for a refresh.
constexpr uint32_t BLOCK = 8;

template <int Adds, int Subs, typename Weight>
void apply_fixed(int16_t* destination, const int16_t* source, const RowChangesOf<Weight>& c) {
  for (uint32_t i = 0; i < HIDDEN_SIZE; i += LANES) {
    Vec v = load(source + i);
    if constexpr (Adds > 0) v = add16(v, load(c.add[0] + i));
    if constexpr (Subs > 0) v = sub16(v, load(c.sub[0] + i));
    if constexpr (Subs > 1) v = sub16(v, load(c.sub[1] + i));
    if constexpr (Adds > 1) v = add16(v, load(c.add[1] + i));
    store(destination + i, v);
  }
}

// Both perspectives in one loop. The row pointers are read into locals
// first: the stores could alias the struct as far as the compiler knows, and
// it would read them again at every step.
template <int Adds, int Subs, typename Weight>
void apply_fixed_both(int16_t* destination, const int16_t* source, const MoveRowsOf<Weight>& rows) {
  const RowChangesOf<Weight>& w = rows.side[0];
  const RowChangesOf<Weight>& b = rows.side[1];
  const Weight *wa0 = w.add[0], *wa1 = w.add[1], *ws0 = w.sub[0], *ws1 = w.sub[1];
  const Weight *ba0 = b.add[0], *ba1 = b.add[1], *bs0 = b.sub[0], *bs1 = b.sub[1];
  for (uint32_t i = 0; i < HIDDEN_SIZE; i += LANES) {
    Vec vw = load(source + i);
    Vec vb = load(source + HIDDEN_SIZE + i);
    if constexpr (Adds > 0) vw = add16(vw, load(wa0 + i)), vb = add16(vb, load(ba0 + i));
    if constexpr (Subs > 0) vw = sub16(vw, load(ws0 + i)), vb = sub16(vb, load(bs0 + i));
    if constexpr (Subs > 1) vw = sub16(vw, load(ws1 + i)), vb = sub16(vb, load(bs1 + i));
    if constexpr (Adds > 1) vw = add16(vw, load(wa1 + i)), vb = add16(vb, load(ba1 + i));
    store(destination + i, vw);
    store(destination + HIDDEN_SIZE + i, vb);
  }
}

// Sum of clamp(x)^2 x w over 256 lanes; exact in 32 bits (|total| <= 256 x 255^2 x 127).
inline int32_t group_sum(const int16_t* hidden, const int16_t* weights) {
  Vec sum = zero();
  for (uint32_t i = 0; i < HIDDEN_SIZE / 2; i += LANES) {
    Vec u = clip(load(hidden + i));
    Vec product = mul16(u, load(weights + i));  // |u x w| <= 32385: exact in 16 bits
    sum = add32(sum, madd16(product, u));
  }
  return sum32(sum);
}

}  // namespace

const char* simd_path_name() { return PATH_NAME; }

void sum_rows(int16_t* destination, const int16_t* bias, const int16_t* const* rows, int count) {
  for (uint32_t base = 0; base < STEPS; base += BLOCK) {
    Vec regs[BLOCK];
    for (uint32_t k = 0; k < BLOCK; ++k) regs[k] = load(bias + (base + k) * LANES);
    for (int r = 0; r < count; ++r)
      for (uint32_t k = 0; k < BLOCK; ++k) regs[k] = add16(regs[k], load(rows[r] + (base + k) * LANES));
    for (uint32_t k = 0; k < BLOCK; ++k) store(destination + (base + k) * LANES, regs[k]);
  }
}

namespace {

// The shapes moves make (a move, a capture, castling; none for a copy) in
// vector form, the rest in the plain loops.
template <typename Weight>
void apply_vector(int16_t* destination, const int16_t* source, const RowChangesOf<Weight>& changes) {
  if (changes.adds == 1 && changes.subs == 1) return apply_fixed<1, 1>(destination, source, changes);
  if (changes.adds == 1 && changes.subs == 2) return apply_fixed<1, 2>(destination, source, changes);
  if (changes.adds == 2 && changes.subs == 2) return apply_fixed<2, 2>(destination, source, changes);
  if (changes.adds == 0 && changes.subs == 0) return apply_fixed<0, 0>(destination, source, changes);
  apply_row_changes_scalar(destination, source, changes);
}

// The same shapes for both perspectives.
template <typename Weight>
void apply_vector_both(int16_t* destination, const int16_t* source, const MoveRowsOf<Weight>& rows) {
  const RowChangesOf<Weight>& w = rows.side[0];
  if (w.adds == 1 && w.subs == 1) return apply_fixed_both<1, 1>(destination, source, rows);
  if (w.adds == 1 && w.subs == 2) return apply_fixed_both<1, 2>(destination, source, rows);
  if (w.adds == 2 && w.subs == 2) return apply_fixed_both<2, 2>(destination, source, rows);
  apply_move_rows_scalar(destination, source, rows);
}

}  // namespace

void apply_row_changes(int16_t* destination, const int16_t* source, const RowChanges& changes) {
  apply_vector(destination, source, changes);
}

void apply_row_changes(int16_t* destination, const int16_t* source, const NarrowRowChanges& changes) {
  apply_vector(destination, source, changes);
}

void apply_move_rows(int16_t* destination, const int16_t* source, const MoveRows& rows) {
  apply_vector_both(destination, source, rows);
}

void apply_move_rows(int16_t* destination, const int16_t* source, const NarrowMoveRows& rows) {
  apply_vector_both(destination, source, rows);
}

int64_t output_sum(const int16_t* us, const int16_t* them, const int16_t* weights) {
  constexpr uint32_t HALF = HIDDEN_SIZE / 2;
  int64_t total = group_sum(us, weights);
  total += group_sum(us + HALF, weights + HALF);
  total += group_sum(them, weights + HIDDEN_SIZE);
  total += group_sum(them + HALF, weights + HIDDEN_SIZE + HALF);
  return total;
}

#else

const char* simd_path_name() { return "scalar"; }

void sum_rows(int16_t* destination, const int16_t* bias, const int16_t* const* rows, int count) {
  sum_rows_scalar(destination, bias, rows, count);
}

void apply_row_changes(int16_t* destination, const int16_t* source, const RowChanges& changes) {
  apply_row_changes_scalar(destination, source, changes);
}

void apply_row_changes(int16_t* destination, const int16_t* source, const NarrowRowChanges& changes) {
  apply_row_changes_scalar(destination, source, changes);
}

void apply_move_rows(int16_t* destination, const int16_t* source, const MoveRows& rows) {
  apply_move_rows_scalar(destination, source, rows);
}

void apply_move_rows(int16_t* destination, const int16_t* source, const NarrowMoveRows& rows) {
  apply_move_rows_scalar(destination, source, rows);
}

int64_t output_sum(const int16_t* us, const int16_t* them, const int16_t* weights) {
  return output_sum_scalar(us, them, weights);
}

#endif

}  // namespace tevo
