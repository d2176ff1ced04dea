#include "uci/search_control.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "moves/movegen.hpp"
#include "search/result_hold.hpp"
#include "search/search_job.hpp"
#include "search/settings.hpp"
#include "types/fatal.hpp"
#include "types/text.hpp"
#include "uci/position_commands.hpp"

namespace tevo {

namespace {

// A "go" value: a signed 64-bit number; missing, unreadable or negative is 0.
uint64_t go_value(const std::vector<std::string>& tokens, size_t at) {
  if (at >= tokens.size()) return 0;
  const int64_t value = parse_i64(tokens[at]).value_or(0);
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// The words that end a searchmoves list.
constexpr std::array<std::string_view, 10> LIMIT_WORDS = {
    "winc", "binc", "mate", "depth", "nodes", "wtime", "btime", "movetime", "infinite", "movestogo"};

bool is_limit_word(std::string_view word) {
  return std::find(LIMIT_WORDS.begin(), LIMIT_WORDS.end(), word) != LIMIT_WORDS.end();
}

// A search that no limit ends: only "stop" can. "infinite" lifts the time
// limits; a depth or node limit still ends the search.
bool is_unbounded(const SearchLimits& limits) {
  const bool timed = !limits.infinite && (limits.movetime || limits.time);
  return !limits.depth && !limits.nodes && !timed;
}

}  // namespace

SearchLimits parse_go(const std::vector<std::string>& tokens, const Position& position) {
  SearchLimits limits;
  const bool white = position.side_to_move == WHITE;
  // Each keyword reads the token after it; that token is looked at in turn.
  for (size_t i = 1; i < tokens.size(); i++) {
    const std::string& word = tokens[i];
    if (word == "infinite") {
      limits.infinite = true;
      continue;
    }
    const bool own_time = word == (white ? "wtime" : "btime");
    const bool own_inc = word == (white ? "winc" : "binc");
    if (word == "depth") limits.depth = static_cast<uint32_t>(go_value(tokens, i + 1));
    else if (word == "nodes") limits.nodes = go_value(tokens, i + 1);
    else if (word == "movetime") limits.movetime = go_value(tokens, i + 1);
    else if (word == "movestogo") limits.movestogo = go_value(tokens, i + 1);
    else if (own_time) limits.time = go_value(tokens, i + 1);
    else if (own_inc) limits.inc = go_value(tokens, i + 1);
  }
  const auto first = std::find(tokens.begin() + (tokens.empty() ? 0 : 1), tokens.end(), "searchmoves");
  if (first != tokens.end()) {
    const MoveList legal = legal_moves(position);
    for (auto it = first + 1; it != tokens.end() && !is_limit_word(*it); ++it) {
      for (Move m : legal) {
        if (move_text(m) == *it) {
          limits.searchmoves.push_back(m);
          break;
        }
      }
    }
  }
  return limits;
}

void start_search(Engine& engine, const SearchLimits& limits) {
  if (!engine.table) fatal("the table");
  SearchJob job;
  job.limits = limits;
  job.table = std::move(*engine.table);
  engine.table.reset();
  job.key_history = engine.key_history;
  job.position = engine.position;
  job.eval = make_eval_settings(engine);
  engine.stop_flag->store(false);
  job.stop_flag = engine.stop_flag;
  job.move_overhead = engine.move_overhead;
  job.multipv = engine.multipv;
  job.keepmemory = search_settings().keepmemory;
  job.memory_carried = job.keepmemory && engine.memory_kept;
  job.searcher = std::move(engine.searcher);
  engine.searcher.reset();
  // Under "infinite" the interface ends the analysis: a search that stops by
  // itself keeps its bestmove until the next joining command releases it.
  std::shared_ptr<ResultHold> hold = limits.infinite ? std::make_shared<ResultHold>() : nullptr;
  job.hold = hold;
  engine.search_thread = launch_search_thread(std::move(job));
  engine.search_thread->unbounded = is_unbounded(limits);
  engine.search_thread->hold = std::move(hold);
}

void join_search(Engine& engine) {
  if (!engine.search_thread) return;
  SearchThread thread = std::move(*engine.search_thread);
  engine.search_thread.reset();
  // Nothing would ever end a search without limits while the input thread
  // waits for it, so a joining command stops it.
  if (thread.unbounded) engine.stop_flag->store(true);
  // Every joining command lets a held bestmove go; a search with a depth or
  // node limit that is still running first goes on to its own end, as before.
  if (thread.hold) release_result(*thread.hold);
  SearchHandback back = wait_search_thread(std::move(thread));
  engine.table = std::move(back.table);
  engine.searcher = std::move(back.searcher);
  engine.memory_kept = back.memory_kept;
}

void go_command(Engine& engine, const std::vector<std::string>& tokens) {
  join_search(engine);
  if (tokens.size() > 1 && tokens[1] == "perft") {
    go_perft(engine, tokens);
    return;
  }
  start_search(engine, parse_go(tokens, engine.position));
}

void stop_search(Engine& engine) {
  engine.stop_flag->store(true);
  join_search(engine);
}

}  // namespace tevo
