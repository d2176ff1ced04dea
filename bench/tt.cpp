// Transposition table costs: allocating a table, first touch of its pages,
// clearing, and probe/store throughput on random keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tt/tt.hpp"

namespace {

using namespace tevo;

// Reproducible random 64-bit keys.
struct KeyStream {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// A table half full of entries of the current generation.
TranspositionTable filled_table(uint64_t mib) {
  TranspositionTable table = make_table(mib);
  KeyStream keys;
  for (uint64_t i = 0; i < table.cluster_count * CLUSTER_SIZE / 2; ++i)
    store(table, keys.next(), 0x0B1C, 10, 20, static_cast<int32_t>(i % 20), BOUND_LOWER);
  return table;
}

// Allocation alone: the pages stay untouched.
void BM_MakeTable(benchmark::State& state) {
  for (auto _ : state) {
    TranspositionTable table = make_table(static_cast<uint64_t>(state.range(0)));
    benchmark::DoNotOptimize(table.clusters.get());
  }
}
BENCHMARK(BM_MakeTable)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// Allocation plus one write per 4 KiB page: what a search pays over its life
// for the first touch of every page.
void BM_MakeAndTouchTable(benchmark::State& state) {
  for (auto _ : state) {
    TranspositionTable table = make_table(static_cast<uint64_t>(state.range(0)));
    for (uint64_t c = 0; c < table.cluster_count; c += 4096 / sizeof(TtCluster))
      table.clusters[c].entries[0].depth = 1;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MakeAndTouchTable)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// "ucinewgame" on a table whose pages are all in memory.
void BM_Clear(benchmark::State& state) {
  TranspositionTable table = make_table(static_cast<uint64_t>(state.range(0)));
  clear(table);
  for (auto _ : state) {
    clear(table);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Clear)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// Probe keys: even positions replay keys of filled_table (nearly all hits),
// odd ones are fresh keys (nearly all misses).
std::vector<uint64_t> probe_keys() {
  std::vector<uint64_t> out(1 << 20);
  KeyStream stored;
  KeyStream fresh{0x2545F4914F6CDD1Dull};
  for (size_t i = 0; i < out.size(); ++i) out[i] = (i & 1) ? fresh.next() : stored.next();
  return out;
}

// Random probes into a table far larger than the cache.
void BM_Probe(benchmark::State& state) {
  TranspositionTable table = filled_table(static_cast<uint64_t>(state.range(0)));
  const std::vector<uint64_t> keys = probe_keys();
  size_t i = 0;
  uint64_t hits = 0;
  for (auto _ : state) {
    const auto hit = probe(table, keys[i++ & (keys.size() - 1)]);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Probe)->Arg(16)->Arg(256);

// Probes whose cluster was prefetched a few keys earlier, as the search does
// while it sets up the child.
void BM_ProbePrefetched(benchmark::State& state) {
  TranspositionTable table = filled_table(static_cast<uint64_t>(state.range(0)));
  const std::vector<uint64_t> keys = probe_keys();
  size_t i = 0;
  for (auto _ : state) {
    prefetch(table, keys[(i + 8) & (keys.size() - 1)]);
    benchmark::DoNotOptimize(probe(table, keys[i++ & (keys.size() - 1)]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ProbePrefetched)->Arg(256);

// Stores of the probe keys with varying depth and bound: matches, keeps and
// replacements.
void BM_Store(benchmark::State& state) {
  TranspositionTable table = filled_table(static_cast<uint64_t>(state.range(0)));
  const std::vector<uint64_t> keys = probe_keys();
  int32_t n = 0;
  for (auto _ : state) {
    ++n;
    store(table, keys[static_cast<size_t>(n) & (keys.size() - 1)], static_cast<Move>(n), n & 1023, -(n & 511), n % 24 - 1,
          static_cast<Bound>(1 + n % 3));
  }
  benchmark::DoNotOptimize(table.clusters[0]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Store)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
