/*
 * Counts leaves of the legal move tree by depth-first recursion on copies of the position, so no
 * move has to be taken back. perft_reference tests moves down to the last ply, while perft leaves
 * that ply to count_legal_moves. perft_divide runs perft below each root move and prints the
 * split.
 */
#include "moves/perft.hpp"

#include <string>
#include <utility>
#include <vector>

#include "moves/legal_count.hpp"
#include "moves/movegen.hpp"
#include "types/output.hpp"

namespace tevo {

uint64_t perft_reference(const Position& pos, uint32_t depth) {
  if (depth == 0) return 1;
  MoveList moves;
  generate_moves(pos, moves);
  uint64_t nodes = 0;
  for (Move m : moves) {
    const Position child = make_move(pos, m);
    if (opponent_in_check(child)) continue;
    nodes += depth == 1 ? 1 : perft_reference(child, depth - 1);
  }
  return nodes;
}

// The same count, with the last ply counted without making the moves.
uint64_t perft(const Position& pos, uint32_t depth) {
  if (depth == 0) return 1;
  if (depth == 1) return count_legal_moves(pos);
  MoveList moves;
  generate_moves(pos, moves);
  uint64_t nodes = 0;
  for (Move m : moves) {
    const Position child = make_move(pos, m);
    if (opponent_in_check(child)) continue;
    // Same result as perft(child, 1), without the extra call per child.
    nodes += depth == 2 ? count_legal_moves(child) : perft(child, depth - 1);
  }
  return nodes;
}

uint64_t perft_divide(const Position& pos, uint32_t depth) {
  std::vector<std::pair<Move, uint64_t>> counts;
  for (Move m : legal_moves(pos)) {
    const Position child = make_move(pos, m);
    // Handling depth 0 here keeps the unsigned depth - 1 from wrapping to 4294967295.
    counts.emplace_back(m, depth <= 1 ? 1 : perft(child, depth - 1));
  }
  std::string text;
  uint64_t total = 0;
  for (auto [m, n] : counts) {
    text += move_text(m) + ": " + std::to_string(n) + "\n";
    total += n;
  }
  text += "\nNodes searched: " + std::to_string(total) + "\n";
  write_out(text);
  return total;
}

}  // namespace tevo
