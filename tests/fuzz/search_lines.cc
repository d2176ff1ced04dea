// Fuzz target: protocol lines through the command dispatcher with the
// searches they start, so that odd positions (anything the FEN reader
// accepts) meet odd limits, searchmoves, MultiPV and search settings. Each
// search is stopped by the next line, and an input starts at most two:
// setting up a search costs milliseconds here. Likewise at most two perft
// counts of depth 3 (tens of thousands of instrumented nodes each): inputs
// that had grown to dozens of such lines took most of a long run's time
// without reaching new code.
#include <cstdint>
#include <cstdio>

#include "protocol_input.hpp"
#include "uci/dispatcher.hpp"

using namespace tevo;

constexpr int SEARCHES_PER_INPUT = 2;
constexpr int DEEP_PERFTS_PER_INPUT = 2;

// A "go perft" deeper than line_handler's limit of 2.
bool deep_perft(const std::vector<std::string>& words) {
  return fuzz::is_perft(words) && fuzz::too_costly(words, 2);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine& engine = fuzz::engine_of_the_run();
  fuzz::reset_engine(engine, true);
  int searches = 0, deep_perfts = 0;
  fuzz::for_each_line(data, size, [&](std::string_view line, const std::vector<std::string>& words) {
    if (fuzz::too_costly(words, 3)) return true;
    if (fuzz::starts_search(words) && searches++ == SEARCHES_PER_INPUT) return false;
    if (deep_perft(words) && deep_perfts++ >= DEEP_PERFTS_PER_INPUT) return true;
    const bool go_on = handle_command(engine, line);
    // Every search ends at once, so no input runs for long.
    handle_command(engine, "stop");
    return go_on;
  });
  return 0;
}
