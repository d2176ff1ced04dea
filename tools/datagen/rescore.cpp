#include "datagen/rescore.hpp"

#include <vector>

namespace tevo {

SelfPlayGame rescore_game(const SelfPlaySettings& settings, const GameRecord& game, SelfPlayWorker& worker,
                          const std::shared_ptr<std::atomic<bool>>& stop) {
  SelfPlayGame out;
  out.record.start = game.start;
  out.record.result = game.result;
  out.record.plies = game.plies;
  clear(worker.table);
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < game.plies.size(); i++) {
    const Position& pos = game.positions[i];
    // As in self-play: the first search of a game starts from zeroed
    // tables, later ones carry the memory on when keepmemory asks for it.
    const bool keep_memory = settings.search.keepmemory && i > 0;
    const SearchOutcome searched = search_position(settings, worker, keep_memory, pos, keys, stop);
    if (stop->load()) {
      out.abandoned = true;
      return out;
    }
    if (searched.move == NO_MOVE) {
      out.error = "a position of the game has no legal move";
      return out;
    }
    const int32_t white_score = pos.side_to_move == WHITE ? searched.score : -searched.score;
    out.record.plies[i].score = clamp_record_score(white_score);
    keys.push_back(pos.key);
  }
  return out;
}

}  // namespace tevo
