/*
 * Turns search results into UCI info lines: print_info reads the counters from the searcher,
 * info_line joins them with the text from score_text and the moves, and write_line sends the
 * result.
 */
#include "search/output.hpp"

#include <algorithm>
#include <cstdlib>

#include "search/time.hpp"
#include "types/output.hpp"

namespace tevo {

std::string score_text(int32_t score) {
  if (score > -MATE_THRESHOLD && score < MATE_THRESHOLD) return "cp " + std::to_string(score);
  // A mate n plies away scores MATE_SCORE - n in size, so 3 plies give (3 + 1) / 2 = 2 moves and 2
  // plies give 3 / 2 = 1.
  const int32_t moves = (MATE_SCORE + 1 - std::abs(score)) / 2;
  return "mate " + std::to_string(score < 0 ? -moves : moves);
}

std::string info_line(uint64_t depth, uint64_t seldepth, std::optional<uint64_t> multipv_index, int32_t score,
                      uint64_t nodes, uint64_t time_ms, int32_t hashfull, const std::vector<Move>& pv) {
  std::string line = "info depth " + std::to_string(depth) + " seldepth " + std::to_string(seldepth);
  if (multipv_index) line += " multipv " + std::to_string(*multipv_index);
  line += " score " + score_text(score);
  line += " nodes " + std::to_string(nodes);
  // time_ms must not be zero; 500 nodes in 20 ms make 25000.
  line += " nps " + std::to_string(nodes * 1000 / time_ms);
  line += " hashfull " + std::to_string(hashfull);
  line += " time " + std::to_string(time_ms);
  line += " pv";
  for (const Move m : pv) {
    line += ' ';
    line += move_text(m);
  }
  return line;
}

void print_info(const Searcher& s, int32_t depth, std::optional<uint64_t> multipv_index, int32_t score,
                const std::vector<Move>& pv) {
  // At least 1, since info_line divides by it.
  const uint64_t time_ms = std::max<uint64_t>(1, elapsed_ms(s));
  write_line(info_line(static_cast<uint64_t>(depth), s.seldepth, multipv_index, score, s.nodes, time_ms,
                       hashfull(*s.table), pv));
}

}  // namespace tevo
