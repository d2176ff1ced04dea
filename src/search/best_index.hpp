// The index of the highest score in a slice of a move list's scores, for
// picking moves one at a time: a plain loop that is always built, and the
// vector form chosen at compile time (AVX-512 or AVX2). Both return the same
// index, the first of the highest scores.
#pragma once

#include <cstdint>

namespace tevo {

// Smallest j in [from, count) with scores[j] the highest of that range; from
// when from + 1 >= count. Reads no score at or past count.
uint64_t best_index(const int32_t* scores, uint64_t from, uint64_t count);
uint64_t best_index_scalar(const int32_t* scores, uint64_t from, uint64_t count);

}  // namespace tevo
