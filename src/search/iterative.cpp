/*
 * Searches the root one depth deeper at a time and keeps the result of the last iteration that
 * finished. Within an iteration, search_line finds one principal variation after another,
 * repeating pvs with a wider window until the score falls inside. The best move of each line found
 * is excluded from the next, and the scores become the window centres of the following depth.
 * Everything runs on the shared Searcher, whose stopped flag makes an unfinished iteration count
 * for nothing.
 */
#include "search/iterative.hpp"

#include <algorithm>

#include "moves/movegen.hpp"
#include "search/output.hpp"
#include "search/pvs.hpp"
#include "search/time.hpp"
#include "search/tuning.hpp"

namespace tevo {

namespace {

// The root moves to search: the legal moves, restricted to searchmoves when
// any of them is legal (otherwise searchmoves is dropped).
std::vector<Move> root_moves(Searcher& s, const Position& root) {
  const MoveList legal = legal_moves(root);
  std::vector<Move> moves(legal.begin(), legal.end());
  if (!s.searchmoves.empty()) {
    std::vector<Move> kept;
    for (const Move m : moves)
      if (std::find(s.searchmoves.begin(), s.searchmoves.end(), m) != s.searchmoves.end()) kept.push_back(m);
    // The filter is cleared in the Searcher itself because pvs is handed s and not this list.
    if (kept.empty())
      s.searchmoves.clear();
    else
      moves = std::move(kept);
  }
  return moves;
}

// One principal variation at the root inside aspiration windows; nothing
// when the search was stopped or found no principal variation.
std::optional<PvLine> search_line(Searcher& s, const Position& root, int32_t depth, bool root_in_check,
                                  std::optional<int32_t> centre) {
  AspirationWindow window = first_window(centre, depth);
  int32_t score;
  do {
    score = pvs(s, root, std::max(window.alpha, -SCORE_INFINITE), std::min(window.beta, SCORE_INFINITE), depth, 0,
                false, root_in_check, false);
    // A stopped search has no usable score, so it must not steer the window.
    if (s.stopped) return std::nullopt;
  } while (!aspiration_step(window, score));
  const PlyTables& t = *s.plies;
  if (t.pv_table[0][0] == NO_MOVE) return std::nullopt;
  PvLine line;
  // Copied out, since the next line's search works with the same table.
  line.pv.assign(t.pv_table[0].begin(), t.pv_table[0].begin() + static_cast<std::ptrdiff_t>(t.pv_length[0]));
  line.score = score;
  line.best_move = t.pv_table[0][0];
  return line;
}

}  // namespace

AspirationWindow first_window(std::optional<int32_t> centre, int32_t depth) {
  AspirationWindow window;
  // Shallow scores swing too much for a narrow window to pay.
  if (centre && depth > ASPIRATION_FULL_WINDOW_DEPTH) {
    // A centre of 20 gives the window 3 to 37.
    window.alpha = *centre - ASPIRATION_DELTA;
    window.beta = *centre + ASPIRATION_DELTA;
  }
  return window;
}

bool aspiration_step(AspirationWindow& window, int32_t score) {
  // Failing low pulls beta to the middle as well: with window 3 to 37 and score -5, beta becomes
  // 20 and alpha -22. Failing high leaves alpha alone: score 40 only moves beta to 57.
  if (score <= window.alpha) {
    window.beta = (window.alpha + window.beta) / 2;
    window.alpha = score - window.delta;
  } else if (score >= window.beta) {
    window.beta = score + window.delta;
  } else {
    return true;
  }
  window.delta *= 2;
  // Delta runs 17, 34, 68, 136, 272, 544, 1088, so the sixth fail opens the window fully.
  if (window.delta >= ASPIRATION_FULL) {
    window.alpha = -SCORE_INFINITE;
    window.beta = SCORE_INFINITE;
  }
  return false;
}

int32_t max_iteration_depth(std::optional<uint32_t> depth_limit) {
  // Clamping happens while the value is unsigned, so a huge limit cannot turn negative in the
  // cast; a limit of 0 searches depth 1.
  return depth_limit ? static_cast<int32_t>(std::clamp<uint32_t>(*depth_limit, 1, MAX_DEPTH)) : MAX_DEPTH;
}

bool mate_found_within(int32_t score, int32_t depth) {
  // The comparison is strict: a score 3 below MATE_SCORE does not end the search at depth 3 but
  // does at depth 4.
  return std::abs(score) >= MATE_THRESHOLD && MATE_SCORE - std::abs(score) < depth;
}

SearchResult iterative_deepening(Searcher& s, const Position& root, std::optional<uint32_t> depth_limit) {
  new_search(*s.table);
  if (s.network) refresh_root(s.accumulators, *s.network, root);
  const std::vector<Move> moves = root_moves(s, root);
  if (moves.empty()) return SearchResult{0, 0, 0, NO_MOVE};
  // There cannot be more lines than root moves, as each line uses one up.
  const uint64_t lines = s.multipv == 0 ? 1 : std::min<uint64_t>(s.multipv, moves.size());
  const int32_t max_depth = max_iteration_depth(depth_limit);
  const bool root_in_check = in_check(root);
  // Returned with score 0 and depth 0 if the search stops before depth 1 completes.
  Move previous_best = moves.front();
  int32_t previous_score = 0, previous_depth = 0;
  uint64_t stability = 0;

  for (int32_t depth = 1;; depth++) {
    s.root_node_counts.clear();
    const uint64_t nodes_at_iteration_start = s.nodes;
    std::vector<PvLine> found;
    bool abandoned = false;
    for (uint64_t i = 0; i < lines; i++) {
      s.seldepth = 0;
      std::optional<int32_t> centre;
      // The initial 0 does no harm, because depth 1 gets a full window whatever the centre.
      if (i == 0)
        centre = previous_score;
      else if (i < s.previous_lines.size())
        centre = s.previous_lines[i].score;
      std::optional<PvLine> line = search_line(s, root, depth, root_in_check, centre);
      if (!line) {
        abandoned = true;
        break;
      }
      if (lines > 1) s.multipv_excluded.push_back(line->best_move);
      found.push_back(std::move(*line));
    }
    // Cleared before the loop can be left, so no exclusion reaches the next iteration or search.
    s.multipv_excluded.clear();
    // One missing line discards the whole iteration, including lines already found.
    if (abandoned || s.stopped) break;

    // Later lines can score higher than earlier ones; equal scores keep the order in which they
    // were found.
    std::stable_sort(found.begin(), found.end(), [](const PvLine& a, const PvLine& b) { return a.score > b.score; });
    const Move best = found.front().best_move;
    const int32_t score = found.front().score;
    stability = best == previous_best ? stability + 1 : 0;
    if (!s.silent) {
      if (lines == 1) {
        const PlyTables& t = *s.plies;
        const std::vector<Move> pv(t.pv_table[0].begin(),
                                   t.pv_table[0].begin() + static_cast<std::ptrdiff_t>(t.pv_length[0]));
        print_info(s, depth, std::nullopt, score, pv);
      } else {
        for (uint64_t k = 0; k < found.size(); k++) print_info(s, depth, k + 1, found[k].score, found[k].pv);
      }
    }
    // The lines are moved away here, which is why best and score were copied out first.
    s.previous_lines = std::move(found);

    // Evaluated before previous_score is overwritten, since soft_stop_due compares the old score
    // with the new.
    const bool stop = (s.node_limit && s.nodes >= *s.node_limit) ||
                      soft_stop_due(s, stability, previous_score, score, depth, lines, nodes_at_iteration_start, best) ||
                      mate_found_within(score, depth) ||
                      depth == max_depth;
    previous_score = score;
    previous_depth = depth;
    previous_best = best;
    if (stop) break;
  }
  return SearchResult{s.nodes, previous_score, previous_depth, previous_best};
}

}  // namespace tevo
