// Fuzz target: the FEN reader. Whatever it accepts must survive writing and
// reading back, and every legal move from it must keep the hash keys right.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "moves/movegen.hpp"
#include "position/fen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tevo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const FenResult parsed = parse_fen(text);
  if (!parsed.position) {
    if (parsed.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const Position& pos = *parsed.position;
  const std::string fen = to_fen(pos);
  const FenResult again = parse_fen(fen);
  if (!again.position || to_fen(*again.position) != fen || again.position->key != pos.key) std::abort();
  if (compute_key(pos) != pos.key || compute_pawn_key(pos) != pos.pawn_key) std::abort();
  for (Move m : legal_moves(pos)) {
    const Position child = make_move(pos, m);
    if (compute_key(child) != child.key || compute_pawn_key(child) != child.pawn_key) std::abort();
    if (opponent_in_check(child)) std::abort();
    (void)legal_moves(child);
  }
  return 0;
}
