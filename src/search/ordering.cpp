/*
 * Ranks a node's moves so that the search tries the likeliest cutoffs first, and feeds each cutoff
 * back into the tables behind the ranking. score_moves rates a fresh list and puts the table move
 * in front; with the staged option, ordinary quiet moves wait as UNSCORED until pick_staged_move
 * runs out of better ones. The update functions then change killers, countermoves and histories
 * that later scoring reads. Both sides find the line's earlier moves through ply_moves, so those
 * entries must be set before a child is searched.
 */
#include "search/ordering.hpp"

#include <algorithm>

#include "search/see.hpp"
#include "search/tuning.hpp"

namespace tevo {

// The history entries are 16 bits wide (searcher.hpp): the gravity's bound
// and every bonus must fit.
static_assert(HISTORY_LIMIT <= INT16_MAX && HISTORY_BONUS_MAX <= HISTORY_LIMIT &&
              HISTORY_BONUS_SQUARED_MAX <= HISTORY_LIMIT);

// The rows are pointers into the searcher's tables, so updates made while children are searched
// show in later scores. A row stays null when its table is off or there is no earlier move, and
// quiet_score then leaves it out.
QuietHistories quiet_histories(const Searcher& s, const Position& pos, int ply) {
  QuietHistories h{&(*s.memory.main_history)[pos.side_to_move]};
  if (s.options.followup) {
    if (const PlyMove* prev = previous_move(s, ply)) h.followup = &(*s.memory.continuation_history)[prev->piece][prev->to];
  }
  if (s.memory.continuation_history2) {
    if (const PlyMove* prev2 = previous_move(s, ply, 2))
      h.followup2 = &(*s.memory.continuation_history2)[prev2->piece][prev2->to];
  }
  return h;
}

void prefetch_quiet_histories(const QuietHistories& h, const Position& pos) {
  const Colour us = pos.side_to_move;
  // A piece's 64 entries take 128 bytes, on two or three cache lines.
  auto ask = [](const std::array<HistoryEntry, 64>& entries) {
    // Entries 0, 32 and 63 start at bytes 0, 64 and 126, so the last request matters only when the
    // row reaches into a third line.
    __builtin_prefetch(&entries[0]);
    __builtin_prefetch(&entries[32]);
    __builtin_prefetch(&entries[63]);
  };
  for (PieceKind k = PAWN; k <= KING; ++k) {
    if (!pos.pieces_of(us, k)) continue;
    const Piece piece = make_piece(us, k);
    if (h.followup) ask((*h.followup)[piece]);
    if (h.followup2) ask((*h.followup2)[piece]);
  }
}

int32_t quiet_score(const Searcher& s, const Position& pos, Move m, int ply) {
  return quiet_score(quiet_histories(s, pos, ply), pos, m);
}

namespace {

// The countermove of the previous move, or NO_MOVE when there is none to use.
Move countermove_of(const Searcher& s, int ply) {
  // The countermove table is filled under this same option in update_quiet_stats.
  if (!s.options.followup) return NO_MOVE;
  const PlyMove* prev = previous_move(s, ply);
  return prev ? (*s.memory.countermoves)[prev->piece][prev->to] : NO_MOVE;
}

int32_t capture_score(const Searcher& s, const Position& pos, Move m) {
  const Piece mover = pos.board[from_sq(m)];
  const PieceKind moving = kind_of(mover);
  const PieceKind captured = captured_kind(pos, m);
  int32_t value;
  if (s.options.capturehistory)
    value = CAPTURE_VICTIM_SCALE * SEE_VALUES[captured] +
            (*s.memory.capture_history)[mover][to_sq(m)][captured] / CAPTURE_HISTORY_DIVISOR;
  else
    value = mvv_lva(pos, m);
  // The exchange is worked out only where the capture could lose: a pawn taking a queen skips it,
  // a queen taking a pawn does not. The search takes a negative score as the sign of a losing
  // capture, so value must stay below 0x100000.
  if (!is_promotion(m) && (moving == KING || SEE_VALUES[captured] < SEE_VALUES[moving]) && see(pos, m) < 0)
    return value + BAD_CAPTURE_SCORE;
  return value + GOOD_CAPTURE_SCORE;
}

}  // namespace

// The order of the tests matters: a promotion that captures is rated as a capture, and only quiet
// moves reach the killers.
int32_t score_move(const Searcher& s, const Position& pos, Move m, Move table_move, int ply) {
  if (m == table_move) return TABLE_MOVE_SCORE;
  if (is_capture(m)) return capture_score(s, pos, m);
  if (is_promotion(m)) return promotion_kind(m) == QUEEN ? QUEEN_PROMOTION_SCORE : UNDER_PROMOTION_SCORE;
  const auto& killers = s.plies->killers[ply];
  if (m == killers[0]) return FIRST_KILLER_SCORE;
  if (m == killers[1]) return SECOND_KILLER_SCORE;
  if (m == countermove_of(s, ply)) return COUNTERMOVE_SCORE;
  return quiet_score(s, pos, m, ply);
}

bool score_moves(const Searcher& s, const Position& pos, MoveList& list, ScoreList& scores, Move table_move,
                 int ply) {
  // Where the table move stands: no other move scores as high, so it is the
  // first pick, made here without a scan.
  uint64_t table_index = list.count;
  bool unscored = false;
  if (!s.options.staged) {
    // score_move for every move, with the killers, the countermove and the
    // history rows looked up once for the list.
    const Move killer0 = s.plies->killers[ply][0], killer1 = s.plies->killers[ply][1];
    const Move counter = countermove_of(s, ply);
    const QuietHistories h = quiet_histories(s, pos, ply);
    for (uint64_t i = 0; i < list.count; i++) {
      const Move m = list[i];
      if (m == table_move) {
        scores[i] = TABLE_MOVE_SCORE;
        table_index = i;
      } else if (is_capture(m))
        scores[i] = capture_score(s, pos, m);
      else if (is_promotion(m))
        scores[i] = promotion_kind(m) == QUEEN ? QUEEN_PROMOTION_SCORE : UNDER_PROMOTION_SCORE;
      else if (m == killer0)
        scores[i] = FIRST_KILLER_SCORE;
      else if (m == killer1)
        scores[i] = SECOND_KILLER_SCORE;
      else if (m == counter)
        scores[i] = COUNTERMOVE_SCORE;
      else
        scores[i] = quiet_score(h, pos, m);
    }
  } else {
    const auto& killers = s.plies->killers[ply];
    const Move counter = countermove_of(s, ply);
    for (uint64_t i = 0; i < list.count; i++) {
      const Move m = list[i];
      if (m == table_move) table_index = i;
      // These tests must agree with the rules of score_move; a killer missed here would wait among
      // the ordinary quiet moves.
      if (!is_quiet(m) || m == table_move || m == killers[0] || m == killers[1] || m == counter) {
        scores[i] = score_move(s, pos, m, table_move, ply);
      } else {
        scores[i] = UNSCORED;
        unscored = true;
      }
    }
  }
  // table_index still equals list.count when the table move is not in the list, and nothing is
  // swapped then.
  if (table_index < list.count) {
    std::swap(list.moves[0], list.moves[table_index]);
    std::swap(scores[0], scores[table_index]);
  }
  return unscored;
}

void pick_staged_move(const Searcher& s, const Position& pos, MoveList& list, ScoreList& scores, uint64_t i,
                      bool& staged, int ply) {
  const uint64_t best = best_index(scores.data(), i, list.count);
  // Three histories within +-16384 add up to 49152 at most, far below COUNTERMOVE_SCORE, so no
  // history sum passes for an early move. Losing captures and under-promotions fall below the line
  // too, and compete with the quiet moves once those are scored.
  if (scores[best] >= COUNTERMOVE_SCORE) {  // still in the early stage: this scan was pick_best's
    std::swap(list.moves[i], list.moves[best]);
    std::swap(scores[i], scores[best]);
    return;
  }
  const QuietHistories h = quiet_histories(s, pos, ply);
  // Starts at i because the moves before it have already been picked; scores given earlier are
  // kept.
  for (uint64_t j = i; j < list.count; j++)
    if (scores[j] == UNSCORED) scores[j] = quiet_score(h, pos, list[j]);
  staged = false;
  // A second scan is needed, as best was found before the quiet moves had their scores.
  pick_best(list, scores, i);
}

// Deeper cutoffs teach more; the cap keeps one deep cutoff from swamping the
// table's gravity (HISTORY_LIMIT).
int32_t history_bonus(int32_t histbonus, int32_t depth) {
  // Linear in depth when histbonus is positive, squared otherwise: at depth 6, a histbonus of 100
  // gives 600 and a histbonus of 0 gives 36, each before its cap.
  if (histbonus > 0) return std::min(depth * histbonus, HISTORY_BONUS_MAX);
  return std::min(depth * depth, HISTORY_BONUS_SQUARED_MAX);
}

// pos is the position before m was made, so the moving pieces are still on their from squares.
// quiets_tried must not hold m, or its reward would be offset by a penalty.
void update_quiet_stats(Searcher& s, const Position& pos, Move m, int32_t depth, int ply, const Move* quiets_tried,
                        uint32_t quiets_count) {
  auto& killers = s.plies->killers[ply];
  // Without this test a repeated cutoff by the first killer would put the same move in both slots
  // and lose the second one.
  if (m != killers[0]) {
    killers[1] = killers[0];
    killers[0] = m;
  }
  const int32_t bonus = history_bonus(s.options.histbonus, depth);
  const Colour us = pos.side_to_move;

  auto& main = *s.memory.main_history;
  // An entry of 8192 with a bonus of 100 gains 100 - 50 and becomes 8242; as a tried move it would
  // lose 100 + 50 and become 8042.
  history_reward(main[us][from_sq(m)][to_sq(m)], bonus);
  for (uint32_t i = 0; i < quiets_count; i++)
    history_penalty(main[us][from_sq(quiets_tried[i])][to_sq(quiets_tried[i])], bonus);

  // One continuation table, indexed by an earlier move of the line.
  auto update_continuation = [&](ContinuationHistory& table, int which, const PlyMove& prev) {
    // One flag for each row: piece 3 to square 10 is 3 * 64 + 10 = 202.
    s.written.blocks[which][prev.piece * 64 + prev.to] = true;
    auto& row = table[prev.piece][prev.to];
    history_reward(row[pos.board[from_sq(m)]][to_sq(m)], bonus);
    for (uint32_t i = 0; i < quiets_count; i++) {
      const Move q = quiets_tried[i];
      history_penalty(row[pos.board[from_sq(q)]][to_sq(q)], bonus);
    }
  };
  if (s.options.followup) {
    if (const PlyMove* prev = previous_move(s, ply)) {
      (*s.memory.countermoves)[prev->piece][prev->to] = m;
      update_continuation(*s.memory.continuation_history, 0, *prev);
    }
  }
  // Tests the table itself rather than an option, as quiet_histories does, so the rows written are
  // the ones read.
  if (s.memory.continuation_history2) {
    if (const PlyMove* prev2 = previous_move(s, ply, 2)) update_continuation(*s.memory.continuation_history2, 1, *prev2);
  }
}

// m may be a quiet move: then nothing is rewarded, but the captures tried before it are still
// penalised.
void update_capture_history(Searcher& s, const Position& pos, Move m, int32_t depth, const Move* captures_tried,
                            uint32_t captures_count) {
  const int32_t bonus = std::min(depth * depth, HISTORY_BONUS_SQUARED_MAX);
  auto& table = *s.memory.capture_history;
  if (is_capture(m)) history_reward(table[pos.board[from_sq(m)]][to_sq(m)][captured_kind(pos, m)], bonus);
  for (uint32_t i = 0; i < captures_count; i++) {
    const Move c = captures_tried[i];
    history_penalty(table[pos.board[from_sq(c)]][to_sq(c)][captured_kind(pos, c)], bonus);
  }
}

}  // namespace tevo
