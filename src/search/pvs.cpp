#include "search/pvs.hpp"

#include <algorithm>
#include <array>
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
#include "search/tuning.hpp"
#include "types/assert.hpp"

namespace tevo {

namespace {

// The largest index into either dimension of the reduction table.
constexpr int32_t REDUCTION_INDEX_MAX = static_cast<int32_t>(std::tuple_size_v<ReductionTable>) - 1;

// The lowest depth a node is entered with: the null-move search of the
// shallowest node it runs at, with the largest reduction. Every other child
// search keeps a depth of at least zero.
constexpr int32_t LOWEST_DEPTH =
    NULL_MOVE_MIN_DEPTH -
    (NULL_MOVE_BASE_REDUCTION + NULL_MOVE_MIN_DEPTH / NULL_MOVE_DEPTH_DIVISOR + NULL_MOVE_MAX_EVAL_REDUCTION);

// A child is searched at most two plies deeper than its parent (check plus
// double extension), and pvs returns before PLY_LIMIT + 1 indexes a per-ply array.
static_assert(PLY_LIMIT + 1 < MAX_PLY);

// What a node knows before its first move: fixed through the move loop.
struct Node {
  const Position& pos;
  int ply;
  int32_t depth;  // after the check extension and internal iterative reduction
  int32_t eval;   // the static evaluation, NO_EVAL in check
  bool improving;
  bool pv_node;
  bool root;
  bool checked;
  bool cut_node;
  bool endgame = false;       // endgamecare with few pieces left
  bool prune_ok = false;      // shallow move pruning: not in check, not PV, not the root, not an endgame
  bool see_prune_ok = false;  // SEE pruning: seeprune, not the root, not in check, a piece beside the pawns
};

// The side owns a piece other than king and pawns.
bool has_non_pawn_material(const Position& pos, Colour c) {
  return (pos.colours[c] & ~(pos.pieces[PAWN] | pos.pieces[KING])) != 0;
}

bool contains(const std::vector<Move>& moves, Move m) {
  return std::find(moves.begin(), moves.end(), m) != moves.end();
}

// ---- Node entry ----

// A draw by rule inside the tree: the fifty-move rule, a repetition, or too
// little material for either side to mate.
bool is_draw(const Searcher& s, const Position& pos) {
  return pos.halfmove_clock > 99 || is_repetition(s.key_history, s.root_history_len, pos) ||
         insufficient_material(pos);
}

// Mate-distance pruning: nothing here can score better than mating on the
// next ply or worse than being mated now, so the window shrinks to that;
// true when nothing is left of it.
bool mate_distance_prune(int32_t& alpha, int32_t& beta, int ply) {
  alpha = std::max(alpha, ply - MATE_SCORE);
  beta = std::min(beta, MATE_SCORE - 1 - ply);
  return alpha >= beta;
}

// Check extension: a node in check is searched a ply deeper, so that forcing
// lines are not cut off at the horizon; not after a check that gave material
// away (bad_check), which is rarely more than a spite check.
int32_t check_extension(const Searcher& s, int ply, bool checked) {
  return checked && !(s.options.checkextsee && s.plies->bad_check[ply]) ? 1 : 0;
}

// A stored result at least as deep as this search whose bound settles the window.
bool table_cutoff(const std::optional<TtHit>& hit, int32_t depth, int32_t alpha, int32_t beta) {
  return hit && hit->depth >= depth && tt_cutoff(hit->bound, hit->score, alpha, beta);
}

// Improving: the evaluation is higher than at our previous turn, so a fail
// high is likelier and a fail low rarer; the margins lean on it.
bool is_improving(const PlyTables& t, int ply, int32_t eval) {
  return ply >= 2 && t.static_eval[ply - 2] != NO_EVAL && eval > t.static_eval[ply - 2];
}

// Internal iterative reduction: without a table move the ordering is poor and
// the node probably new, so it is searched a ply shallower.
bool internal_iterative_reduction(Move table_move, int32_t depth, Move excluded) {
  return table_move == NO_MOVE && depth >= IIR_MIN_DEPTH && excluded == NO_MOVE;
}

// ---- Whole-node pruning (non-PV nodes not in check) ----

// Reverse futility pruning: an evaluation this far above beta will rarely fall
// below it in the few plies left, so it stands as the score.
bool reverse_futility(const Node& n, int32_t beta) {
  return n.depth <= RFP_MAX_DEPTH && std::abs(n.eval) <= CORRECTED_LIMIT &&
         n.eval - RFP_MARGIN * (n.depth - n.improving) >= beta;
}

// Null move allowed: the evaluation holds beta already; not twice in a row,
// not inside a singular verification, and not with only king and pawns, where
// zugzwang makes passing better than any move.
bool null_move_allowed(const Node& n, int32_t beta, bool after_null, Move excluded) {
  return !after_null && excluded == NO_MOVE && n.depth >= NULL_MOVE_MIN_DEPTH && n.eval >= beta &&
         has_non_pawn_material(n.pos, n.pos.side_to_move);
}

// The null-move reduction: deeper for deep nodes and for evaluations far above beta.
int32_t null_move_reduction(int32_t depth, int32_t eval, int32_t beta) {
  return NULL_MOVE_BASE_REDUCTION + depth / NULL_MOVE_DEPTH_DIVISOR +
         std::min(NULL_MOVE_MAX_EVAL_REDUCTION, (eval - beta) / NULL_MOVE_EVAL_DIVISOR);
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

// Null-move pruning: if even passing holds beta in a reduced search, some
// real move would too. The score of passing, or nothing when it fails low.
// A mate found this way proves nothing about the moves, so it returns beta.
[[gnu::noinline]] std::optional<int32_t> null_move(Searcher& s, const Position& pos, int32_t beta, int32_t depth,
                                                   int32_t eval, int ply, bool cut_node) {
  PlyTables& t = *s.plies;
  const int32_t r = null_move_reduction(depth, eval, beta);
  t.double_extensions[ply + 1] = t.double_extensions[ply];
  t.bad_check[ply + 1] = false;
  // The child first, so that its cluster is on its way during the copy of the accumulators.
  const Position child = make_null_move(pos);
  prefetch(*s.table, child.key);
  prefetch_correction(s, child);
  if (s.network) update_accumulators(s.accumulators, *s.network, ply, pos, NO_MOVE, pos);
  s.key_history.push_back(pos.key);
  t.ply_moves[ply] = {EMPTY, 0};
  const int32_t score = -pvs(s, child, -beta, -beta + 1, depth - r, ply + 1, true, false, !cut_node);
  s.key_history.pop_back();
  if (s.stopped) return 0;
  if (score >= beta) return score < MATE_THRESHOLD ? score : beta;
  return std::nullopt;
}

// ProbCut allowed: beta is no mate score, the node is deep enough and not a
// singular verification.
bool probcut_allowed(const Searcher& s, const Node& n, int32_t beta, Move excluded) {
  return s.options.probcut && std::abs(beta) <= CORRECTED_LIMIT && excluded == NO_MOVE && n.depth >= PROBCUT_MIN_DEPTH;
}

// ProbCut: a capture whose reduced search beats beta by a margin predicts
// that the full search would fail high too. Skipped when the table already
// holds as deep a result below that margin. The score when a capture cuts.
[[gnu::noinline]] std::optional<int32_t> probcut(Searcher& s, const Position& pos, int32_t beta, int32_t depth,
                                                 int32_t eval, int32_t raw, bool improving, int ply, bool cut_node,
                                                 const std::optional<TtHit>& hit) {
  const int32_t pcbeta = beta + s.options.probcutmargin - (improving ? PROBCUT_IMPROVING_DISCOUNT : 0);
  if (hit && hit->depth >= depth - PROBCUT_DEPTH_CREDIT &&
      (hit->bound == BOUND_UPPER || hit->bound == BOUND_EXACT) && hit->score < pcbeta)
    return std::nullopt;
  MoveList noisy;
  generate_noisy(pos, noisy);
  const Bitboard pinned = pinned_pieces(pos, pos.side_to_move);
  for (const Move m : noisy) {
    if (!is_capture(m) && flags_of(m) != PROMO_QUEEN) continue;
    // The exchange alone must already win what the margin asks for.
    if (see(pos, m) < pcbeta - eval) continue;
    const Position child = make_move(pos, m);
    if (leaves_king_attacked(pos, m, child, false, pinned)) continue;
    prefetch(*s.table, child.key);
    prefetch_correction(s, child);
    const bool gives_check = in_check(child);
    enter_child(s, pos, child, m, ply, gives_check, s.plies->double_extensions[ply]);
    // A quiescence search first: most captures fail there, cheaply.
    int32_t score = -qsearch(s, child, -pcbeta, -pcbeta + 1, ply + 1, true);
    if (score >= pcbeta && !s.stopped)
      score = -pvs(s, child, -pcbeta, -pcbeta + 1, depth - PROBCUT_REDUCTION, ply + 1, false, gives_check, !cut_node);
    s.key_history.pop_back();
    if (s.stopped) return 0;
    if (score >= pcbeta) {
      TEVO_ASSERT(score > -SCORE_INFINITE && score < SCORE_INFINITE);
      store(*s.table, pos.key, m, score_to_tt(score, ply), std::clamp(raw, -SCORE_INFINITE, SCORE_INFINITE),
            depth - PROBCUT_DEPTH_CREDIT, BOUND_LOWER);
      return score;
    }
  }
  return std::nullopt;
}

// Reverse futility, null move and ProbCut, in this order: the node's score
// when one of them cuts it.
std::optional<int32_t> prune_node(Searcher& s, const Node& n, int32_t beta, int32_t raw, bool after_null,
                                  Move excluded, const std::optional<TtHit>& hit) {
  if (reverse_futility(n, beta)) return n.eval;
  if (null_move_allowed(n, beta, after_null, excluded)) {
    if (const auto score = null_move(s, n.pos, beta, n.depth, n.eval, n.ply, n.cut_node)) return score;
  }
  if (probcut_allowed(s, n, beta, excluded)) {
    if (const auto score = probcut(s, n.pos, beta, n.depth, n.eval, raw, n.improving, n.ply, n.cut_node, hit))
      return score;
  }
  return std::nullopt;
}

// ---- Per-move pruning ----

// Moves that are not searched at the root: lines already found (MultiPV) and
// moves outside searchmoves.
bool skipped_at_root(const Searcher& s, Move m) {
  return contains(s.multipv_excluded, m) || (!s.searchmoves.empty() && !contains(s.searchmoves, m));
}

// The late-move pruning limit on the number of moves tried.
int32_t late_move_limit(int32_t depth, bool improving) {
  // Two divisions by constants rather than one by a chosen divisor: the
  // compiler multiplies instead of dividing.
  const int32_t moves = LMP_DEPTH_FACTOR * depth * depth + LMP_BASE;
  return improving ? moves / LMP_DIVISOR_IMPROVING : moves / LMP_DIVISOR;
}

// Late-move pruning: in a well-ordered list, quiet moves this late hardly ever raise alpha.
bool late_move_prunable(const Node& n, int32_t count) { return count + 1 > late_move_limit(n.depth, n.improving); }

// Futility pruning: no quiet move lifts an evaluation this far below alpha above it.
bool futile(const Node& n, int32_t alpha) { return n.eval + FUTILITY_BASE + FUTILITY_PER_DEPTH * n.depth <= alpha; }

// History pruning (histprune): a quiet move that keeps failing elsewhere is
// not worth a search here; killers, which cut at this ply, are kept.
bool history_prunable(const Searcher& s, const Node& n, Move m, int32_t count, const QuietHistories& h) {
  const auto& killers = s.plies->killers[n.ply];
  return s.options.histprune > 0 && count > 0 && m != killers[0] && m != killers[1] &&
         quiet_score(h, n.pos, m) < -s.options.histprune * n.depth;
}

// The squares that check the enemy king, found when the first move is
// tested (many nodes test none).
struct LazyCheckSquares {
  explicit LazyCheckSquares(const Position& p) : pos(p) {}
  const CheckSquares& get() {
    if (!known) squares = check_squares(pos);
    known = true;
    return squares;
  }
  const Position& pos;
  CheckSquares squares;
  bool known = false;
};

// Late-move, futility and history pruning of a plain quiet move at a shallow
// non-PV node, before it is made. Once a move has scored above the mate
// range, so that pruning cannot leave the node looking lost; never a checking
// move (the dearest test, so it comes last), as checks are the forcing moves
// a shallow search misjudges.
bool prune_before_making(const Searcher& s, const Node& n, Move m, int32_t best, int32_t alpha, int32_t count,
                         const QuietHistories& h, LazyCheckSquares& checks) {
  const uint32_t flags = flags_of(m);
  return (flags == QUIET || flags == DOUBLE_PUSH) && n.depth <= QUIET_PRUNING_MAX_DEPTH && n.prune_ok &&
         best >= -CORRECTED_LIMIT &&
         (late_move_prunable(n, count) || futile(n, alpha) || history_prunable(s, n, m, count, h)) &&
         !plain_move_gives_check(n.pos, m, checks.get());
}

// Late-move and futility pruning again, after making the move. Only castling
// gets here (other quiet moves met the same test before they were made); it
// stays because the castling moves it prunes count as tried, and the node
// counts depend on it.
bool prune_after_making(const Node& n, bool quiet, bool gives_check, int32_t best, int32_t alpha, int32_t count) {
  return quiet && !gives_check && n.prune_ok && best > -MATE_THRESHOLD && n.depth <= QUIET_PRUNING_MAX_DEPTH &&
         (late_move_prunable(n, count) || futile(n, alpha));
}

// SEE pruning: a move that loses more in the exchange on its square than a
// shallow search can win back is skipped; quiet moves (seequiets) against a
// margin growing with depth squared, losing captures with depth. Promotions
// and checks are kept: their worth is not in the exchange.
bool see_prunable(const Searcher& s, const Node& n, Move m, bool quiet, bool gives_check, int32_t best,
                  int32_t move_score) {
  if (is_promotion(m) || !n.see_prune_ok || gives_check || best <= -MATE_THRESHOLD) return false;
  if (quiet)
    return s.options.seequiets && n.depth <= SEE_QUIET_MAX_DEPTH &&
           see(n.pos, m) < -SEE_QUIET_MARGIN * n.depth * n.depth;
  return n.depth <= SEE_CAPTURE_MAX_DEPTH && move_score < 0 && see(n.pos, m) < -SEE_CAPTURE_MARGIN * n.depth;
}

// ---- Extensions ----

// The singular test is worth running for the table move when the table says
// it is good (a lower or exact bound, nearly as deep, not a mate) at a deep
// node that is not itself a singular verification.
bool singular_candidate(const Searcher& s, const Node& n, Move m, Move table_move, Move excluded,
                        const std::optional<TtHit>& hit) {
  return m == table_move && !n.root && excluded == NO_MOVE && s.options.singular && n.depth >= SINGULAR_MIN_DEPTH &&
         hit && (hit->bound == BOUND_LOWER || hit->bound == BOUND_EXACT) &&
         n.depth <= hit->depth + SINGULAR_DEPTH_SLACK && std::abs(hit->score) < MATE_THRESHOLD;
}

// What the singular test decides: the table move's extension, or a score
// for the whole node.
struct SingularOutcome {
  int32_t extension = 0;
  std::optional<int32_t> node_score;
};

// Singular extension: every other move is searched at half depth against the
// table score less a margin. If all stay below it, the table move is the only
// good one and is searched a ply deeper (two when far below: a double
// extension, limited per line). Multi-cut: if another move reaches the margin
// and it still beats beta, several moves fail high and the node is cut.
// Negative extension: if another move reaches it and the table score holds
// beta, the table move is not alone, so it is searched a ply shallower.
SingularOutcome singular_extension(Searcher& s, const Node& n, Move m, const TtHit& hit, int32_t beta,
                                   bool after_null) {
  PlyTables& t = *s.plies;
  const int32_t sbeta = hit.score - SINGULAR_MARGIN_EIGHTHS * n.depth / 8;
  t.excluded_move[n.ply] = m;
  const int32_t score = pvs(s, n.pos, sbeta - 1, sbeta, (n.depth - 1) / 2, n.ply, after_null, n.checked, n.cut_node);
  t.excluded_move[n.ply] = NO_MOVE;
  if (s.stopped) return {0, 0};
  if (score < sbeta) {
    if (score < sbeta - DOUBLE_EXTENSION_MARGIN && !n.pv_node && s.options.singularmore &&
        t.double_extensions[n.ply] < MAX_DOUBLE_EXTENSIONS)
      return {2, std::nullopt};
    return {1, std::nullopt};
  }
  if (sbeta >= beta) return {0, sbeta};
  return {s.options.singularmore && beta <= hit.score ? -1 : 0, std::nullopt};
}

// ---- Reductions ----

// Late-move reduction of a quiet move: from the table by depth and move
// number, less for killers, good history, checks, PV nodes and an improving
// position (where late moves more often matter), more at cut nodes.
int32_t late_move_reduction(const Searcher& s, const Node& n, Move m, bool gives_check, int32_t count,
                            const QuietHistories& h) {
  const auto& killers = s.plies->killers[n.ply];
  const bool killer = m == killers[0] || m == killers[1];
  int32_t r = (*s.reductions)[std::min(n.depth, REDUCTION_INDEX_MAX)][std::min(count + 1, REDUCTION_INDEX_MAX)] -
              killer - quiet_score(h, n.pos, m) / LMR_HISTORY_DIVISOR + (n.cut_node ? s.options.cutnodereduce : 0) -
              gives_check + !n.improving - n.pv_node;
  // endgamecare: with few pieces a quiet move, and a pawn move above all, may decide the game.
  if (n.endgame) {
    r -= 1;
    if (kind_of(n.pos.board[from_sq(m)]) == PAWN) r = 0;
  }
  // The reduced search keeps at least one ply.
  return std::clamp(r, 0, n.depth - 2);
}

// The reduction of a move after the first: late quiet moves; losing captures
// (badcapturereduce), which seldom win back what they give; late quiet check
// evasions (evasionreduce).
int32_t reduction(const Searcher& s, const Node& n, Move m, bool quiet, bool gives_check, int32_t count,
                  int32_t move_score, const QuietHistories& h) {
  if (n.depth >= REDUCTION_MIN_DEPTH && quiet && !n.checked && (!gives_check || s.options.checkreduce))
    return late_move_reduction(s, n, m, gives_check, count, h);
  if (s.options.badcapturereduce > 0 && !n.checked && is_capture(m) && !is_promotion(m) &&
      n.depth >= REDUCTION_MIN_DEPTH)
    return gives_check ? 0 : move_score < 0 ? std::min(s.options.badcapturereduce, n.depth - 2) : 0;
  if (s.options.evasionreduce && n.checked && n.depth >= REDUCTION_MIN_DEPTH)
    return quiet && !gives_check && count + 1 >= EVASION_REDUCTION_MIN_MOVE ? 1 : 0;
  return 0;
}

// A move after the first: moves late in the ordering rarely beat alpha, so
// they get a null-window search at reduced depth; one that beats alpha is
// searched again at full depth, and with the full window if its score lands
// inside it (a new principal variation).
int32_t search_later_move(Searcher& s, const Node& n, const Position& child, int32_t alpha, int32_t beta,
                          bool gives_check, int32_t r) {
  const int32_t child_ply = n.ply + 1;
  int32_t score = -pvs(s, child, -alpha - 1, -alpha, n.depth - 1 - r, child_ply, false, gives_check, true);
  if (r > 0 && score > alpha)
    score = -pvs(s, child, -alpha - 1, -alpha, n.depth - 1, child_ply, false, gives_check, !n.cut_node);
  if (score > alpha && score < beta)
    score = -pvs(s, child, -beta, -alpha, n.depth - 1, child_ply, false, gives_check, false);
  return score;
}

// ---- After a move ----

// Adds the nodes spent below a root move to its entry.
void count_root_nodes(Searcher& s, Move m, uint64_t nodes) {
  for (RootNodeCount& c : s.root_node_counts)
    if (c.move == m) {
      c.nodes += nodes;
      return;
    }
  s.root_node_counts.push_back({m, nodes});
}

// The principal variation of this ply becomes the move followed by the child's.
void update_pv(PlyTables& t, int ply, Move m) {
  auto& row = t.pv_table[ply];
  const auto& child_row = t.pv_table[ply + 1];
  row[ply] = m;
  const uint64_t child_length = t.pv_length[ply + 1];
  for (uint64_t j = static_cast<uint64_t>(ply) + 1; j < child_length; j++) row[j] = child_row[j];
  t.pv_length[ply] = std::max<uint64_t>(child_length, static_cast<uint64_t>(ply) + 1);
}

// The moves searched before the cutoff move, which failed where it succeeded.
struct TriedMoves {
  std::array<Move, MAX_QUIETS_TRIED> quiets;
  std::array<Move, MAX_CAPTURES_TRIED> captures;
  uint32_t quiets_count = 0;
  uint32_t captures_count = 0;

  // Quiet moves and captures while there is room; promotions without capture nowhere.
  void record(Move m, bool quiet) {
    if (quiet) {
      if (quiets_count < MAX_QUIETS_TRIED) quiets[quiets_count++] = m;
    } else if (is_capture(m)) {
      if (captures_count < MAX_CAPTURES_TRIED) captures[captures_count++] = m;
    }
  }
};

// History updates after a beta cutoff: a quiet cutoff move becomes a killer
// and countermove and its histories are rewarded, those of the quiet moves
// tried before it penalised, so the move is tried earlier next time in
// similar positions; the capture history learns the same of captures.
void update_histories_on_cutoff(Searcher& s, const Node& n, Move m, bool quiet, const TriedMoves& tried) {
  if (quiet) update_quiet_stats(s, n.pos, m, n.depth, n.ply, tried.quiets.data(), tried.quiets_count);
  if (s.options.capturehistory)
    update_capture_history(s, n.pos, m, n.depth, tried.captures.data(), tried.captures_count);
}

// ---- End of node ----

// Correction history learns only from results that show the static
// evaluation's error in one direction: a quiet best move (or none; a capture
// changes the material the evaluation saw), no mate score, neither a fail
// high at or below the evaluation nor a fail low at or above it.
bool correction_learns(const Searcher& s, const Node& n, Move best_move, int32_t best, int32_t alpha_start,
                       int32_t beta) {
  return !n.checked && s.options.correction && (best_move == NO_MOVE || is_quiet(best_move)) &&
         std::abs(best) <= CORRECTED_LIMIT && !(best <= n.eval && best >= beta) &&
         !(best <= alpha_start && best >= n.eval && best < beta);
}

// The node's search; pvs checks what goes in and comes out.
[[gnu::always_inline]] inline int32_t search_node(Searcher& s, const Position& pos, int32_t alpha, int32_t beta,
                                                  int32_t depth, int ply, bool after_null, bool checked,
                                                  bool cut_node) {
  PlyTables& t = *s.plies;
  const bool pv_node = beta - alpha >= 2;
  const bool root = ply == 0;

  // Node entry
  t.pv_length[ply] = static_cast<uint64_t>(ply);
  poll_limits(s);
  if (s.stopped) return 0;
  if (!root) {
    if (is_draw(s, pos)) return 0;
    if (ply >= PLY_LIMIT) return ply_limit_eval(s, pos);
    if (mate_distance_prune(alpha, beta, ply)) return alpha;
  }
  depth += check_extension(s, ply, checked);
  if (depth <= 0) return qsearch(s, pos, alpha, beta, ply, true);
  s.nodes++;
  const int32_t alpha_start = alpha;

  // Transposition table
  std::optional<TtHit> hit = probe(*s.table, pos.key);
  if (hit) hit->score = score_from_tt(hit->score, ply);
  const Move excluded = t.excluded_move[ply];
  if (!pv_node && excluded == NO_MOVE && table_cutoff(hit, depth, alpha, beta)) return hit->score;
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
    improving = is_improving(t, ply, eval);
  }
  if (internal_iterative_reduction(table_move, depth, excluded)) depth--;
  TEVO_ASSERT(depth >= 1);

  Node n{pos, ply, depth, eval, improving, pv_node, root, checked, cut_node};
  if (!pv_node && !checked) {
    if (const auto score = prune_node(s, n, beta, raw, after_null, excluded, hit)) return *score;
  }

  // Move loop
  const QuietHistories histories = quiet_histories(s, pos, ply);
  prefetch_quiet_histories(histories, pos);  // read by the quiet moves' scores, after the captures'
  MoveList list;
  generate_moves(pos, list);
  ScoreList scores;
  bool staged = score_moves(s, pos, list, scores, table_move, ply);
  n.endgame = s.options.endgamecare &&
              popcount(pos.pieces[KNIGHT] | pos.pieces[BISHOP] | pos.pieces[ROOK] | pos.pieces[QUEEN]) <
                  ENDGAME_CARE_PIECES;
  n.prune_ok = !checked && !n.endgame && !pv_node && !root;
  n.see_prune_ok = s.options.seeprune && !root && !checked && has_non_pawn_material(pos, pos.side_to_move);
  // Our pinned pieces, found when the first move is made (many nodes make none).
  constexpr Bitboard NOT_YET_KNOWN = ~Bitboard{0};
  Bitboard pinned = NOT_YET_KNOWN;
  LazyCheckSquares checks(pos);

  int32_t best = -SCORE_INFINITE;
  Move best_move = NO_MOVE;
  int32_t count = 0;  // moves searched, or pruned after making them
  TriedMoves tried;

  // Where the next pick stands, found while the move before it is searched
  // (0: not found), so that its child's cluster is on its way meanwhile.
  uint64_t next_pick = 0;
  for (uint64_t i = 0; i < list.count; i++) {
    if (next_pick) {
      take_pick(list, scores, i, next_pick);
      next_pick = 0;
    } else {
      pick_next_move(s, pos, list, scores, i, staged, ply);
    }
    const Move m = list[i];
    if (m == excluded || (root && skipped_at_root(s, m))) continue;
    const bool quiet = is_quiet(m);
    if (prune_before_making(s, n, m, best, alpha, count, histories, checks)) continue;

    const Position child = make_move(pos, m);
    if (pinned == NOT_YET_KNOWN && !checked) pinned = pinned_pieces(pos, pos.side_to_move);
    if (leaves_king_attacked(pos, m, child, checked, pinned)) continue;
    prefetch(*s.table, child.key);
    prefetch_correction(s, child);
    // From the node's check squares where the move is plain (most are);
    // castling, en passant and promotions are tested on the child.
    const bool gives_check = is_plain_move(m) ? plain_move_gives_check(pos, m, checks.get()) : in_check(child);

    int32_t extension = 0;
    if (singular_candidate(s, n, m, table_move, excluded, hit)) {
      const SingularOutcome singular = singular_extension(s, n, m, *hit, beta, after_null);
      if (singular.node_score) return *singular.node_score;
      extension = singular.extension;
    }

    if (prune_after_making(n, quiet, gives_check, best, alpha, count) ||
        see_prunable(s, n, m, quiet, gives_check, best, scores[i])) {
      count++;
      continue;
    }

    // The next move's cluster, asked for now, is on its way while this move
    // is searched. The scores do not change while not staged, so the pick
    // found now is the one the scan would find then.
    if (!staged && i + 1 < list.count) {
      next_pick = best_index(scores.data(), i + 1, list.count);
      prefetch(*s.table, key_after(pos, list[next_pick]));
    }
    enter_child(s, pos, child, m, ply, gives_check,
                static_cast<uint8_t>(t.double_extensions[ply] + (extension == 2 ? 1 : 0)));
    const uint64_t nodes_before = s.nodes;
    int32_t score;
    if (count == 0)
      score = -pvs(s, child, -beta, -alpha, depth + extension - 1, ply + 1, false, gives_check,
                   !(pv_node || cut_node));
    else
      score = search_later_move(s, n, child, alpha, beta, gives_check,
                                reduction(s, n, m, quiet, gives_check, count, scores[i], histories));
    s.key_history.pop_back();
    if (root && s.options.timemore) count_root_nodes(s, m, s.nodes - nodes_before);
    if (s.stopped) return 0;

    if (score > best) {
      best = score;
      if (score > alpha) {
        update_pv(t, ply, m);
        best_move = m;
        if (score >= beta) {
          update_histories_on_cutoff(s, n, m, quiet, tried);
          count++;
          break;
        }
        alpha = score;
      }
    }
    tried.record(m, quiet);
    count++;
  }

  // End of node
  if (count == 0) {
    // No move searched: in a singular verification the table move is alone
    // (alpha); otherwise mate or stalemate.
    if (excluded != NO_MOVE) return alpha;
    return checked ? ply - MATE_SCORE : 0;
  }
  // A singular verification leaves no trace: its result holds only without the table move.
  if (excluded != NO_MOVE) return best;
  if (correction_learns(s, n, best_move, best, alpha_start, beta)) update_correction(s, pos, scaled, best, depth, ply);
  // Restricted root searches (MultiPV lines after the first, searchmoves) are not the position's result.
  if (!(root && (!s.multipv_excluded.empty() || !s.searchmoves.empty()))) {
    TEVO_ASSERT(best > -SCORE_INFINITE && best < SCORE_INFINITE);
    store(*s.table, pos.key, best_move, score_to_tt(best, ply), std::clamp(raw, -SCORE_INFINITE, SCORE_INFINITE),
          depth, bound_for(best, alpha_start, beta));
  }
  return best;
}

}  // namespace

int32_t pvs(Searcher& s, const Position& pos, int32_t alpha, int32_t beta, int32_t depth, int ply, bool after_null,
            bool checked, bool cut_node) {
  TEVO_ASSERT(-SCORE_INFINITE <= alpha && alpha < beta && beta <= SCORE_INFINITE);
  TEVO_ASSERT(0 <= ply && ply <= PLY_LIMIT);
  TEVO_ASSERT(depth >= LOWEST_DEPTH && depth <= MAX_DEPTH + 2 * ply);
  TEVO_ASSERT(checked == in_check(pos));
  const int32_t score = search_node(s, pos, alpha, beta, depth, ply, after_null, checked, cut_node);
  TEVO_ASSERT(score > -SCORE_INFINITE && score < SCORE_INFINITE);
  return score;
}

}  // namespace tevo
