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

namespace tevo {

int32_t ply_limit_eval(const Searcher& s, const Position& pos) {
  return fifty_scale(pos, *s.eval, evaluate(pos, *s.eval));
}

int32_t qsearch(Searcher& s, const Position& pos, int32_t alpha, int32_t beta, int ply, bool first) {
  PlyTables& t = *s.plies;
  t.pv_length[ply] = static_cast<uint64_t>(ply);
  poll_limits(s);
  if (s.stopped) return 0;
  s.nodes++;
  s.seldepth = std::max<uint64_t>(s.seldepth, static_cast<uint64_t>(ply));
  if (ply >= PLY_LIMIT) return ply_limit_eval(s, pos);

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
    best = -SCORE_INFINITE;
    generate_moves(pos, list);
    for (uint64_t i = 0; i < list.count; i++) scores[i] = score_move(s, pos, list[i], NO_MOVE, ply);
  } else {
    raw = raw_evaluation(s, pos, ply, hit);
    eval = apply_correction(s, pos, fifty_scale(pos, *s.eval, raw), ply);
    if (eval >= beta) return eval;
    alpha = std::max(alpha, eval);
    best = eval;
    const bool checks_mode = first && s.options.qschecks;
    if (checks_mode)
      generate_moves(pos, list);
    else
      generate_noisy(pos, list);
    for (uint64_t i = 0; i < list.count; i++) {
      const Move m = list[i];
      if (is_capture(m))
        scores[i] = mvv_lva(pos, m);
      else if (flags_of(m) == PROMO_QUEEN)
        scores[i] = 0;
      else if (is_quiet(m) && checks_mode)
        scores[i] = QUIET_CHECK_SCORE;
      else
        scores[i] = INT32_MIN;
    }
  }

  Move best_move = NO_MOVE;
  uint32_t count = 0;
  // Our pinned pieces, found when the first move is made.
  constexpr Bitboard NOT_YET_KNOWN = ~Bitboard{0};
  Bitboard pinned = NOT_YET_KNOWN;
  for (uint64_t i = 0; i < list.count; i++) {
    pick_best(list, scores, i);
    const int32_t score = scores[i];
    if (score == INT32_MIN) break;
    const Move m = list[i];
    Position child;
    if (is_promotion(m) || checked || score == QUIET_CHECK_SCORE) {
      child = make_move(pos, m);
      if (pinned == NOT_YET_KNOWN && !checked) pinned = pinned_pieces(pos, pos.side_to_move);
      if (leaves_king_attacked(pos, m, child, checked, pinned)) continue;
      if (score == QUIET_CHECK_SCORE && !in_check(child)) continue;
    } else {
      const PieceKind captured = captured_kind(pos, m);
      if (eval + DELTA_MARGIN + SEE_VALUES[captured] <= alpha) continue;
      const PieceKind mover = kind_of(pos.board[from_sq(m)]);
      if ((mover == KING || SEE_VALUES[captured] < SEE_VALUES[mover]) && see(pos, m) < 0) continue;
      child = make_move(pos, m);
      if (pinned == NOT_YET_KNOWN && !checked) pinned = pinned_pieces(pos, pos.side_to_move);
      if (leaves_king_attacked(pos, m, child, checked, pinned)) continue;
    }
    prefetch(*s.table, child.key);
    prefetch_correction(s, child);
    if (s.network) update_accumulators(s.accumulators, *s.network, ply, pos, m, child);
    if (s.last_move_correction) t.ply_moves[ply] = {pos.board[from_sq(m)], static_cast<uint8_t>(to_sq(m))};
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
    store(*s.table, pos.key, best_move, score_to_tt(best, ply), std::clamp(raw, -SCORE_INFINITE, SCORE_INFINITE), 0,
          bound_for(best, alpha_received, beta));
  }
  return best;
}

}  // namespace tevo
