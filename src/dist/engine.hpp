// The engine state kept between two protocol lines: the position and the
// keys before it, the table, the history carried between searches, the
// network, the option values, the stop flag and the search thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dist/search_thread.hpp"
#include "eval/evaluate.hpp"
#include "net/network.hpp"
#include "position/position.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"

namespace tevo {

struct Engine {
  std::vector<uint64_t> key_history;            // keys of the positions before `position`, oldest first
  std::optional<TranspositionTable> table;      // absent only while a search thread holds it
  std::optional<SearchMemory> search_memory;    // history tables handed back by the last search
  Position position;                            // what the next "go", "eval" or "d" works on
  std::shared_ptr<std::atomic<bool>> stop_flag; // raised by "stop" and "quit", lowered by "go"
  std::shared_ptr<const Network> network;       // the network in use; never modified, only replaced
  uint64_t move_overhead = 30;                  // ms, option Move Overhead
  uint64_t multipv = 1;                         // 1..64
  std::optional<SearchThread> search_thread;    // started by the last "go", not yet joined
  int32_t middlegamematerial = 100;             // percent, 10..300
  int32_t netscale = 48;                        // 25..400
  int32_t fiftymovefrom = 0;                    // 0..100
  bool quick = false;                           // option style set to "quick"
  bool fiftymovescaling = false;
};

// The start-up state: the start position, the built-in network, an empty
// table (256 MiB unless told otherwise), the lowered stop flag and the
// options' start-up values. Fatal ("the start position", "the built-in
// net") only with a broken build.
Engine make_engine(uint64_t table_mib = DEFAULT_TABLE_MIB);

// The evaluation inputs of one "go" or "eval", built fresh from the options.
EvalSettings make_eval_settings(const Engine& engine);

}  // namespace tevo
