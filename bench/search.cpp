// Search speed over the nine benchmark positions at a fixed depth (default
// 12), each on a fresh 16 MiB table with the built-in network, side by side
// with Stockfish (Debian package stockfish, Threads 1, Hash 16) searching the
// same positions to the same depth in the same run.
//
// Counters: nodes of one pass over the nine positions, and nodes a second
// ("nps") from the time each engine spent searching (Tevo: around each
// iterative_deepening call; Stockfish: the "time" of its last info line of
// each search, so its process start-up and network loading are not counted).
//
//   bench_search [--benchmark_filter=...]        TEVO_BENCH_DEPTH=12 STOCKFISH=/usr/games/stockfish
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dist/builtin_net.hpp"
#include "main/bench.hpp"
#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "search/iterative.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"
#include "../tests/support/engine_session.hpp"

namespace {

using namespace tevo;
using tevo::testing::EngineSession;

// How long the other engine may take to answer a set-up command, and to
// finish one search.
constexpr int SETUP_MS = 60'000;
constexpr int SEARCH_MS = 600'000;

int bench_depth() {
  const char* text = std::getenv("TEVO_BENCH_DEPTH");
  return text ? std::atoi(text) : 12;
}

void BM_TevoSearch(benchmark::State& state) {
  const std::vector<BenchEntry> list = bench_entries();
  EvalSettings eval;
  eval.network = builtin_network();
  const uint32_t depth = static_cast<uint32_t>(bench_depth());
  uint64_t nodes = 0;
  double seconds = 0;
  for (auto _ : state) {
    nodes = 0;
    seconds = 0;
    for (const BenchEntry& e : list) {
      TranspositionTable table = make_table(16);
      SearchLimits limits;
      Searcher s = build_searcher(eval, search_settings(), table, limits, 0, e.key_history,
                                  std::make_shared<std::atomic<bool>>(false));
      s.silent = true;
      const auto start = std::chrono::steady_clock::now();
      const SearchResult r = iterative_deepening(s, e.position, depth);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      nodes += r.nodes;
      benchmark::DoNotOptimize(r.best_move);
    }
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nps"] = static_cast<double>(nodes) / seconds;
}

uint64_t info_value(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + " ");
  return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + key.size() + 2, nullptr, 10);
}

void BM_StockfishSearch(benchmark::State& state) {
  const char* path = std::getenv("STOCKFISH") ? std::getenv("STOCKFISH") : "/usr/games/stockfish";
  if (access(path, X_OK) != 0) {
    state.SkipWithError("stockfish not installed (apt-get install stockfish)");
    return;
  }
  EngineSession sf(path);
  sf.send("uci");
  sf.read_until_prefix("uciok", SETUP_MS);
  sf.send("setoption name Threads value 1");
  sf.send("setoption name Hash value 16");
  sf.sync(SETUP_MS);
  std::vector<std::string> positions;
  for (const BenchEntry& e : bench_entries()) {
    const bool fen = e.key_history.empty();
    positions.push_back((fen ? "position fen " : "position ") + e.label);
  }
  const std::string go = "go depth " + std::to_string(bench_depth());
  uint64_t nodes = 0, ms = 0;
  for (auto _ : state) {
    nodes = 0;
    ms = 0;
    for (const std::string& position : positions) {
      sf.send("ucinewgame");
      sf.send(position);
      sf.sync(SETUP_MS);
      sf.send(go);
      const auto lines = sf.read_until_prefix("bestmove", SEARCH_MS);
      if (!lines) {
        state.SkipWithError("stockfish ended or took too long");
        return;
      }
      // The last info line with a principal variation carries the totals.
      std::string last;
      for (const std::string& line : *lines)
        if (line.rfind("info depth", 0) == 0 && line.find(" pv ") != std::string::npos) last = line;
      nodes += info_value(last, "nodes");
      ms += info_value(last, "time");
    }
  }
  sf.send("quit");
  sf.wait_exit(SETUP_MS);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nps"] = ms ? static_cast<double>(nodes) * 1000.0 / static_cast<double>(ms) : 0.0;
}

BENCHMARK(BM_TevoSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StockfishSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
