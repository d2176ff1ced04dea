// The benchmark: nine fixed positions searched to a fixed depth; the total
// node count is the signature of the engine's search and evaluation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "position/position.hpp"

namespace tevo {

// One benchmark position with the keys of the game before it.
struct BenchEntry {
  std::vector<uint64_t> key_history;
  Position position;
  std::string label;
};

constexpr int32_t DEFAULT_BENCH_DEPTH = 10;

// The nine entries in their fixed order; fatal if one cannot be built.
std::vector<BenchEntry> bench_entries();

// One entry's line: nodes right-aligned in 10, the move in 6, then the label.
std::string bench_entry_line(uint64_t nodes, const std::string& move, const std::string& label);

// `tevo bench [depth] [network-file] [name=value ...]` with the arguments
// after "bench"; returns the exit status. A network file that cannot be
// loaded ends it with the loader's message on standard error and status 1.
int run_bench(const std::vector<std::string>& args);

}  // namespace tevo
