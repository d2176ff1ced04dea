#include "search/searcher.hpp"

#include <cmath>

namespace tevo {

ReductionTable build_reductions() {
  ReductionTable table{};
  for (int d = 1; d < 64; d++)
    for (int m = 1; m < 64; m++)
      table[d][m] = static_cast<int32_t>(std::log(static_cast<double>(d)) * std::log(static_cast<double>(m)) / 2.35 + 0.72);
  return table;
}

Searcher build_searcher(const EvalSettings& eval, TranspositionTable& table, const SearchLimits& limits,
                        uint64_t move_overhead, const std::vector<uint64_t>& key_history,
                        std::shared_ptr<std::atomic<bool>> stop_flag) {
  Searcher s;
  const TimeLimits time = compute_time_limits(limits, move_overhead);
  s.soft_limit = time.soft_limit;
  s.hard_limit = time.hard_limit;
  s.node_limit = limits.nodes;
  s.stop_flag = std::move(stop_flag);

  s.main_history = std::make_unique<MainHistory>();
  s.countermoves = std::make_unique<CounterMoves>();
  s.continuation_history = std::make_unique<ContinuationHistory>();
  s.pawn_correction = std::make_unique<PawnCorrection>();
  s.capture_history = std::make_unique<CaptureHistory>();
  s.reductions = std::make_unique<ReductionTable>(build_reductions());
  s.start_time = std::chrono::steady_clock::now();

  s.key_history = key_history;
  s.root_history_len = key_history.size();
  s.searchmoves = limits.searchmoves;
  s.plies = std::make_unique<PlyTables>();
  s.plies->static_eval.fill(NO_EVAL);

  s.options = search_settings();
  if (s.options.followup2) s.continuation_history2 = std::make_unique<ContinuationHistory>();
  if (s.options.corrpieces) s.piece_correction = std::make_unique<PieceCorrection>();
  if (s.options.corrlast) s.last_move_correction = std::make_unique<LastMoveCorrection>();
  s.eval = &eval;
  s.network = eval.network.get();
  s.accumulators = make_accumulator_stack(s.network != nullptr);
  s.table = &table;
  return s;
}

namespace {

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
    if (memory.main_history) scale_table(*memory.main_history, keep);
    if (memory.continuation_history) scale_table(*memory.continuation_history, keep);
    if (memory.capture_history) scale_table(*memory.capture_history, keep);
    if (memory.continuation_history2) scale_table(*memory.continuation_history2, keep);
    if (keep == 0 && memory.countermoves)
      for (auto& row : *memory.countermoves) row.fill(NO_MOVE);
  }
  if (!searcher.options.keepcorrection && memory.pawn_correction)
    for (auto& side : *memory.pawn_correction) side.fill(0);

  if (memory.main_history) searcher.main_history = std::move(memory.main_history);
  if (memory.countermoves) searcher.countermoves = std::move(memory.countermoves);
  if (memory.continuation_history) searcher.continuation_history = std::move(memory.continuation_history);
  if (memory.pawn_correction) searcher.pawn_correction = std::move(memory.pawn_correction);
  if (memory.capture_history) searcher.capture_history = std::move(memory.capture_history);
  // Both tables share one shape, so "present in both" is the whole test.
  if (memory.continuation_history2 && searcher.continuation_history2)
    searcher.continuation_history2 = std::move(memory.continuation_history2);
}

SearchMemory take_memory(Searcher& searcher) {
  SearchMemory memory;
  memory.main_history = std::move(searcher.main_history);
  memory.countermoves = std::move(searcher.countermoves);
  memory.continuation_history = std::move(searcher.continuation_history);
  memory.pawn_correction = std::move(searcher.pawn_correction);
  memory.capture_history = std::move(searcher.capture_history);
  memory.continuation_history2 = std::move(searcher.continuation_history2);
  return memory;
}

}  // namespace tevo
