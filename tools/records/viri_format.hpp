// Game records in the viriformat layout that GPU trainers read (bullet's
// viribinpack loader, for one). The layouts agree byte for byte: the same
// 32-byte packed board, (move, score) pairs of 2 + 2 bytes from white's
// view, four zero bytes after each game. They differ only in what a score
// means at the ends of the scale: our mate scores (31000 - plies) would pass
// the usual "|score| < 31339" filter there and be learnt as centipawns, so
// every mate score is written as +-32767, the value viriformat examples use
// for a mate and one that filter drops.
#pragma once

#include <cstdint>
#include <vector>

#include "records/game_record.hpp"

namespace tevo {

// A record score as viriformat writes it: mates (|score| >= 30000) become
// +-32767, every other score is kept.
int16_t viri_score(int16_t record_score);

// Appends the game's viriformat bytes.
void append_viri_game(std::vector<uint8_t>& out, const GameRecord& game);

}  // namespace tevo
