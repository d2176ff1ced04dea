// The transposition table: remembered search results, one 64-byte cluster of
// five entries per index, aged by a 6-bit generation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "types/move.hpp"
#include "types/option_table.hpp"
#include "types/score.hpp"

namespace tevo {

// Kind of score an entry holds (bits 0-1 of bound_gen).
enum Bound : uint8_t {
  BOUND_NONE = 0,   // the slot is empty
  BOUND_UPPER = 1,  // the search failed low: score is an upper bound
  BOUND_LOWER = 2,  // the search failed high: score is a lower bound
  BOUND_EXACT = 3,
};

// One slot, 12 bytes. Occupied exactly when its bound is not BOUND_NONE.
struct TtEntry {
  uint32_t key;       // upper 32 bits of the position's key
  uint16_t move;      // best move, 0 = none
  int16_t score;      // search score, mate scores relative to this node
  int16_t eval;       // static evaluation as the search computed it
  int8_t depth;       // -1..127
  uint8_t bound_gen;  // bound | generation << 2
};
static_assert(sizeof(TtEntry) == 12);

constexpr int CLUSTER_SIZE = 5;

// Five entries on one cache line.
struct alignas(64) TtCluster {
  std::array<TtEntry, CLUSTER_SIZE> entries;
};
static_assert(sizeof(TtCluster) == 64);

// What a probe hands back: a copy of the entry's fields, widened.
struct TtHit {
  Move move;
  int32_t score;  // as stored; convert with score_from_tt
  int32_t eval;
  int32_t depth;
  Bound bound;
};

// Frees the block the clusters were carved from: a mapping of
// `mapped_bytes` when that is not 0, else a calloc block.
struct ClusterRelease {
  void* block = nullptr;
  size_t mapped_bytes = 0;
  void operator()(TtCluster*) const noexcept;
};

constexpr uint64_t CLUSTERS_PER_MIB = 16384;
// The range and start-up size of the option Hash.
constexpr uint64_t MAX_TABLE_MIB = option("hash").max;
constexpr uint64_t DEFAULT_TABLE_MIB = start_count("hash");

// The table owns its clusters: movable, not copyable. A default-built or
// moved-from table holds no clusters and must be resized before use.
struct TranspositionTable {
  std::unique_ptr<TtCluster[], ClusterRelease> clusters;
  uint64_t cluster_count = 0;  // a power of two (0 only when holding nothing)
  uint32_t generation = 0;     // 0..63

  TranspositionTable() = default;
  TranspositionTable(TranspositionTable&& other) noexcept;
  TranspositionTable& operator=(TranspositionTable&& other) noexcept;
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;
};

// Cluster count for a size in MiB: clamped into 1..MAX_TABLE_MIB, then
// MiB x 16384 rounded down to a power of two.
uint64_t cluster_count_for_mib(uint64_t mib);

// A new all-zero table of the given size in MiB (clamped as above),
// generation 0. Throws std::bad_alloc when memory runs out.
TranspositionTable make_table(uint64_t mib);

// Replaces the table by a new all-zero one (generation 0); the new clusters
// exist before the old ones are released.
void resize(TranspositionTable& table, uint64_t mib);

// Sets every entry to zero; the generation stays.
void clear(TranspositionTable& table);

// Starts a new search: generation + 1, wrapping from 63 to 0.
void new_search(TranspositionTable& table);

// The cluster a key belongs to.
inline const TtCluster& cluster_of(const TranspositionTable& table, uint64_t key) {
  return table.clusters[key & (table.cluster_count - 1)];
}

// The first occupied slot of the key's cluster whose check key matches.
std::optional<TtHit> probe(const TranspositionTable& table, uint64_t key);

// Writes one result under the replacement rules. score and eval must fit in
// 16 bits; depth is clamped to -1..127 when written; bound is 1..3.
void store(TranspositionTable& table, uint64_t key, Move move, int32_t score, int32_t eval,
           int32_t depth, Bound bound);

// Hints the processor to fetch the key's cluster; no other effect.
inline void prefetch(const TranspositionTable& table, uint64_t key) {
  __builtin_prefetch(&cluster_of(table, key));
}

// Permille of occupied current-generation entries among the first
// min(cluster count, 200) clusters.
int32_t hashfull(const TranspositionTable& table);

// A stored score settles a search of (alpha, beta) without searching: an
// upper bound at or below alpha, a lower bound at or above beta, or an exact
// score. The caller checks that the entry is deep enough.
constexpr bool tt_cutoff(Bound bound, int32_t score, int32_t alpha, int32_t beta) {
  return (bound == BOUND_UPPER && score <= alpha) || (bound == BOUND_LOWER && score >= beta) || bound == BOUND_EXACT;
}

// What a fail-soft result tells of a search of (alpha, beta): a lower bound
// when it reached beta, the exact score when it rose above alpha, else an
// upper bound.
constexpr Bound bound_for(int32_t best, int32_t alpha, int32_t beta) {
  return best >= beta ? BOUND_LOWER : best > alpha ? BOUND_EXACT : BOUND_UPPER;
}

// Mate scores are kept relative to the node that stores them.
constexpr int32_t score_to_tt(int32_t score, int32_t ply) {
  if (score >= MATE_THRESHOLD) return score + ply;
  if (score <= -MATE_THRESHOLD) return score - ply;
  return score;
}

// Back from the table to a score relative to the root.
constexpr int32_t score_from_tt(int32_t score, int32_t ply) {
  if (score >= MATE_THRESHOLD) return score - ply;
  if (score <= -MATE_THRESHOLD) return score + ply;
  return score;
}

}  // namespace tevo
