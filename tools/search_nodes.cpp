// Prints the node count and best move of a fixed-depth search of the nine
// benchmark positions, with the built-in network, each on a fresh 16 MiB
// table and fresh history: a quick check that two builds search alike.
//
//   search_nodes [depth] [builtin|hce|random]   (default 8 builtin)
//
// hce searches with the hand-crafted evaluation, random with a network of
// small pseudo-random weights (fixed seed), for trees of a realistic shape
// when the built-in image carries no knowledge.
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
#include "../tests/support/random_network.hpp"

using namespace tevo;

int main(int argc, char** argv) {
  const uint32_t depth = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 8;
  EvalSettings eval;
  const std::string kind = argc > 2 ? argv[2] : "builtin";
  if (kind == "builtin") eval.network = builtin_network();
  if (kind == "random") eval.network = testing::small_random_network(20261216, 128);
  uint64_t total = 0;
  double seconds = 0;
  for (const BenchEntry& e : bench_entries()) {
    TranspositionTable table = make_table(16);
    SearchLimits limits;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    Searcher s = build_searcher(eval, search_settings(), table, limits, 0, e.key_history, stop);
    s.silent = std::getenv("VERBOSE") == nullptr;
    const SearchResult r = iterative_deepening(s, e.position, depth);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%10llu nodes  %6s  %s\n", static_cast<unsigned long long>(r.nodes),
                r.best_move == NO_MOVE ? "0000" : move_text(r.best_move).c_str(), e.label.c_str());
    total += r.nodes;
  }
  std::printf("%llu nodes, %.2f s, %.0f thousand nodes a second\n", static_cast<unsigned long long>(total), seconds,
              static_cast<double>(total) / seconds / 1000.0);
}
