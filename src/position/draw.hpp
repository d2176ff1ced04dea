// Draws that follow from the position and the keys of the positions before
// it: insufficient material and repetition.
#pragma once

#include <cstdint>
#include <vector>

#include "position/position.hpp"

namespace tevo {

// Neither side can mate: no pawns, rooks or queens and at most one knight or
// bishop on the whole board.
bool insufficient_material(const Position& pos);

// The number of earlier positions with the position's key, looking back
// 4, 6, 8, ... plies (the same side to move; two plies back cannot repeat)
// while within the half-move clock and the history. key_history holds the
// keys of the positions before pos, oldest first. A threefold repetition is a
// count of 2.
int repetition_count(const std::vector<uint64_t>& key_history, const Position& pos);

// The search's repetition draw. key_history holds the game's keys before the
// root (root_history_len of them), then the keys of the path from the root
// to pos's parent. A repetition of a position inside the path is a draw at
// once; one that lies at or before the root needs a second occurrence.
bool is_repetition(const std::vector<uint64_t>& key_history, uint64_t root_history_len, const Position& pos);

}  // namespace tevo
