// Reading and writing positions as FEN text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "position/position.hpp"

namespace tevo {

// Either a position or the message saying why the text is not one.
struct FenResult {
  std::optional<Position> position;
  std::string error;
};

// Reads a FEN strictly where a bad field would break the position, and
// silently drops castling rights and en-passant squares that cannot be used.
FenResult parse_fen(std::string_view text);

// Always six fields.
std::string to_fen(const Position& pos);

}  // namespace tevo
