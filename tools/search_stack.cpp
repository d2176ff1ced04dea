// Measures the deepest stack use of fixed-depth searches of the benchmark
// positions: each search runs on a thread whose stack is painted with a
// pattern beforehand; afterwards the lowest overwritten byte shows the peak.
//
//   search_stack [depth]   (default 20)
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

constexpr size_t STACK_BYTES = size_t{32} << 20;
constexpr unsigned char PAINT = 0xA5;

struct Job {
  Position position;
  std::vector<uint64_t> key_history;
  uint32_t depth;
  SearchResult result;
  uint64_t deepest_seldepth = 0;
};

void* run(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  EvalSettings eval;
  eval.network = builtin_network();
  TranspositionTable table = make_table(16);
  SearchLimits limits;
  Searcher s = build_searcher(eval, table, limits, 0, job.key_history, std::make_shared<std::atomic<bool>>(false));
  s.silent = true;
  job.result = iterative_deepening(s, job.position, job.depth);
  job.deepest_seldepth = s.seldepth;
  return nullptr;
}

// Bytes of the painted stack the job overwrote.
size_t stack_used(Job& job) {
  void* stack = std::aligned_alloc(4096, STACK_BYTES);
  std::memset(stack, PAINT, STACK_BYTES);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, STACK_BYTES);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &job) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const unsigned char* bytes = static_cast<const unsigned char*>(stack);
  size_t lowest = 0;
  while (lowest < STACK_BYTES && bytes[lowest] == PAINT) lowest++;
  std::free(stack);
  return STACK_BYTES - lowest;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t depth = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 20;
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
  size_t peak = 0;
  for (const char* fen : fens) {
    Job job{*parse_fen(fen).position, {}, depth, {}, 0};
    const size_t used = stack_used(job);
    peak = std::max(peak, used);
    std::printf("%9zu bytes  depth %3d  seldepth %3llu  %10llu nodes  %s\n", used, job.result.depth,
                static_cast<unsigned long long>(job.deepest_seldepth),
                static_cast<unsigned long long>(job.result.nodes), fen);
    std::fflush(stdout);
  }
  std::printf("peak %zu bytes\n", peak);
}
