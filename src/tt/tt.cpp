#include "tt/tt.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tevo {

namespace {

constexpr uint32_t gen_of(const TtEntry& e) { return e.bound_gen >> 2; }
constexpr Bound bound_of(const TtEntry& e) { return static_cast<Bound>(e.bound_gen & 3); }

constexpr size_t HUGE_PAGE = size_t{2} << 20;

// Zeroed clusters straight from the system, without writing them: a large
// table costs nothing until the search touches it. On Linux a table of 2 MiB
// or more is an anonymous mapping aligned to 2 MiB and marked for huge
// pages, so that the search takes one page fault per 2 MiB instead of one
// per 4 KiB (each fault is expensive, especially on virtual machines).
// Elsewhere, or when mapping fails, calloc with one spare cluster's worth of
// bytes to align the array to 64 bytes.
std::unique_ptr<TtCluster[], ClusterRelease> allocate_clusters(uint64_t count) {
  const size_t table_bytes = static_cast<size_t>(count) * sizeof(TtCluster);
#ifdef __linux__
  if (table_bytes >= HUGE_PAGE) {
    const size_t mapped = table_bytes + HUGE_PAGE;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) {
      const uintptr_t base = reinterpret_cast<uintptr_t>(block);
      const uintptr_t aligned = (base + HUGE_PAGE - 1) & ~uintptr_t{HUGE_PAGE - 1};
      madvise(reinterpret_cast<void*>(aligned), table_bytes, MADV_HUGEPAGE);
      auto* first = reinterpret_cast<TtCluster*>(aligned);
      return std::unique_ptr<TtCluster[], ClusterRelease>(first, ClusterRelease{block, mapped});
    }
  }
#endif
  const size_t bytes = table_bytes + alignof(TtCluster);
  void* block = std::calloc(1, bytes);
  if (block == nullptr) throw std::bad_alloc();
  const uintptr_t base = reinterpret_cast<uintptr_t>(block);
  const uintptr_t aligned = (base + alignof(TtCluster) - 1) & ~uintptr_t{alignof(TtCluster) - 1};
  // calloc creates the clusters implicitly; their bytes are already zero.
  auto* first = reinterpret_cast<TtCluster*>(aligned);
  return std::unique_ptr<TtCluster[], ClusterRelease>(first, ClusterRelease{block, 0});
}

}  // namespace

void ClusterRelease::operator()(TtCluster*) const noexcept {
#ifdef __linux__
  if (mapped_bytes != 0) {
    munmap(block, mapped_bytes);
    return;
  }
#endif
  std::free(block);
}

TranspositionTable::TranspositionTable(TranspositionTable&& other) noexcept
    : clusters(std::move(other.clusters)),
      cluster_count(std::exchange(other.cluster_count, 0)),
      generation(std::exchange(other.generation, 0)) {}

TranspositionTable& TranspositionTable::operator=(TranspositionTable&& other) noexcept {
  if (this != &other) {
    clusters = std::move(other.clusters);
    cluster_count = std::exchange(other.cluster_count, 0);
    generation = std::exchange(other.generation, 0);
  }
  return *this;
}

uint64_t cluster_count_for_mib(uint64_t mib) {
  mib = std::clamp<uint64_t>(mib, 1, MAX_TABLE_MIB);
  return std::bit_floor(mib * CLUSTERS_PER_MIB);
}

TranspositionTable make_table(uint64_t mib) {
  TranspositionTable table;
  table.cluster_count = cluster_count_for_mib(mib);
  table.clusters = allocate_clusters(table.cluster_count);
  table.generation = 0;
  return table;
}

void resize(TranspositionTable& table, uint64_t mib) {
  TranspositionTable fresh = make_table(mib);
  table = std::move(fresh);  // releases the old clusters
}

void clear(TranspositionTable& table) {
  if (table.cluster_count == 0) return;
  const size_t bytes = static_cast<size_t>(table.cluster_count) * sizeof(TtCluster);
#ifdef __linux__
  // A private anonymous mapping hands back zero pages after MADV_DONTNEED:
  // the table is cleared without writing 256 MiB, and its memory is returned
  // until the next search touches it again.
  if (table.clusters.get_deleter().mapped_bytes != 0 &&
      madvise(static_cast<void*>(table.clusters.get()), bytes, MADV_DONTNEED) == 0)
    return;
#endif
  std::memset(static_cast<void*>(table.clusters.get()), 0, bytes);
}

void new_search(TranspositionTable& table) { table.generation = (table.generation + 1) & 63; }

std::optional<TtHit> probe(const TranspositionTable& table, uint64_t key) {
  const uint32_t check = static_cast<uint32_t>(key >> 32);
  for (const TtEntry& e : cluster_of(table, key).entries) {
    if (e.key == check && bound_of(e) != BOUND_NONE) {
      return TtHit{e.move, e.score, e.eval, e.depth, bound_of(e)};
    }
  }
  return std::nullopt;
}

void store(TranspositionTable& table, uint64_t key, Move move, int32_t score, int32_t eval,
           int32_t depth, Bound bound) {
  const uint32_t check = static_cast<uint32_t>(key >> 32);
  const uint32_t g = table.generation;
  TtCluster& cluster = table.clusters[key & (table.cluster_count - 1)];

  TtEntry* slot = nullptr;
  for (TtEntry& e : cluster.entries) {
    if (e.key == check && bound_of(e) != BOUND_NONE) {
      slot = &e;
      break;
    }
  }

  if (slot != nullptr) {
    // A deeper result of this search stays, unless an exact result of a real
    // search arrives. Compared in 64 bits so that no depth can overflow.
    const bool deeper = int64_t{slot->depth} > int64_t{depth} + 3;
    const bool current = gen_of(*slot) == g;
    const bool exact_search = depth > 0 && bound == BOUND_EXACT;
    if (deeper && current && !exact_search) return;
  } else {
    // Replace the empty slot, else the shallowest after ageing: eight plies
    // of depth per generation of age. Ties go to the lower slot.
    int32_t lowest = 0;
    for (TtEntry& e : cluster.entries) {
      const int32_t value = bound_of(e) == BOUND_NONE
                                ? INT32_MIN
                                : int32_t{e.depth} - 8 * static_cast<int32_t>((g - gen_of(e)) & 63);
      if (slot == nullptr || value < lowest) {
        slot = &e;
        lowest = value;
      }
    }
  }

  if (move != NO_MOVE || slot->key != check) slot->move = move;
  slot->key = check;
  slot->score = static_cast<int16_t>(score);
  slot->eval = static_cast<int16_t>(eval);
  slot->depth = static_cast<int8_t>(std::clamp(depth, -1, 127));
  slot->bound_gen = static_cast<uint8_t>(g * 4 + bound);
}

int32_t hashfull(const TranspositionTable& table) {
  const uint64_t s = std::min<uint64_t>(table.cluster_count, 200);
  if (s == 0) return 0;
  int32_t count = 0;
  for (uint64_t i = 0; i < s; ++i) {
    for (const TtEntry& e : table.clusters[i].entries) {
      if (bound_of(e) != BOUND_NONE && gen_of(e) == table.generation) ++count;
    }
  }
  return count * 1000 / static_cast<int32_t>(s * CLUSTER_SIZE);
}

}  // namespace tevo
