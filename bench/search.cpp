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
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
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

namespace {

using namespace tevo;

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
      Searcher s = build_searcher(eval, table, limits, 0, e.key_history, std::make_shared<std::atomic<bool>>(false));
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

// A UCI engine on the other end of two pipes.
struct UciProcess {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;

  explicit UciProcess(const char* path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(path, path, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
  }
  ~UciProcess() {
    if (to) {
      send("quit");
      fclose(to);
    }
    if (from) fclose(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  void send(const std::string& line) {
    std::fputs((line + "\n").c_str(), to);
    std::fflush(to);
  }
  // Reads lines until one starts with the prefix; returns it, or "" at the end of output.
  std::string wait_for(const std::string& prefix, std::string* last_info = nullptr) {
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, from)) {
      std::string line(buffer);
      if (line.rfind("info depth", 0) == 0 && last_info && line.find(" pv ") != std::string::npos) *last_info = line;
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
  }
};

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
  std::signal(SIGPIPE, SIG_IGN);
  UciProcess sf(path);
  sf.send("uci");
  sf.wait_for("uciok");
  sf.send("setoption name Threads value 1");
  sf.send("setoption name Hash value 16");
  sf.send("isready");
  sf.wait_for("readyok");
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
      sf.send("isready");
      sf.wait_for("readyok");
      sf.send(go);
      std::string last;
      if (sf.wait_for("bestmove", &last).empty()) {
        state.SkipWithError("stockfish ended");
        return;
      }
      nodes += info_value(last, "nodes");
      ms += info_value(last, "time");
    }
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nps"] = ms ? static_cast<double>(nodes) * 1000.0 / static_cast<double>(ms) : 0.0;
}

BENCHMARK(BM_TevoSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StockfishSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
