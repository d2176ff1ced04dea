#include "search/searcher.hpp"

#include <cmath>
#include <utility>

namespace tevo {

ReductionTable build_reductions() {
  ReductionTable table{};
  for (int d = 1; d < 64; d++)
    for (int m = 1; m < 64; m++)
      table[d][m] = static_cast<int32_t>(std::log(static_cast<double>(d)) * std::log(static_cast<double>(m)) / 2.35 + 0.72);
  return table;
}

SearchMemory fresh_memory(bool continuation_history2) {
  SearchMemory m;
  m.main_history = std::make_unique<MainHistory>();
  m.countermoves = std::make_unique<CounterMoves>();
  m.continuation_history = std::make_unique<ContinuationHistory>();
  m.pawn_correction = std::make_unique<PawnCorrection>();
  m.capture_history = std::make_unique<CaptureHistory>();
  if (continuation_history2) m.continuation_history2 = std::make_unique<ContinuationHistory>();
  return m;
}

Searcher build_searcher(const EvalSettings& eval, const SearchSettings& settings, TranspositionTable& table,
                        const SearchLimits& limits, uint64_t move_overhead, const std::vector<uint64_t>& key_history,
                        std::shared_ptr<std::atomic<bool>> stop_flag) {
  Searcher s;
  const TimeLimits time = compute_time_limits(limits, move_overhead);
  s.soft_limit = time.soft_limit;
  s.hard_limit = time.hard_limit;
  s.node_limit = limits.nodes;
  s.stop_flag = std::move(stop_flag);

  s.options = settings;
  s.memory = fresh_memory(s.options.followup2);
  s.reductions = std::make_unique<ReductionTable>(build_reductions());
  s.start_time = std::chrono::steady_clock::now();

  s.key_history = key_history;
  s.root_history_len = key_history.size();
  s.searchmoves = limits.searchmoves;
  s.plies = std::make_unique<PlyTables>();
  s.plies->static_eval.fill(NO_EVAL);

  if (s.options.corrpieces) s.piece_correction = std::make_unique<PieceCorrection>();
  if (s.options.corrlast) s.last_move_correction = std::make_unique<LastMoveCorrection>();
  s.eval = &eval;
  s.network = eval.network.get();
  s.accumulators = make_accumulator_stack(s.network != nullptr);
  s.table = &table;
  return s;
}

namespace {

// Calls f(table of a, the same table of b) for each of the six tables.
template <typename F>
void for_each_table_pair(SearchMemory& a, SearchMemory& b, F&& f) {
  f(a.main_history, b.main_history);
  f(a.countermoves, b.countermoves);
  f(a.continuation_history, b.continuation_history);
  f(a.pawn_correction, b.pawn_correction);
  f(a.capture_history, b.capture_history);
  f(a.continuation_history2, b.continuation_history2);
}

// Calls f on each history that ageing scales (present or not).
template <typename F>
void for_each_history_table(SearchMemory& m, F&& f) {
  f(m.main_history);
  f(m.continuation_history);
  f(m.capture_history);
  f(m.continuation_history2);
}

// Every entry x becomes x * keep / 100, truncated toward zero.
template <typename Table>
void scale_table(Table& table, int32_t keep) {
  int32_t* first = reinterpret_cast<int32_t*>(table.data());
  const size_t count = sizeof(Table) / sizeof(int32_t);
  for (size_t i = 0; i < count; i++) first[i] = first[i] * keep / 100;
}

}  // namespace

void age_memory(SearchMemory memory, Searcher& searcher) {
  const int32_t keep = searcher.options.memoryage;
  if (keep < 100) {
    for_each_history_table(memory, [keep](auto& table) {
      if (table) scale_table(*table, keep);
    });
    if (keep == 0 && memory.countermoves)
      for (auto& row : *memory.countermoves) row.fill(NO_MOVE);
  }
  if (!searcher.options.keepcorrection && memory.pawn_correction)
    for (auto& side : *memory.pawn_correction) side.fill(0);

  // The second continuation history is carried only into a searcher that
  // uses one too (both share one shape, so presence is the whole test).
  if (!searcher.memory.continuation_history2) memory.continuation_history2.reset();
  // Each carried table replaces the fresh one; a table the memory lacks stays fresh.
  for_each_table_pair(searcher.memory, memory, [](auto& fresh, auto& carried) {
    if (carried) fresh = std::move(carried);
  });
}

SearchMemory take_memory(Searcher& searcher) { return std::exchange(searcher.memory, SearchMemory{}); }

}  // namespace tevo
