// Highest score of a slice: the plain loop, and its AVX2 / AVX-512 forms.
#include "search/best_index.hpp"

#include <climits>

#if defined(__AVX512F__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tevo {

uint64_t best_index_scalar(const int32_t* scores, uint64_t from, uint64_t count) {
  uint64_t best = from;
  for (uint64_t j = from + 1; j < count; j++)
    if (scores[j] > scores[best]) best = j;
  return best;
}

#if defined(__AVX512F__)

// GCC 12 takes the deliberately undefined pass-through operand inside its
// AVX-512 max and extract intrinsics for an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Two passes of 16 lanes: the highest value, then the first lane holding it.
// The tail is read with a mask, so nothing past count is touched.
uint64_t best_index(const int32_t* scores, uint64_t from, uint64_t count) {
  if (from + 1 >= count) return from;
  const int32_t* base = scores + from;
  const uint64_t n = count - from;
  __m512i high = _mm512_set1_epi32(INT32_MIN);
  uint64_t k = 0;
  for (; k + 16 <= n; k += 16) high = _mm512_max_epi32(high, _mm512_loadu_si512(base + k));
  const __mmask16 tail = static_cast<__mmask16>((1u << (n - k)) - 1);
  if (tail) high = _mm512_max_epi32(high, _mm512_mask_loadu_epi32(_mm512_set1_epi32(INT32_MIN), tail, base + k));
  const __m512i target = _mm512_set1_epi32(_mm512_reduce_max_epi32(high));
  for (k = 0; k + 16 <= n; k += 16) {
    const __mmask16 hit = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(base + k), target);
    if (hit) return from + k + static_cast<uint64_t>(__builtin_ctz(hit));
  }
  const __mmask16 hit = _mm512_mask_cmpeq_epi32_mask(tail, _mm512_maskz_loadu_epi32(tail, base + k), target);
  return from + k + static_cast<uint64_t>(__builtin_ctz(hit));
}

#pragma GCC diagnostic pop

#elif defined(__AVX2__)

namespace {

// Lanes 0..lanes-1 of eight set, for a masked load of the tail.
inline __m256i first_lanes(uint64_t lanes) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(lanes)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

}  // namespace

// Two passes of 8 lanes: the highest value, then the first lane holding it.
// The tail is read with a mask, so nothing past count is touched.
uint64_t best_index(const int32_t* scores, uint64_t from, uint64_t count) {
  if (from + 1 >= count) return from;
  const int32_t* base = scores + from;
  const uint64_t n = count - from;
  const __m256i lowest = _mm256_set1_epi32(INT32_MIN);
  __m256i high = lowest;
  uint64_t k = 0;
  for (; k + 8 <= n; k += 8) high = _mm256_max_epi32(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + k)));
  const uint64_t rest = n - k;
  const __m256i tail = first_lanes(rest);
  if (rest) high = _mm256_max_epi32(high, _mm256_blendv_epi8(lowest, _mm256_maskload_epi32(base + k, tail), tail));
  __m128i h = _mm_max_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
  h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0x4E));
  h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0xB1));
  const __m256i target = _mm256_set1_epi32(_mm_cvtsi128_si32(h));
  for (k = 0; k + 8 <= n; k += 8) {
    const __m256i eq = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + k)), target);
    const int hit = _mm256_movemask_ps(_mm256_castsi256_ps(eq));
    if (hit) return from + k + static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(hit)));
  }
  const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_maskload_epi32(base + k, tail), target), tail);
  const int hit = _mm256_movemask_ps(_mm256_castsi256_ps(eq));
  return from + k + static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(hit)));
}

#else

uint64_t best_index(const int32_t* scores, uint64_t from, uint64_t count) {
  return best_index_scalar(scores, from, count);
}

#endif

}  // namespace tevo
