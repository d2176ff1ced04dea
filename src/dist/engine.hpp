// The engine state kept between two protocol lines: the position and the
// keys before it, the table, the history carried between searches, the
// network, the option values, the stop flag and the search thread.
#pragma once

#include <array>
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
#include "types/option_table.hpp"

namespace tevo {

struct Engine {
  std::vector<uint64_t> key_history;            // keys of the positions before `position`, oldest first
  std::optional<TranspositionTable> table;      // absent only while a search thread holds it
  // The last search's searcher, whose tables the next search reuses; its
  // references (table, evaluation) are stale until that search readies it.
  std::optional<Searcher> searcher;
  bool memory_kept = false;                     // the next search carries the last one's histories on
  Position position;                            // what the next "go", "eval" or "d" works on
  std::shared_ptr<std::atomic<bool>> stop_flag; // raised by "stop" and "quit", lowered by "go"
  std::shared_ptr<const Network> network;       // the network in use; never modified, only replaced
  uint64_t move_overhead = start_count("move overhead");  // ms kept back per move
  uint64_t multipv = start_count("multipv");              // principal variations searched
  std::optional<SearchThread> search_thread;    // started by the last "go", not yet joined
  int32_t middlegamematerial = start_number("middlegamematerial");  // percent of the middlegame material values
  int32_t netscale = start_number("netscale");                      // percent applied to the network's output
  int32_t fiftymovefrom = start_number("fiftymovefrom");            // half-move clock where fifty-move scaling starts
  bool quick = start_flag("style");                                 // option style set to "quick"
  bool fiftymovescaling = start_flag("fiftymovescaling");
};

// The options that are plain values of the engine record; "setoption" writes
// through these. Hash, Threads and evalfile act instead of being stored.
inline constexpr std::array<OptionField<Engine>, 7> ENGINE_OPTION_FIELDS = {{
    {"move overhead", &Engine::move_overhead},
    {"multipv", &Engine::multipv},
    {"style", &Engine::quick},
    {"middlegamematerial", &Engine::middlegamematerial},
    {"fiftymovescaling", &Engine::fiftymovescaling},
    {"fiftymovefrom", &Engine::fiftymovefrom},
    {"netscale", &Engine::netscale},
}};
static_assert(fields_fit_options(ENGINE_OPTION_FIELDS));

// The start-up state: the start position, the built-in network, an empty
// table (of Hash's start-up size unless told otherwise), the lowered stop
// flag and the options' start-up values. Fatal ("the start position", "the
// built-in net") only with a broken build.
Engine make_engine(uint64_t table_mib = DEFAULT_TABLE_MIB);

// The evaluation inputs of one "go" or "eval", built fresh from the options.
EvalSettings make_eval_settings(const Engine& engine);

}  // namespace tevo
