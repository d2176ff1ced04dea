/*
 * Spells moves as text; promotion flag 11 & 3 = 3 gives 'q'.
 */
#include "types/move.hpp"

namespace tevo {

std::string move_text(Move m) {
  std::string text = square_text(from_sq(m)) + square_text(to_sq(m));
  if (is_promotion(m)) text += "nbrq"[flags_of(m) & 3];
  return text;
}

}  // namespace tevo
