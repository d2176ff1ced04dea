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
#include "main/bench.hpp"
#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "search/iterative.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"

using namespace tevo;

namespace {

constexpr size_t STACK_BYTES = size_t{32} << 20;
constexpr unsigned char PAINT = 0xA5;

// Carries one search's input to the thread and its outcome back; stack_used joins the thread
// before anyone reads the results.
struct Job {
  Position position;
  std::vector<uint64_t> key_history;
  uint32_t depth;
  SearchResult result;
  uint64_t deepest_seldepth = 0;
};

// Thread entry point. The table, searcher and evaluation settings are locals here, so whatever
// part of them sits on the stack is counted with the search's own frames.
void* run(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  EvalSettings eval;
  eval.network = builtin_network();
  TranspositionTable table = make_table(16);
  SearchLimits limits;
  Searcher s = build_searcher(eval, search_settings(), table, limits, 0, job.key_history,
                              std::make_shared<std::atomic<bool>>(false));
  s.silent = true;
  job.result = iterative_deepening(s, job.position, job.depth);
  job.deepest_seldepth = s.seldepth;
  return nullptr;
}

// Bytes of the painted stack the job overwrote.
size_t stack_used(Job& job) {
  // The block is page-aligned, and its size is a multiple of 4096 as aligned_alloc wants.
  void* stack = std::aligned_alloc(4096, STACK_BYTES);
  // Must come before the thread starts: bytes the thread never touches have to read back as PAINT.
  std::memset(stack, PAINT, STACK_BYTES);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, STACK_BYTES);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &job) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const unsigned char* bytes = static_cast<const unsigned char*>(stack);
  // The stack grows downwards from the block's end, so the first byte from the bottom that is not
  // PAINT marks the deepest point. If it lies 1000 bytes below the end, the result is 1000.
  size_t lowest = 0;
  while (lowest < STACK_BYTES && bytes[lowest] == PAINT) lowest++;
  std::free(stack);
  return STACK_BYTES - lowest;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t depth = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 20;
  size_t peak = 0;
  for (const BenchEntry& e : bench_entries()) {
    Job job{e.position, e.key_history, depth, {}, 0};
    const size_t used = stack_used(job);
    peak = std::max(peak, used);
    std::printf("%9zu bytes  depth %3d  seldepth %3llu  %10llu nodes  %s\n", used, job.result.depth,
                static_cast<unsigned long long>(job.deepest_seldepth),
                static_cast<unsigned long long>(job.result.nodes), e.label.c_str());
    // Shows each line as soon as its search ends, even when the output goes to a pipe.
    std::fflush(stdout);
  }
  std::printf("peak %zu bytes\n", peak);
}
