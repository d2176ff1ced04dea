// Re-scoring: the games of a record file searched again, position by
// position, by another network or with another node limit. The moves and
// the results stay as they were played; each position's score becomes the
// new search's. A game's new scores depend only on its own moves and the
// settings, never on timing or on which thread searched it.
#pragma once

#include <atomic>
#include <memory>

#include "datagen/selfplay.hpp"
#include "records/game_record.hpp"

namespace tevo {

// Searches the position before each of game's plies, in the game's order
// and with the searcher's memory carried from move to move as self-play
// carries it, and returns the game with the new scores. Re-scoring a game
// with the settings that played it gives back the same scores. Abandoned
// when stop is raised before the last position is searched; an error when
// a position has no move to search (a record the reader would refuse).
SelfPlayGame rescore_game(const SelfPlaySettings& settings, const GameRecord& game, SelfPlayWorker& worker,
                          const std::shared_ptr<std::atomic<bool>>& stop);

}  // namespace tevo
