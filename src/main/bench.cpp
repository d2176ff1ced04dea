#include "main/bench.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "dist/builtin_net.hpp"
#include "dist/engine.hpp"
#include "eval/evaluate.hpp"
#include "moves/movegen.hpp"
#include "net/network.hpp"
#include "position/fen.hpp"
#include "search/iterative.hpp"
#include "search/limits.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"
#include "types/fatal.hpp"
#include "types/output.hpp"
#include "types/text.hpp"
#include "uci/dispatcher.hpp"

namespace tevo {

namespace {

constexpr const char* BENCH_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
};

// The knights go out and come back: the start position again, repeated.
constexpr const char* REPETITION_MOVES[] = {"g1f3", "g8f6", "f3g1", "f6g8"};

// Every benchmark search has a table of its own of this size.
constexpr uint64_t BENCH_TABLE_MIB = 16;

// Runs each name=value argument through "setoption" of a short-lived engine;
// only the process-wide search settings outlast it.
void apply_settings(const std::vector<std::string>& args, size_t first) {
  Engine engine = make_engine();
  for (size_t i = first; i < args.size(); i++) {
    const size_t equals = args[i].find('=');
    if (equals == std::string::npos) continue;
    handle_command(engine, "setoption name " + args[i].substr(0, equals) + " value " + args[i].substr(equals + 1));
  }
}

// The evaluation every benchmark search uses: the evaluation options at
// their start-up values, whatever the settings arguments say, with the
// benchmark's network.
EvalSettings bench_eval_settings(std::shared_ptr<const Network> network) {
  EvalSettings eval;
  eval.network = std::move(network);
  return eval;
}

}  // namespace

std::vector<BenchEntry> bench_entries() {
  std::vector<BenchEntry> entries;
  for (const char* fen : BENCH_FENS) {
    FenResult parsed = parse_fen(fen);
    if (!parsed.position) fatal("a benchmark position");
    entries.push_back({{}, *parsed.position, fen});
  }
  BenchEntry repeated{{}, start_position(), "startpos moves g1f3 g8f6 f3g1 f6g8"};
  for (const char* text : REPETITION_MOVES) {
    const Move move = find_legal_move(repeated.position, text);
    if (move == NO_MOVE) fatal("a benchmark position");
    repeated.key_history.push_back(repeated.position.key);
    repeated.position = make_move(repeated.position, move);
  }
  entries.push_back(std::move(repeated));
  return entries;
}

std::string bench_entry_line(uint64_t nodes, const std::string& move, const std::string& label) {
  char head[64];
  std::snprintf(head, sizeof head, "%10llu nodes  %6s  ", static_cast<unsigned long long>(nodes), move.c_str());
  return head + label;
}

int run_bench(const std::vector<std::string>& args) {
  const int32_t depth = args.empty() ? DEFAULT_BENCH_DEPTH : parse_i32(args[0]).value_or(DEFAULT_BENCH_DEPTH);
  std::shared_ptr<const Network> network;
  if (args.size() >= 2) {
    NetworkResult loaded = load_network_file(args[1]);
    if (!loaded.network) {
      std::fprintf(stderr, "%s\n", loaded.error.c_str());
      return 1;
    }
    network = std::move(loaded.network);
  } else {
    network = builtin_network();
  }
  if (args.size() >= 3) apply_settings(args, 2);

  const auto start = std::chrono::steady_clock::now();
  const EvalSettings eval = bench_eval_settings(network);
  // A negative depth counts as 0, which searches the smallest depth.
  const std::optional<uint32_t> depth_limit = static_cast<uint32_t>(std::max(depth, 0));
  uint64_t total = 0;
  // One searcher for all positions, each search starting from zeroed tables
  // as a new searcher would.
  Searcher searcher;
  for (const BenchEntry& entry : bench_entries()) {
    TranspositionTable table = make_table(BENCH_TABLE_MIB);
    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    reset_searcher(searcher, eval, search_settings(), table, SearchLimits{}, 0, entry.key_history, stop_flag, false);
    searcher.multipv = 1;
    searcher.silent = true;
    const SearchResult result = iterative_deepening(searcher, entry.position, depth_limit);
    const std::string move = result.best_move == NO_MOVE ? "0000" : move_text(result.best_move);
    write_line(bench_entry_line(result.nodes, move, entry.label));
    total += result.nodes;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char line[128];
  std::snprintf(line, sizeof line, "%llu nodes, %.2f s, %.0f thousand nodes a second",
                static_cast<unsigned long long>(total), seconds,
                static_cast<double>(total) / std::max(seconds, 1e-9) / 1000.0);
  write_line(line);
  flush_out();
  return 0;
}

}  // namespace tevo
