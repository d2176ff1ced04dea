// The state of one search: limits, counters, per-ply arrays, the move
// ordering and correction tables, the options in force and references to the
// table, the evaluation and the stop flag. The learned tables can be handed
// from one search to the next as a SearchMemory.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "eval/evaluate.hpp"
#include "net/accumulator.hpp"
#include "search/limits.hpp"
#include "search/pv_line.hpp"
#include "search/settings.hpp"
#include "tt/tt.hpp"
#include "types/move.hpp"
#include "types/score.hpp"
#include "types/types.hpp"

namespace tevo {

// One history entry. The gravity updates keep every entry within
// +-HISTORY_LIMIT (16384, with bonuses capped far below it) and ageing only
// shrinks them, so 16 bits hold them exactly; the narrower tables halve the
// cache lines that move ordering reads (the continuation history is 1.1 MiB
// instead of 2.25). Arithmetic on entries is done in 32 bits.
using HistoryEntry = int16_t;

// Move ordering tables, indexed by piece code 0..11, square 0..63, colour and kind.
using MainHistory = std::array<std::array<std::array<HistoryEntry, 64>, 64>, 2>;      // [side][from][to]
using CounterMoves = std::array<std::array<Move, 64>, 12>;                            // [piece][to]
using ContinuationHistory =                                                           // [prev piece][prev to][piece][to]
    std::array<std::array<std::array<std::array<HistoryEntry, 64>, 12>, 64>, 12>;
using CaptureHistory = std::array<std::array<std::array<HistoryEntry, 6>, 64>, 12>;  // [piece][to][captured kind]

// Correction tables, in 1/256 centipawn.
constexpr uint32_t CORRECTION_SIZE = 16384;
using PawnCorrection = std::array<std::array<int32_t, CORRECTION_SIZE>, 2>;  // [side][pawn key]
using PieceCorrection =                                                       // [side][colour][piece-set hash]
    std::array<std::array<std::array<int32_t, CORRECTION_SIZE>, 2>, 2>;
using LastMoveCorrection = std::array<std::array<std::array<int32_t, 64>, 12>, 2>;  // [side][prev piece][prev to]

// The blocks of the two continuation histories, one per [previous piece]
// [previous to] (768 rows of 12 x 64 entries), that may hold anything but
// zero: readying a searcher for its next search (reset_searcher) ages the
// written blocks alone, since the others are zero and stay zero. A searcher
// marks a block when it writes into it. `known` is false for a table whose
// blocks are not known (one handed in by age_memory): every block of it then
// counts as written until the next ageing has looked at them all.
constexpr int CONTINUATION_BLOCKS = 12 * 64;
struct WrittenBlocks {
  std::array<std::array<bool, CONTINUATION_BLOCKS>, 2> blocks{};  // [first, second continuation history]
  std::array<bool, 2> known{true, true};
};

// Late-move reductions by [depth][move number], both 0..63.
using ReductionTable = std::array<std::array<int32_t, 64>, 64>;

// The move that led to a ply: the moved piece (EMPTY after a null move) and its to-square.
struct PlyMove {
  uint8_t piece = EMPTY;
  uint8_t to = 0;
};

// Everything the tree keeps per ply.
struct PlyTables {
  std::array<std::array<Move, MAX_PLY>, MAX_PLY> pv_table{};
  std::array<uint64_t, MAX_PLY> pv_length{};
  std::array<int32_t, MAX_PLY> static_eval{};
  std::array<PlyMove, MAX_PLY> ply_moves{};
  std::array<std::array<Move, 2>, MAX_PLY> killers{};
  std::array<Move, MAX_PLY> excluded_move{};
  std::array<uint8_t, MAX_PLY> double_extensions{};
  std::array<bool, MAX_PLY> bad_check{};
};

// Nodes spent below one root move in the current iteration.
struct RootNodeCount {
  Move move = NO_MOVE;
  uint64_t nodes = 0;
};

// The learned tables one search hands to the next: the move-ordering
// histories and the pawn-structure correction.
struct SearchMemory {
  std::unique_ptr<MainHistory> main_history;
  std::unique_ptr<CounterMoves> countermoves;
  std::unique_ptr<ContinuationHistory> continuation_history;
  std::unique_ptr<PawnCorrection> pawn_correction;
  std::unique_ptr<CaptureHistory> capture_history;
  std::unique_ptr<ContinuationHistory> continuation_history2;  // absent unless followup2 was on
};

// Zeroed tables for a new search; the second continuation history only when
// it is in use.
SearchMemory fresh_memory(bool continuation_history2);

struct Searcher {
  // limits
  std::optional<uint64_t> soft_limit;
  std::optional<uint64_t> hard_limit;
  std::optional<uint64_t> node_limit;
  std::chrono::steady_clock::time_point start_time;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  bool stopped = false;
  bool silent = false;

  // counters
  uint64_t nodes = 0;
  uint64_t seldepth = 0;

  // game keys before the root, then the path from the root to the node's parent
  std::vector<uint64_t> key_history;
  uint64_t root_history_len = 0;

  // root
  std::vector<Move> searchmoves;
  uint64_t multipv = 1;
  std::vector<Move> multipv_excluded;
  std::vector<PvLine> previous_lines;
  std::vector<RootNodeCount> root_node_counts;

  // per ply
  std::unique_ptr<PlyTables> plies;

  // move ordering histories and pawn correction, carried between searches
  SearchMemory memory;
  WrittenBlocks written;  // where the continuation histories may be other than zero

  // correction tables that live for one search only
  std::unique_ptr<PieceCorrection> piece_correction;
  std::unique_ptr<LastMoveCorrection> last_move_correction;

  std::unique_ptr<ReductionTable> reductions;

  // evaluation: the settings are owned by the caller and outlive the search;
  // network is the settings' network (null when none is in use)
  const EvalSettings* eval = nullptr;
  const Network* network = nullptr;
  AccumulatorStack accumulators;  // empty without a network

  TranspositionTable* table = nullptr;

  // the settings the searcher was set up with
  SearchSettings options;
};

// The late-move reduction table: trunc(ln d * ln m / REDUCTION_DIVISOR +
// REDUCTION_OFFSET) for d, m >= 1 (search/tuning.hpp).
ReductionTable build_reductions();

// Sets up a searcher for one search. The search settings are copied, so
// searchers with different settings can run side by side; the table and the
// evaluation settings are referenced, not copied: both must outlive the
// searcher's search.
Searcher build_searcher(const EvalSettings& eval, const SearchSettings& settings, TranspositionTable& table,
                        const SearchLimits& limits, uint64_t move_overhead, const std::vector<uint64_t>& key_history,
                        std::shared_ptr<std::atomic<bool>> stop_flag);

// Scales an inherited memory by the searcher's memoryage and keepcorrection
// settings and installs it in place of the searcher's fresh tables.
void age_memory(SearchMemory memory, Searcher& searcher);

// Readies a searcher that has searched for another search: the state
// build_searcher gives, in the tables the searcher already has (zeroed in
// place rather than allocated again). With keep_memory the searcher's own
// memory goes on, aged as age_memory ages a memory handed to a new searcher;
// without, it is zeroed like a fresh one.
void reset_searcher(Searcher& s, const EvalSettings& eval, const SearchSettings& settings, TranspositionTable& table,
                    const SearchLimits& limits, uint64_t move_overhead, const std::vector<uint64_t>& key_history,
                    std::shared_ptr<std::atomic<bool>> stop_flag, bool keep_memory);

// Moves the six carried tables out of a finished searcher.
SearchMemory take_memory(Searcher& searcher);

}  // namespace tevo
