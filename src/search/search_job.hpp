// The body of the search thread: what "go" hands to it and what it hands back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "eval/evaluate.hpp"
#include "position/position.hpp"
#include "search/limits.hpp"
#include "search/result_hold.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"
#include "types/option_table.hpp"

namespace tevo {

// Everything one search needs, moved into its thread.
struct SearchJob {
  SearchLimits limits;
  TranspositionTable table;
  std::vector<uint64_t> key_history;          // keys of the game positions before `position`
  std::optional<Searcher> searcher;           // the previous search's searcher: its tables are reused
  bool memory_carried = false;                // its history tables go on (aged) rather than start at zero
  Position position;
  EvalSettings eval;                          // shares the network read-only
  std::shared_ptr<std::atomic<bool>> stop_flag;
  // Present for "go infinite": the "bestmove" line waits for its release.
  std::shared_ptr<ResultHold> hold;
  uint64_t move_overhead = start_count("move overhead");
  uint64_t multipv = start_count("multipv");
  bool keepmemory = start_flag("keepmemory");
};

// What the thread returns when it ends.
struct SearchHandback {
  TranspositionTable table;
  Searcher searcher;          // its tables serve the next search
  bool memory_kept = false;   // the job's keepmemory: the next search carries the histories on
};

// Sets up the searcher (in the tables of the job's searcher when it has one),
// searches, prints the info lines and the final "bestmove" line (with a hold,
// only once the hold is released), and hands back the table and the searcher.
SearchHandback search_thread_main(SearchJob job);

}  // namespace tevo
