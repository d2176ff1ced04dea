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
#include <random>
#include <string>
#include <vector>

#include "dist/builtin_net.hpp"
#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "search/iterative.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"

using namespace tevo;

namespace {

struct Entry {
  std::vector<uint64_t> key_history;
  Position position;
  std::string label;
};

std::vector<Entry> entries() {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4",
      "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
      "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1",
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
  };
  std::vector<Entry> list;
  for (const char* fen : fens) list.push_back({{}, *parse_fen(fen).position, fen});
  Entry repeated{{}, start_position(), "startpos moves g1f3 g8f6 f3g1 f6g8"};
  for (const char* text : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
    repeated.key_history.push_back(repeated.position.key);
    repeated.position = make_move(repeated.position, find_legal_move(repeated.position, text));
  }
  list.push_back(repeated);
  return list;
}

// A network of the built-in shape with small weights from a fixed seed.
std::shared_ptr<const Network> random_network() {
  auto net = std::make_shared<Network>(*builtin_network());
  std::mt19937_64 rng(20261216);
  std::uniform_int_distribution<int> feature(-60, 60), output(-127, 127);
  for (int16_t& w : net->feature_weights) w = static_cast<int16_t>(feature(rng));
  for (int16_t& b : net->feature_biases) b = static_cast<int16_t>(feature(rng) + 60);
  for (int16_t& w : net->output_weights) w = static_cast<int16_t>(output(rng));
  return net;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t depth = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 8;
  EvalSettings eval;
  const std::string kind = argc > 2 ? argv[2] : "builtin";
  if (kind == "builtin") eval.network = builtin_network();
  if (kind == "random") eval.network = random_network();
  uint64_t total = 0;
  double seconds = 0;
  for (const Entry& e : entries()) {
    TranspositionTable table = make_table(16);
    SearchLimits limits;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    Searcher s = build_searcher(eval, table, limits, 0, e.key_history, stop);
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
