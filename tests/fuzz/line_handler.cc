// Fuzz target: protocol lines through the command dispatcher, the way the
// input loop hands them over. A "go" that would start a search is only read
// (its limits, searchmoves matched against the position): starting a search
// sets up megabytes of history tables, which would make this target a
// hundred times slower, and perft stops at depth 2. Searches and deeper
// perft counts have a target of their own, search_lines. An input also makes
// at most two evaluation reports and two perft counts: each costs a network
// refresh and the whole hand-crafted report, or a few thousand instrumented
// moves, and once the corpus had grown to inputs of dozens of them they took
// most of a long run's time (343 inputs a second) without reaching new code.
#include <cstdint>
#include <cstdio>

#include "protocol_input.hpp"
#include "uci/dispatcher.hpp"

using namespace tevo;

constexpr int REPORTS_PER_INPUT = 2;
constexpr int PERFTS_PER_INPUT = 2;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's answers are not looked at; only crashes and sanitizer reports count.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine& engine = fuzz::engine_of_the_run();
  fuzz::reset_engine(engine, false);
  int reports = 0, perfts = 0;
  fuzz::for_each_line(data, size, [&](std::string_view line, const std::vector<std::string>& words) {
    if (fuzz::too_costly(words, 2)) return true;
    if (!words.empty() && words[0] == "eval" && reports++ >= REPORTS_PER_INPUT) return true;
    if (fuzz::is_perft(words) && perfts++ >= PERFTS_PER_INPUT) return true;
    if (fuzz::starts_search(words)) {
      (void)parse_go(words, engine.position);
      return true;
    }
    return handle_command(engine, line);
  });
  return 0;
}
