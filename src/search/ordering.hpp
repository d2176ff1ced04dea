// Move ordering: the ordering score of a move, the choice of the next move to
// search, and the killer, countermove and history tables that learn from
// beta cutoffs.
#pragma once

#include <climits>
#include <utility>
#include <cstdint>

#include "moves/movegen.hpp"
#include "position/position.hpp"
#include "search/best_index.hpp"
#include "search/searcher.hpp"

namespace tevo {

// The table move's score is above every other: it is always the first pick.
constexpr int32_t TABLE_MOVE_SCORE = 0x40000000;
constexpr int32_t GOOD_CAPTURE_SCORE = 0x10000000;  // added to the capture value
constexpr int32_t QUEEN_PROMOTION_SCORE = 0x8000000;
constexpr int32_t FIRST_KILLER_SCORE = 0x4000000;
constexpr int32_t SECOND_KILLER_SCORE = 0x3FFFFFF;
constexpr int32_t COUNTERMOVE_SCORE = 0x2000000;
constexpr int32_t BAD_CAPTURE_SCORE = -0x100000;     // added to the capture value
constexpr int32_t UNDER_PROMOTION_SCORE = -0x200000;
constexpr int32_t UNSCORED = INT32_MIN;  // a quiet move whose score is computed when first needed

// Histories move toward +-HISTORY_LIMIT.
constexpr int32_t HISTORY_LIMIT = 16384;

constexpr uint32_t MAX_QUIETS_TRIED = 64;
constexpr uint32_t MAX_CAPTURES_TRIED = 32;

// Ordering scores of one move list.
using ScoreList = std::array<int32_t, 384>;

// The previous move at a ply, if there is one (not at the root, not after a null move).
inline const PlyMove* previous_move(const Searcher& s, int ply, int back = 1) {
  if (ply < back) return nullptr;
  const PlyMove& m = s.plies->ply_moves[ply - back];
  return m.piece == EMPTY ? nullptr : &m;
}

// Kind of the piece a capture takes (a pawn for en passant).
inline PieceKind captured_kind(const Position& pos, Move m) {
  return flags_of(m) == EN_PASSANT ? PAWN : kind_of(pos.board[to_sq(m)]);
}

// Most valuable victim, least valuable attacker: 8 x captured kind - moving
// kind, so any capture of a bigger piece comes first and, among captures of
// one kind, the cheaper attacker.
inline int32_t mvv_lva(const Position& pos, Move m) {
  return 8 * static_cast<int32_t>(captured_kind(pos, m)) - static_cast<int32_t>(kind_of(pos.board[from_sq(m)]));
}

// The history rows a node's quiet moves read: the side's butterfly table and
// the continuation rows of the previous two moves (null when not used). They
// stay the same for the whole node, so they are looked up once.
struct QuietHistories {
  const std::array<std::array<HistoryEntry, 64>, 64>* main;
  const std::array<std::array<HistoryEntry, 64>, 12>* followup = nullptr;
  const std::array<std::array<HistoryEntry, 64>, 12>* followup2 = nullptr;
};

QuietHistories quiet_histories(const Searcher& s, const Position& pos, int ply);

// Asks for the continuation-history entries of the side's pieces ahead of
// the quiet moves' scoring: each row is 1.1 MiB away from the last one read,
// so its entries are seldom in the cache.
void prefetch_quiet_histories(const QuietHistories& h, const Position& pos);

// The combined history of a quiet move: butterfly plus continuation histories.
inline int32_t quiet_score(const QuietHistories& h, const Position& pos, Move m) {
  const Square from = from_sq(m), to = to_sq(m);
  const Piece piece = pos.board[from];
  int32_t score = (*h.main)[from][to];
  if (h.followup) score += (*h.followup)[piece][to];
  if (h.followup2) score += (*h.followup2)[piece][to];
  return score;
}

int32_t quiet_score(const Searcher& s, const Position& pos, Move m, int ply);

// The ordering score of a move (first matching rule: table move, captures,
// promotions, killers, countermove, history).
int32_t score_move(const Searcher& s, const Position& pos, Move m, Move table_move, int ply);

// Scores a freshly generated list. With `staged`, quiet moves other than the
// table move, killers and countermove are left UNSCORED; returns whether any was.
// The table move, when the list holds it, is swapped to the front with its
// score: the first pick of pick_next_move, made without a scan.
bool score_moves(const Searcher& s, const Position& pos, MoveList& list, ScoreList& scores, Move table_move,
                 int ply);

// Brings the move at index `best` to index i, swapping: a pick whose index
// was found before (best_index over i.. of the list as it stands).
inline void take_pick(MoveList& list, ScoreList& scores, uint64_t i, uint64_t best) {
  std::swap(list.moves[i], list.moves[best]);
  std::swap(scores[i], scores[best]);
}

// Plain selection: the best remaining move to index i, ties to the lower index.
inline void pick_best(MoveList& list, ScoreList& scores, uint64_t i) {
  take_pick(list, scores, i, best_index(scores.data(), i, list.count));
}

// pick_next_move while `staged` is set.
void pick_staged_move(const Searcher& s, const Position& pos, MoveList& list, ScoreList& scores, uint64_t i,
                      bool& staged, int ply);

// Brings the best remaining move to index i (ties: the lower index). While
// `staged` is set, UNSCORED quiets are scored as soon as nothing scoring
// COUNTERMOVE_SCORE or more remains; then staged is cleared. Inline: the
// move loop calls it for every move.
inline void pick_next_move(const Searcher& s, const Position& pos, MoveList& list, ScoreList& scores, uint64_t i,
                           bool& staged, int ply) {
  // Only the table move scores this, and score_moves has put it first.
  if (scores[i] == TABLE_MOVE_SCORE) return;
  if (staged) return pick_staged_move(s, pos, list, scores, i, staged, ply);
  pick_best(list, scores, i);
}

// Bonus of a cutoff at this depth.
int32_t history_bonus(int32_t histbonus, int32_t depth);

// Gravity updates toward +-HISTORY_LIMIT.
// With |h| <= HISTORY_LIMIT and 0 <= bonus <= HISTORY_LIMIT the result stays
// within +-HISTORY_LIMIT (the truncated product never pushes it past).
inline void history_reward(HistoryEntry& h, int32_t bonus) {
  const int32_t x = h;
  h = static_cast<HistoryEntry>(x + bonus - x * bonus / HISTORY_LIMIT);
}
inline void history_penalty(HistoryEntry& h, int32_t bonus) {
  const int32_t x = h;
  h = static_cast<HistoryEntry>(x - bonus - x * bonus / HISTORY_LIMIT);
}

// Killers, countermove and the quiet histories after a cutoff by a quiet move.
void update_quiet_stats(Searcher& s, const Position& pos, Move m, int32_t depth, int ply, const Move* quiets_tried,
                        uint32_t quiets_count);

// The capture history after any cutoff (only used with `capturehistory`).
void update_capture_history(Searcher& s, const Position& pos, Move m, int32_t depth, const Move* captures_tried,
                            uint32_t captures_count);

}  // namespace tevo
