// One self-play game: an opening (random legal plies or a book line), then
// moves chosen by the engine's own search under a node limit, until the
// rules or the adjudication end it. A game depends only on the settings, the
// seed and its game index: never on timing or on which thread plays it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datagen/game_rules.hpp"
#include "eval/evaluate.hpp"
#include "position/position.hpp"
#include "records/game_record.hpp"
#include "search/searcher.hpp"
#include "search/settings.hpp"
#include "tt/tt.hpp"

namespace tevo {

struct SelfPlaySettings {
  uint64_t seed = 1;
  uint64_t nodes = 5000;          // node limit of every move's search
  uint64_t hash_mib = 16;         // each worker's table
  int32_t random_plies = 8;       // random legal plies after the start or book position
  int32_t opening_score = 400;    // an opening whose short search scores beyond this is replaced
  std::vector<Position> book;     // start positions; empty: the initial position
  bool shuffle_book = false;      // book lines in an order drawn from the seed
  AdjudicationSettings adjudication;
  EvalSettings eval;              // the network, or none for the hand-crafted evaluation
  SearchSettings search;          // the search's techniques
};

// What one worker keeps from game to game: its table and one searcher,
// reset before every search to the state a newly built one would have (its
// tables are zeroed or aged in place, never allocated again).
struct SelfPlayWorker {
  TranspositionTable table;
  Searcher searcher;
};

SelfPlayWorker make_worker(const SelfPlaySettings& settings);

struct SelfPlayGame {
  GameRecord record;
  GameEnd end = GameEnd::NONE;
  bool abandoned = false;  // stopped before its end: not to be written
  std::string error;       // not played at all (no playable opening): why
};

struct SearchOutcome {
  Move move = NO_MOVE;
  int32_t score = 0;  // side to move's view
};

// One search of pos under the settings' node limit with the worker's
// searcher. keep_memory: the searcher's memory from its last search goes on
// (aged), as within a game with keepmemory; otherwise the search starts from
// zeroed tables. key_history holds the keys of the game's earlier positions.
SearchOutcome search_position(const SelfPlaySettings& settings, SelfPlayWorker& worker, bool keep_memory,
                              const Position& pos, const std::vector<uint64_t>& key_history,
                              const std::shared_ptr<std::atomic<bool>>& stop);

// The random number stream of game `index`, opening attempt `attempt`.
uint64_t game_seed(uint64_t seed, uint64_t index, uint64_t attempt);

// The book line game `index` starts from (an index into settings.book).
uint64_t book_line(const SelfPlaySettings& settings, uint64_t index);

// Plays game `index` to its end, or until stop is raised (then abandoned).
SelfPlayGame play_game(const SelfPlaySettings& settings, uint64_t index, SelfPlayWorker& worker,
                       const std::shared_ptr<std::atomic<bool>>& stop);

}  // namespace tevo
