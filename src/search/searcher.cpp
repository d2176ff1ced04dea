#include "search/searcher.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "search/tuning.hpp"

namespace tevo {

ReductionTable build_reductions() {
  ReductionTable table{};
  for (int d = 1; d < 64; d++)
    for (int m = 1; m < 64; m++)
      table[d][m] = static_cast<int32_t>(std::log(static_cast<double>(d)) * std::log(static_cast<double>(m)) / REDUCTION_DIVISOR + REDUCTION_OFFSET);
  return table;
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
  HistoryEntry* first = reinterpret_cast<HistoryEntry*>(table.data());
  const size_t count = sizeof(Table) / sizeof(HistoryEntry);
  for (size_t i = 0; i < count; i++) first[i] = static_cast<HistoryEntry>(first[i] * keep / 100);
}

// Scales the blocks of a continuation history that may hold anything but
// zero (all of them when that is not known) and notes which still do.
void scale_written_blocks(ContinuationHistory& table, std::array<bool, CONTINUATION_BLOCKS>& blocks, bool& known,
                          int32_t keep) {
  for (int b = 0; b < CONTINUATION_BLOCKS; b++) {
    if (known && !blocks[b]) continue;
    auto& block = table[b / 64][b % 64];
    scale_table(block, keep);
    int32_t any = 0;
    for (const auto& row : block)
      for (const HistoryEntry x : row) any |= x;
    blocks[b] = any != 0;
  }
  known = true;
}

// What a memory goes through from one search to the next: histories scaled
// by memoryage (countermoves dropped at 0), pawn correction cleared unless
// keepcorrection. With `written` (the memory is the searcher's own), the
// continuation histories are scaled only where they were written; the
// result is the same.
void age_tables(SearchMemory& memory, const SearchSettings& options, WrittenBlocks* written) {
  const int32_t keep = options.memoryage;
  if (keep < 100) {
    if (written) {
      scale_table(*memory.main_history, keep);
      scale_table(*memory.capture_history, keep);
      scale_written_blocks(*memory.continuation_history, written->blocks[0], written->known[0], keep);
      if (memory.continuation_history2)
        scale_written_blocks(*memory.continuation_history2, written->blocks[1], written->known[1], keep);
    } else {
      for_each_history_table(memory, [keep](auto& table) {
        if (table) scale_table(*table, keep);
      });
    }
    if (keep == 0 && memory.countermoves)
      for (auto& row : *memory.countermoves) row.fill(NO_MOVE);
  }
  if (!options.keepcorrection && memory.pawn_correction)
    for (auto& side : *memory.pawn_correction) side.fill(0);
}

// A zeroed table: allocated when missing, else cleared in place (all these
// tables are zero when value-initialised).
template <typename Table>
void zero_table(std::unique_ptr<Table>& table) {
  static_assert(std::is_trivially_copyable_v<Table>);
  if (table)
    std::memset(static_cast<void*>(table.get()), 0, sizeof(Table));
  else
    table = std::make_unique<Table>();
}

// A zeroed table only when missing.
template <typename Table>
void ensure_table(std::unique_ptr<Table>& table) {
  if (!table) table = std::make_unique<Table>();
}

// A zeroed continuation history. Where the written blocks are known, only
// they are cleared: the others are zero already.
void zero_continuation(std::unique_ptr<ContinuationHistory>& table, const std::array<bool, CONTINUATION_BLOCKS>& blocks,
                       bool known) {
  if (!table || !known) return zero_table(table);
  for (int b = 0; b < CONTINUATION_BLOCKS; b++)
    if (blocks[b]) (*table)[b / 64][b % 64] = {};
}

// The six tables of a memory, the second continuation history only when in
// use: with keep, the ones present keep their values and the missing ones
// start at zero; without, all are zero (`written` says where the
// continuation histories may hold anything else).
void prepare_memory(SearchMemory& m, bool continuation_history2, bool keep, const WrittenBlocks& written) {
  auto prepare = [keep](auto& table) {
    if (keep) ensure_table(table);
    else zero_table(table);
  };
  prepare(m.main_history);
  prepare(m.countermoves);
  prepare(m.pawn_correction);
  prepare(m.capture_history);
  if (keep) {
    ensure_table(m.continuation_history);
    if (continuation_history2) ensure_table(m.continuation_history2);
  } else {
    zero_continuation(m.continuation_history, written.blocks[0], written.known[0]);
    if (continuation_history2) zero_continuation(m.continuation_history2, written.blocks[1], written.known[1]);
  }
  if (!continuation_history2) m.continuation_history2.reset();
}

// Everything build_searcher sets up, on a searcher whose other fields are
// at their defaults; the tables it already holds are reused. With
// keep_memory its memory is aged in place rather than zeroed.
void set_up(Searcher& s, const EvalSettings& eval, const SearchSettings& settings, TranspositionTable& table,
            const SearchLimits& limits, uint64_t move_overhead, const std::vector<uint64_t>& key_history,
            std::shared_ptr<std::atomic<bool>> stop_flag, bool keep_memory) {
  const TimeLimits time = compute_time_limits(limits, move_overhead);
  s.soft_limit = time.soft_limit;
  s.hard_limit = time.hard_limit;
  s.node_limit = limits.nodes;
  s.stop_flag = std::move(stop_flag);

  s.options = settings;
  prepare_memory(s.memory, s.options.followup2, keep_memory, s.written);
  if (keep_memory)
    age_tables(s.memory, s.options, &s.written);
  else
    s.written = WrittenBlocks{};  // every table zero
  if (!s.reductions) s.reductions = std::make_unique<ReductionTable>(build_reductions());
  s.start_time = std::chrono::steady_clock::now();

  s.key_history = key_history;
  s.root_history_len = key_history.size();
  s.searchmoves = limits.searchmoves;
  if (s.plies)
    *s.plies = PlyTables{};
  else
    s.plies = std::make_unique<PlyTables>();
  s.plies->static_eval.fill(NO_EVAL);

  if (s.options.corrpieces) zero_table(s.piece_correction);
  else s.piece_correction.reset();
  if (s.options.corrlast) zero_table(s.last_move_correction);
  else s.last_move_correction.reset();
  s.eval = &eval;
  s.network = eval.network.get();
  // A stack the searcher already has is kept as it is: a search writes the
  // root's entry when it starts and every child's from its parent's before
  // reading it, so what an earlier search left there is never read.
  if (!s.network || s.accumulators.empty()) s.accumulators = make_accumulator_stack(s.network != nullptr);
  s.table = &table;
}

}  // namespace

SearchMemory fresh_memory(bool continuation_history2) {
  SearchMemory m;
  prepare_memory(m, continuation_history2, false, WrittenBlocks{});
  return m;
}

Searcher build_searcher(const EvalSettings& eval, const SearchSettings& settings, TranspositionTable& table,
                        const SearchLimits& limits, uint64_t move_overhead, const std::vector<uint64_t>& key_history,
                        std::shared_ptr<std::atomic<bool>> stop_flag) {
  Searcher s;
  set_up(s, eval, settings, table, limits, move_overhead, key_history, std::move(stop_flag), false);
  return s;
}

void reset_searcher(Searcher& s, const EvalSettings& eval, const SearchSettings& settings, TranspositionTable& table,
                    const SearchLimits& limits, uint64_t move_overhead, const std::vector<uint64_t>& key_history,
                    std::shared_ptr<std::atomic<bool>> stop_flag, bool keep_memory) {
  // A new searcher that takes over the old one's tables: every other field
  // starts from its default, as in a searcher just built.
  Searcher next;
  next.memory = std::move(s.memory);
  next.written = s.written;
  next.plies = std::move(s.plies);
  next.piece_correction = std::move(s.piece_correction);
  next.last_move_correction = std::move(s.last_move_correction);
  next.reductions = std::move(s.reductions);
  next.accumulators = std::move(s.accumulators);
  set_up(next, eval, settings, table, limits, move_overhead, key_history, std::move(stop_flag), keep_memory);
  s = std::move(next);
}

void age_memory(SearchMemory memory, Searcher& searcher) {
  age_tables(memory, searcher.options, nullptr);
  // Where the carried tables were written is not known.
  searcher.written.known = {false, false};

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
