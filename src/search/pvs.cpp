#include "search/pvs.hpp"

#include <algorithm>
#include <cstdlib>

#include "eval/evaluate.hpp"
#include "moves/gives_check.hpp"
#include "moves/movegen.hpp"
#include "moves/pins.hpp"
#include "position/draw.hpp"
#include "search/correction.hpp"
#include "search/ordering.hpp"
#include "search/qsearch.hpp"
#include "search/see.hpp"
#include "search/time.hpp"

namespace tevo {

namespace {

constexpr int32_t RFP_MARGIN = 86;
constexpr int32_t NULL_MOVE_DIVISOR = 194;
constexpr int32_t FUTILITY_BASE = 99;
constexpr int32_t FUTILITY_PER_DEPTH = 78;
constexpr int32_t LMR_HISTORY_DIVISOR = 7971;
constexpr uint8_t MAX_DOUBLE_EXTENSIONS = 6;

// The side owns a piece other than king and pawns.
bool has_non_pawn_material(const Position& pos, Colour c) {
  return (pos.colours[c] & ~(pos.pieces[PAWN] | pos.pieces[KING])) != 0;
}

// The late-move pruning limit on the number of moves tried.
int32_t late_move_limit(int32_t depth, bool improving) {
  return (20 * depth * depth + 32) / (improving ? 10 : 20);
}

bool contains(const std::vector<Move>& moves, Move m) {
  return std::find(moves.begin(), moves.end(), m) != moves.end();
}

// What a child needs to know about the move that leads to it; pushes the
// parent's key. The caller pops it after the child's search.
void enter_child(Searcher& s, const Position& pos, const Position& child, Move m, int ply, bool gives_check,
                 uint8_t double_extensions) {
  PlyTables& t = *s.plies;
  t.double_extensions[ply + 1] = double_extensions;
  t.bad_check[ply + 1] = s.options.checkextsee && gives_check && see(pos, m) < 0;
  if (s.network) update_accumulators(s.accumulators, *s.network, ply, pos, m, child);
  s.key_history.push_back(pos.key);
  t.ply_moves[ply] = {pos.board[from_sq(m)], static_cast<uint8_t>(to_sq(m))};
}

// Null-move pruning: the score of passing, or nothing when it does not reach beta.
[[gnu::noinline]] std::optional<int32_t> null_move(Searcher& s, const Position& pos, int32_t beta, int32_t depth,
                                                   int32_t eval, int ply, bool cut_node) {
  PlyTables& t = *s.plies;
  const int32_t r = 4 + depth / 4 + std::min(2, (eval - beta) / NULL_MOVE_DIVISOR);
  t.double_extensions[ply + 1] = t.double_extensions[ply];
  t.bad_check[ply + 1] = false;
  if (s.network) update_accumulators(s.accumulators, *s.network, ply, pos, NO_MOVE, pos);
  s.key_history.push_back(pos.key);
  t.ply_moves[ply] = {EMPTY, 0};
  const Position child = make_null_move(pos);
  const int32_t score = -pvs(s, child, -beta, -beta + 1, depth - r, ply + 1, true, false, !cut_node);
  s.key_history.pop_back();
  if (s.stopped) return 0;
  if (score >= beta) return score < MATE_THRESHOLD ? score : beta;
  return std::nullopt;
}

// ProbCut: a capture whose shallow search beats beta by a margin cuts the node.
[[gnu::noinline]] std::optional<int32_t> probcut(Searcher& s, const Position& pos, int32_t beta, int32_t depth,
                                                 int32_t eval, int32_t raw, bool improving, int ply, bool cut_node,
                                                 const std::optional<TtHit>& hit) {
  const int32_t pcbeta = beta + s.options.probcutmargin - (improving ? 50 : 0);
  if (hit && hit->depth >= depth - 3 && (hit->bound == BOUND_UPPER || hit->bound == BOUND_EXACT) &&
      hit->score < pcbeta)
    return std::nullopt;
  MoveList noisy;
  generate_noisy(pos, noisy);
  const Bitboard pinned = pinned_pieces(pos, pos.side_to_move);
  for (const Move m : noisy) {
    if (!is_capture(m) && flags_of(m) != PROMO_QUEEN) continue;
    if (see(pos, m) < pcbeta - eval) continue;
    const Position child = make_move(pos, m);
    if (leaves_king_attacked(pos, m, child, false, pinned)) continue;
    prefetch(*s.table, child.key);
    prefetch_correction(s, child);
    const bool gives_check = in_check(child);
    enter_child(s, pos, child, m, ply, gives_check, s.plies->double_extensions[ply]);
    int32_t score = -qsearch(s, child, -pcbeta, -pcbeta + 1, ply + 1, true);
    if (score >= pcbeta && !s.stopped)
      score = -pvs(s, child, -pcbeta, -pcbeta + 1, depth - 4, ply + 1, false, gives_check, !cut_node);
    s.key_history.pop_back();
    if (s.stopped) return 0;
    if (score >= pcbeta) {
      store(*s.table, pos.key, m, score_to_tt(score, ply), std::clamp(raw, -SCORE_INFINITE, SCORE_INFINITE),
            depth - 3, BOUND_LOWER);
      return score;
    }
  }
  return std::nullopt;
}

// Adds the nodes spent below a root move to its entry.
void count_root_nodes(Searcher& s, Move m, uint64_t nodes) {
  for (RootNodeCount& c : s.root_node_counts)
    if (c.move == m) {
      c.nodes += nodes;
      return;
    }
  s.root_node_counts.push_back({m, nodes});
}

}  // namespace

int32_t pvs(Searcher& s, const Position& pos, int32_t alpha, int32_t beta, int32_t depth, int ply, bool after_null,
            bool checked, bool cut_node) {
  PlyTables& t = *s.plies;
  const bool pv_node = beta - alpha >= 2;
  const bool root = ply == 0;

  // Node entry
  t.pv_length[ply] = static_cast<uint64_t>(ply);
  poll_limits(s);
  if (s.stopped) return 0;
  if (!root) {
    if (pos.halfmove_clock > 99) return 0;
    if (is_repetition(s.key_history, s.root_history_len, pos)) return 0;
    if (insufficient_material(pos)) return 0;
    if (ply >= PLY_LIMIT) return ply_limit_eval(s, pos);
    // Mate-distance pruning: no score here can beat a mate already found nearer the root.
    alpha = std::max(alpha, ply - MATE_SCORE);
    beta = std::min(beta, MATE_SCORE - 1 - ply);
    if (alpha >= beta) return alpha;
  }
  // Check extension: a node in check is searched a ply deeper, so that forcing lines are
  // not cut off at the horizon, unless the checking move gave material away (bad_check).
  if (checked && !(s.options.checkextsee && t.bad_check[ply])) depth++;
  if (depth <= 0) return qsearch(s, pos, alpha, beta, ply, true);
  s.nodes++;
  const int32_t alpha_start = alpha;

  // Transposition table
  std::optional<TtHit> hit = probe(*s.table, pos.key);
  if (hit) hit->score = score_from_tt(hit->score, ply);
  const Move excluded = t.excluded_move[ply];
  if (!pv_node && excluded == NO_MOVE && hit && hit->depth >= depth && tt_cutoff(hit->bound, hit->score, alpha, beta))
    return hit->score;
  const Move table_move = hit ? hit->move : NO_MOVE;

  // Static evaluation
  int32_t raw = NO_EVAL, scaled = 0, eval = NO_EVAL;
  bool improving = false;
  if (checked) {
    t.static_eval[ply] = NO_EVAL;
  } else {
    const NodeEval e = static_eval_for_node(s, pos, ply, hit);
    raw = e.raw;
    scaled = e.scaled;
    eval = e.eval;
    t.static_eval[ply] = eval;
    improving = ply >= 2 && t.static_eval[ply - 2] != NO_EVAL && eval > t.static_eval[ply - 2];
  }

  // Internal iterative reduction: without a table move the ordering is poor and the
  // node probably new, so it is searched a ply shallower.
  if (table_move == NO_MOVE && depth >= 4 && excluded == NO_MOVE) depth--;

  // Whole-node pruning, at non-PV nodes not in check
  if (!pv_node && !checked) {
    // Reverse futility pruning: an evaluation this far above beta will rarely fall
    // below it in the few plies left, so it stands as the score.
    if (depth <= 6 && std::abs(eval) <= CORRECTED_LIMIT && eval - RFP_MARGIN * (depth - improving) >= beta)
      return eval;
    // Null-move pruning: if even passing holds beta in a reduced search, some real move
    // would too; not with only king and pawns, where zugzwang makes passing the better choice.
    if (!after_null && excluded == NO_MOVE && depth >= 2 && eval >= beta &&
        has_non_pawn_material(pos, pos.side_to_move)) {
      if (const auto score = null_move(s, pos, beta, depth, eval, ply, cut_node)) return *score;
    }
    // ProbCut: a capture whose reduced search beats beta by a margin predicts that the
    // full search would fail high too.
    if (s.options.probcut && std::abs(beta) <= CORRECTED_LIMIT && excluded == NO_MOVE && depth >= 5) {
      if (const auto score = probcut(s, pos, beta, depth, eval, raw, improving, ply, cut_node, hit)) return *score;
    }
  }

  // Move loop
  MoveList list;
  generate_moves(pos, list);
  ScoreList scores;
  bool staged = score_moves(s, pos, list, scores, table_move, ply);
  const bool endgame =
      s.options.endgamecare &&
      popcount(pos.pieces[KNIGHT] | pos.pieces[BISHOP] | pos.pieces[ROOK] | pos.pieces[QUEEN]) < 3;
  const bool prune_ok = !checked && !endgame && !pv_node && !root;
  const bool see_prune_ok = s.options.seeprune && !root && !checked && has_non_pawn_material(pos, pos.side_to_move);
  const QuietHistories histories = quiet_histories(s, pos, ply);
  // Our pinned pieces, found when the first move is made (many nodes make none).
  constexpr Bitboard NOT_YET_KNOWN = ~Bitboard{0};
  Bitboard pinned = NOT_YET_KNOWN;
  // Squares that check their king, found when the first quiet move is tested.
  CheckSquares checks;
  bool checks_known = false;
  auto node_checks = [&]() -> const CheckSquares& {
    if (!checks_known) checks = check_squares(pos);
    checks_known = true;
    return checks;
  };

  int32_t best = -SCORE_INFINITE;
  Move best_move = NO_MOVE;
  int32_t count = 0;
  std::array<Move, MAX_QUIETS_TRIED> quiets_tried;
  std::array<Move, MAX_CAPTURES_TRIED> captures_tried;
  uint32_t quiets_count = 0, captures_count = 0;

  for (uint64_t i = 0; i < list.count; i++) {
    pick_next_move(s, pos, list, scores, i, staged, ply);
    const Move m = list[i];
    if (m == excluded) continue;
    if (root) {
      if (contains(s.multipv_excluded, m)) continue;
      if (!s.searchmoves.empty() && !contains(s.searchmoves, m)) continue;
    }
    const uint32_t flags = flags_of(m);
    const bool quiet = is_quiet(m);

    // Pruning of quiet moves at shallow non-PV nodes, before making them, unless the
    // move gives check (the dearest test, so it comes last).
    if ((flags == QUIET || flags == DOUBLE_PUSH) && depth < 5 && prune_ok && best >= -CORRECTED_LIMIT &&
        // late-move pruning: in a well-ordered list, quiet moves this late hardly ever raise alpha
        (count + 1 > late_move_limit(depth, improving) ||
         // futility pruning: no quiet move lifts an evaluation this far below alpha above it
         eval + FUTILITY_BASE + FUTILITY_PER_DEPTH * depth <= alpha ||
         // history pruning: a move that keeps failing elsewhere is not worth a search here
         (s.options.histprune > 0 && count > 0 && m != t.killers[ply][0] && m != t.killers[ply][1] &&
          quiet_score(histories, pos, m) < -s.options.histprune * depth)) &&
        !quiet_move_gives_check(pos, m, node_checks()))
      continue;

    const Position child = make_move(pos, m);
    if (pinned == NOT_YET_KNOWN && !checked) pinned = pinned_pieces(pos, pos.side_to_move);
    if (leaves_king_attacked(pos, m, child, checked, pinned)) continue;
    prefetch(*s.table, child.key);
    prefetch_correction(s, child);
    const bool gives_check = in_check(child);

    // Singular extension: if every other move, searched without the table move at half
    // depth, stays below the table score by a margin, the table move is the only good
    // one and is searched a ply deeper (two plies when far ahead: a double extension,
    // limited per line). Multi-cut: if another move reaches that margin and it still
    // beats beta, several moves fail high and the node is cut. Negative extension: if
    // another move reaches it and the table score holds beta, the table move is not
    // alone, so it is searched a ply shallower.
    int32_t extension = 0;
    if (m == table_move && !root && excluded == NO_MOVE && s.options.singular && depth >= 8 && hit &&
        (hit->bound == BOUND_LOWER || hit->bound == BOUND_EXACT) && depth <= hit->depth + 3 &&
        std::abs(hit->score) < MATE_THRESHOLD) {
      const int32_t sbeta = hit->score - (18 * depth) / 8;
      t.excluded_move[ply] = m;
      const int32_t score = pvs(s, pos, sbeta - 1, sbeta, (depth - 1) / 2, ply, after_null, checked, cut_node);
      t.excluded_move[ply] = NO_MOVE;
      if (s.stopped) return 0;
      if (score < sbeta) {
        extension = 1;
        if (score < sbeta - 20 && !pv_node && s.options.singularmore &&
            t.double_extensions[ply] < MAX_DOUBLE_EXTENSIONS)
          extension = 2;
      } else {
        if (sbeta >= beta) return sbeta;
        extension = s.options.singularmore && beta <= hit->score ? -1 : 0;
      }
    }

    // Late-move and futility pruning again, after making the move. Only castling gets
    // here (other quiet moves met the same test before they were made); it stays
    // because the castling moves it prunes count as tried, and the node counts depend on it.
    if (quiet && !gives_check && prune_ok && best > -MATE_THRESHOLD && depth <= 4 &&
        (count + 1 > late_move_limit(depth, improving) ||
         eval + FUTILITY_BASE + FUTILITY_PER_DEPTH * depth <= alpha)) {
      count++;
      continue;
    }

    // SEE pruning: a move that loses more in the exchange on its square than a shallow
    // search can win back is skipped.
    if (!is_promotion(m) && see_prune_ok && !gives_check && best > -MATE_THRESHOLD) {
      if (quiet) {
        if (s.options.seequiets && depth < 9 && see(pos, m) < -25 * depth * depth) {
          count++;
          continue;
        }
      } else if (depth < 7 && scores[i] < 0 && see(pos, m) < -101 * depth) {
        count++;
        continue;
      }
    }

    enter_child(s, pos, child, m, ply, gives_check,
                static_cast<uint8_t>(t.double_extensions[ply] + (extension == 2 ? 1 : 0)));
    const uint64_t nodes_before = s.nodes;

    int32_t score;
    if (count == 0) {
      score = -pvs(s, child, -beta, -alpha, depth + extension - 1, ply + 1, false, gives_check,
                   !(pv_node || cut_node));
    } else {
      // Late-move reductions: moves late in the ordering rarely beat alpha, so they get a
      // shallower null-window search; one that beats alpha is searched again at full depth.
      int32_t r = 0;
      if (depth >= 3 && quiet && !checked && (!gives_check || s.options.checkreduce)) {
        const bool killer = m == t.killers[ply][0] || m == t.killers[ply][1];
        r = (*s.reductions)[std::min(depth, 63)][std::min(count + 1, 63)] - killer -
            quiet_score(histories, pos, m) / LMR_HISTORY_DIVISOR + (cut_node ? s.options.cutnodereduce : 0) -
            gives_check + !improving - pv_node;
        if (endgame) {
          r -= 1;
          if (kind_of(pos.board[from_sq(m)]) == PAWN) r = 0;
        }
        r = std::clamp(r, 0, depth - 2);
      } else if (s.options.badcapturereduce > 0 && !checked && is_capture(m) && !is_promotion(m) && depth >= 3) {
        r = gives_check ? 0 : scores[i] < 0 ? std::min(s.options.badcapturereduce, depth - 2) : 0;
      } else if (s.options.evasionreduce && checked && depth >= 3) {
        r = quiet && !gives_check && count + 1 >= 3 ? 1 : 0;
      }
      score = -pvs(s, child, -alpha - 1, -alpha, depth - 1 - r, ply + 1, false, gives_check, true);
      if (r > 0 && score > alpha)
        score = -pvs(s, child, -alpha - 1, -alpha, depth - 1, ply + 1, false, gives_check, !cut_node);
      if (score > alpha && score < beta)
        score = -pvs(s, child, -beta, -alpha, depth - 1, ply + 1, false, gives_check, false);
    }

    s.key_history.pop_back();
    if (root && s.options.timemore) count_root_nodes(s, m, s.nodes - nodes_before);
    if (s.stopped) return 0;

    if (score > best) {
      best = score;
      if (score > alpha) {
        auto& row = t.pv_table[ply];
        const auto& child_row = t.pv_table[ply + 1];
        row[ply] = m;
        const uint64_t child_length = t.pv_length[ply + 1];
        for (uint64_t j = static_cast<uint64_t>(ply) + 1; j < child_length; j++) row[j] = child_row[j];
        t.pv_length[ply] = std::max<uint64_t>(child_length, static_cast<uint64_t>(ply) + 1);
        if (score >= beta) {
          // Beta cutoff
          if (quiet) update_quiet_stats(s, pos, m, depth, ply, quiets_tried.data(), quiets_count);
          if (s.options.capturehistory)
            update_capture_history(s, pos, m, depth, captures_tried.data(), captures_count);
          best_move = m;
          count++;
          break;
        }
        best_move = m;
        alpha = score;
      }
    }
    if (quiet) {
      if (quiets_count < MAX_QUIETS_TRIED) quiets_tried[quiets_count++] = m;
    } else if (is_capture(m)) {
      if (captures_count < MAX_CAPTURES_TRIED) captures_tried[captures_count++] = m;
    }
    count++;
  }

  // End of node
  if (count == 0) {
    if (excluded != NO_MOVE) return alpha;
    return checked ? ply - MATE_SCORE : 0;
  }
  if (excluded != NO_MOVE) return best;
  const Bound bound = bound_for(best, alpha_start, beta);
  // Correction history: learn how far searched scores lie from the static evaluation in
  // similar positions, when a quiet result bounds the error in one direction (not a
  // fail high at or below the evaluation, nor a fail low at or above it).
  if (!checked && s.options.correction && (best_move == NO_MOVE || is_quiet(best_move)) &&
      std::abs(best) <= CORRECTED_LIMIT && !(best <= eval && best >= beta) &&
      !(best <= alpha_start && best >= eval && best < beta))
    update_correction(s, pos, scaled, best, depth, ply);
  if (!(root && (!s.multipv_excluded.empty() || !s.searchmoves.empty())))
    store(*s.table, pos.key, best_move, score_to_tt(best, ply), std::clamp(raw, -SCORE_INFINITE, SCORE_INFINITE),
          depth, bound);
  return best;
}

}  // namespace tevo
