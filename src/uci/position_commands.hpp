// The commands that set or show the engine's position: "position",
// "ucinewgame", "d" and the perft form of "go".
#pragma once

#include <string>
#include <vector>

#include "dist/engine.hpp"

namespace tevo {

// "ucinewgame": joins the search, clears the table (its generation stays),
// drops the carried history and returns to the start position.
void new_game(Engine& engine);

// "position startpos|fen <fields> [moves <move> ...]": the engine takes the
// new position and key history only when every part could be read; otherwise
// one info string says why and nothing changes.
void set_position(Engine& engine, const std::vector<std::string>& tokens);

// "go perft [depth]": the per-move counts of perft_divide on the engine's
// position; a missing or unreadable depth counts 1.
void go_perft(Engine& engine, const std::vector<std::string>& tokens);

// The board as "d" prints it: eight ranks from 8 down, the file letters, an
// empty line, the FEN and the hash key in 16 hex digits.
std::string board_display(const Position& position);

}  // namespace tevo
