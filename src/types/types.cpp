/*
 * Turns piece codes and square numbers into text: 1 gives "N" and 28 gives "e4".
 */
#include "types/types.hpp"

#include "types/fatal.hpp"

namespace tevo {

char piece_letter(Piece p) {
  if (p > 11) fatal("piece code out of range");
  return PIECE_LETTERS[p];
}

std::string square_text(Square s) {
  return {static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

}  // namespace tevo
