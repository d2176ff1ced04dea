#include "search/qsearch.hpp"

#include <algorithm>
#include <climits>

#include "eval/evaluate.hpp"
#include "moves/movegen.hpp"
#include "moves/pins.hpp"
#include "search/correction.hpp"
#include "search/ordering.hpp"
#include "search/see.hpp"
#include "search/time.hpp"
#include "types/assert.hpp"

namespace tevo {

int32_t ply_limit_eval(const Searcher& s, const Position& pos) {
  return fifty_scale(pos, *s.eval, evaluate(pos, *s.eval));
}

namespace {

// The ordering score of a move at a quiescence node not in check: captures
// by most valuable victim and least valuable attacker, a queen promotion
// after them, quiet moves of the checks mode last (QUIET_CHECK_SCORE); the
// rest, under-promotions above all, scores INT32_MIN, which ends the loop:
// they are never searched here.
int32_t quiescence_order(const Position& pos, Move m, bool checks_mode) {
  if (is_capture(m)) return mvv_lva(pos, m);
  if (flags_of(m) == PROMO_QUEEN) return 0;
  if (is_quiet(m) && checks_mode) return QUIET_CHECK_SCORE;
  return INT32_MIN;
}

// Delta pruning: even winning the victim for nothing, with a margin for
// positional gains, leaves the score at or below alpha.
bool delta_pruned(int32_t eval, PieceKind captured, int32_t alpha) {
  return eval + DELTA_MARGIN + SEE_VALUES[captured] <= alpha;
}

// The losing-capture filter: a capture that loses material in the exchange
// cannot help a side that could stand pat instead. Only captures of a cheaper
// piece (or by the king) can lose, so only they pay for the exchange evaluation.
bool losing_capture(const Position& pos, Move m, PieceKind captured) {
  const PieceKind mover = kind_of(pos.board[from_sq(m)]);
  return (mover == KING || SEE_VALUES[captured] < SEE_VALUES[mover]) && see(pos, m) < 0;
}

// The quiescence node's search; qsearch checks what goes in and comes out.
[[gnu::always_inline]] inline int32_t quiescence_node(Searcher& s, const Position& pos, int32_t alpha, int32_t beta,
                                                      int ply, bool first) {
  PlyTables& t = *s.plies;
  t.pv_length[ply] = static_cast<uint64_t>(ply);
  poll_limits(s);
  if (s.stopped) return 0;
  s.nodes++;
  s.seldepth = std::max<uint64_t>(s.seldepth, static_cast<uint64_t>(ply));
  if (ply >= PLY_LIMIT) return ply_limit_eval(s, pos);

  // Any stored result settles the window here, whatever its depth: this
  // search has depth 0.
  std::optional<TtHit> hit;
  if (s.options.qstt) {
    hit = probe(*s.table, pos.key);
    if (hit) {
      const int32_t score = score_from_tt(hit->score, ply);
      if (tt_cutoff(hit->bound, score, alpha, beta)) return score;
    }
  }

  const bool checked = in_check(pos);
  const int32_t alpha_received = alpha;
  int32_t raw = NO_EVAL, eval = 0, best;
  MoveList list;
  ScoreList scores;
  if (checked) {
    // In check there is no standing pat: every evasion is searched, and
    // with none legal the side is mated.
    best = -SCORE_INFINITE;
    generate_moves(pos, list);
    for (uint64_t i = 0; i < list.count; i++) scores[i] = score_move(s, pos, list[i], NO_MOVE, ply);
  } else {
    raw = raw_evaluation(s, pos, ply, hit);
    eval = apply_correction(s, pos, fifty_scale(pos, *s.eval, raw), ply);
    // Stand pat: the side to move need not capture, so the static evaluation
    // is a lower bound of the score; at or above beta it cuts at once.
    if (eval >= beta) return eval;
    alpha = std::max(alpha, eval);
    best = eval;
    // Quiet checks only at the first ply, where they catch simple mates
    // without letting the quiescence search grow without end.
    const bool checks_mode = first && s.options.qschecks;
    if (checks_mode)
      generate_moves(pos, list);
    else
      generate_noisy(pos, list);
    for (uint64_t i = 0; i < list.count; i++) scores[i] = quiescence_order(pos, list[i], checks_mode);
  }

  Move best_move = NO_MOVE;
  uint32_t count = 0;
  // Our pinned pieces, found when the first move is made.
  constexpr Bitboard NOT_YET_KNOWN = ~Bitboard{0};
  Bitboard pinned = NOT_YET_KNOWN;
  // Where the next pick stands, found while the move before it is searched
  // (0: not found), so that its child's cluster is on its way meanwhile.
  uint64_t next_pick = 0;
  for (uint64_t i = 0; i < list.count; i++) {
    if (next_pick) {
      take_pick(list, scores, i, next_pick);
      next_pick = 0;
    } else {
      pick_best(list, scores, i);
    }
    const int32_t score = scores[i];
    if (score == INT32_MIN) break;  // the rest are never searched here
    const Move m = list[i];
    // Promotions, evasions and quiet checks are searched whatever they risk;
    // captures not in check are tested before they are made: pruned ones never are.
    if (!is_promotion(m) && !checked && score != QUIET_CHECK_SCORE) {
      const PieceKind captured = captured_kind(pos, m);
      if (delta_pruned(eval, captured, alpha) || losing_capture(pos, m, captured)) continue;
    }
    // Made in place: a copy of the child just written would wait for its stores.
    const Position child = make_move(pos, m);
    if (pinned == NOT_YET_KNOWN && !checked) pinned = pinned_pieces(pos, pos.side_to_move);
    if (leaves_king_attacked(pos, m, child, checked, pinned)) continue;
    if (score == QUIET_CHECK_SCORE && !in_check(child)) continue;
    prefetch(*s.table, child.key);
    prefetch_correction(s, child);
    if (s.network) update_accumulators(s.accumulators, *s.network, ply, pos, m, child);
    if (s.last_move_correction) t.ply_moves[ply] = {pos.board[from_sq(m)], static_cast<uint8_t>(to_sq(m))};
    // The scores never change here: the pick found now is the one the scan
    // would find next, and its child's cluster comes while this move is searched.
    if (i + 1 < list.count) {
      next_pick = best_index(scores.data(), i + 1, list.count);
      if (scores[next_pick] != INT32_MIN) prefetch(*s.table, key_after(pos, list[next_pick]));
    }
    const int32_t value = -qsearch(s, child, -beta, -alpha, ply + 1, false);
    if (s.stopped) return 0;
    count++;
    if (value > best) {
      best = value;
      if (value > alpha) {
        best_move = m;
        if (value >= beta) break;
        alpha = value;
      }
    }
  }

  if (checked && count == 0) return ply - MATE_SCORE;

  if (s.options.qstt) {
    TEVO_ASSERT(best > -SCORE_INFINITE && best < SCORE_INFINITE);
    store(*s.table, pos.key, best_move, score_to_tt(best, ply), std::clamp(raw, -SCORE_INFINITE, SCORE_INFINITE), 0,
          bound_for(best, alpha_received, beta));
  }
  return best;
}

}  // namespace

int32_t qsearch(Searcher& s, const Position& pos, int32_t alpha, int32_t beta, int ply, bool first) {
  TEVO_ASSERT(-SCORE_INFINITE <= alpha && alpha < beta && beta <= SCORE_INFINITE);
  TEVO_ASSERT(0 <= ply && ply <= PLY_LIMIT);
  const int32_t score = quiescence_node(s, pos, alpha, beta, ply, first);
  TEVO_ASSERT(score > -SCORE_INFINITE && score < SCORE_INFINITE);
  return score;
}

}  // namespace tevo
