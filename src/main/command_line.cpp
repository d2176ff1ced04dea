#include "main/command_line.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#include "dist/engine.hpp"
#include "main/bench.hpp"
#include "moves/perft.hpp"
#include "position/fen.hpp"
#include "types/fatal.hpp"
#include "types/output.hpp"
#include "types/text.hpp"
#include "uci/dispatcher.hpp"

namespace tevo {

namespace {

int usage_error() {
  std::fputs(USAGE, stderr);
  return 2;
}

// The protocol loop. When the input ends during a search, the search is
// neither stopped nor waited for: the process ends at once with status 0,
// without tearing down anything the search thread still reads.
int run_uci() {
  // Every line leaves at once: an interface analysing with "go infinite"
  // sees each "info" line as the search prints it, not at the next command.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  Engine engine = make_engine();
  uci_loop(engine);
  flush_out();
  if (engine.search_thread) std::_Exit(0);
  return 0;
}

}  // namespace

int run_perft_command(const std::vector<std::string>& args) {
  uint32_t depth = args.size() >= 2 ? parse_u32(args[1]).value_or(5) : 5;
  std::string fen = args.size() >= 3 ? join_words(args, 2, args.size()) : START_FEN;
  FenResult parsed = parse_fen(fen);
  if (!parsed.position) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  uint64_t nodes = perft_divide(*parsed.position, depth);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char line[128];
  std::snprintf(line, sizeof line, "%.2f s, %.1f million positions a second\n", seconds,
                seconds > 0 ? static_cast<double>(nodes) / seconds / 1e6 : 0.0);
  write_out(line);
  flush_out();
  return 0;
}

int run_command_line(const std::vector<std::string>& args) {
  try {
    if (args.empty()) return run_uci();
    if (args[0] == "perft") return run_perft_command(args);
    if (args[0] == "bench") return run_bench(std::vector<std::string>(args.begin() + 1, args.end()));
    return usage_error();
  } catch (const std::bad_alloc&) {
    fatal("out of memory");
  }
}

}  // namespace tevo
