#include "datagen/selfplay.hpp"

#include <cstdlib>

#include "moves/movegen.hpp"
#include "search/iterative.hpp"

namespace tevo {

namespace {

// SplitMix64: a fast, well-mixed stream of 64-bit numbers from any seed.
uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number in 0..n-1, each equally likely (n is far below 2^32, so the
// multiply-shift bias is below one in four billion).
__extension__ using Wide = unsigned __int128;
uint64_t uniform(uint64_t& state, uint64_t n) { return static_cast<uint64_t>((Wide{splitmix(state)} * n) >> 64); }

// An opening can be drawn this often before the game gives up on its checks.
constexpr uint64_t MAX_OPENING_ATTEMPTS = 1000;

// The opening of one attempt: the book line or the initial position, then
// random legal plies. Nothing when a game ends inside it.
std::optional<Position> draw_opening(const SelfPlaySettings& settings, uint64_t index, uint64_t attempt) {
  uint64_t rng = game_seed(settings.seed, index, attempt);
  Position pos = settings.book.empty() ? start_position() : settings.book[book_line(settings, index)];
  for (int32_t ply = 0; ply < settings.random_plies; ply++) {
    const MoveList moves = legal_moves(pos);
    if (moves.count == 0) return std::nullopt;
    pos = make_move(pos, moves[uniform(rng, moves.count)]);
  }
  if (legal_moves(pos).count == 0) return std::nullopt;
  return pos;
}

}  // namespace

SearchOutcome search_position(const SelfPlaySettings& settings, SelfPlayWorker& worker, bool keep_memory,
                              const Position& pos, const std::vector<uint64_t>& key_history,
                              const std::shared_ptr<std::atomic<bool>>& stop) {
  SearchLimits limits;
  limits.nodes = settings.nodes;
  Searcher& searcher = worker.searcher;
  reset_searcher(searcher, settings.eval, settings.search, worker.table, limits, 0, key_history, stop, keep_memory);
  searcher.multipv = 1;
  searcher.silent = true;
  const SearchResult result = iterative_deepening(searcher, pos, std::nullopt);
  return {result.best_move, result.score};
}

uint64_t game_seed(uint64_t seed, uint64_t index, uint64_t attempt) {
  uint64_t state = seed;
  uint64_t mixed = splitmix(state) ^ index;
  mixed = splitmix(mixed) ^ attempt;
  return splitmix(mixed);
}

uint64_t book_line(const SelfPlaySettings& settings, uint64_t index) {
  const uint64_t lines = settings.book.size();
  const uint64_t round = index / lines, within = index % lines;
  if (!settings.shuffle_book) return within;
  // Each pass over the book takes the lines in its own seeded order: a
  // Fisher-Yates shuffle of the indices, redone per pass.
  std::vector<uint64_t> order(lines);
  for (uint64_t i = 0; i < lines; i++) order[i] = i;
  uint64_t rng = game_seed(settings.seed, round, ~uint64_t{0});
  for (uint64_t i = lines - 1; i > 0; i--) std::swap(order[i], order[uniform(rng, i + 1)]);
  return order[within];
}

SelfPlayWorker make_worker(const SelfPlaySettings& settings) { return {make_table(settings.hash_mib), Searcher{}}; }

SelfPlayGame play_game(const SelfPlaySettings& settings, uint64_t index, SelfPlayWorker& worker,
                       const std::shared_ptr<std::atomic<bool>>& stop) {
  SelfPlayGame game;
  // Openings with random plies are drawn again until a short search finds
  // them playable; a book line without random plies is taken as it is.
  std::optional<Position> start;
  for (uint64_t attempt = 0; attempt < MAX_OPENING_ATTEMPTS && !start; attempt++) {
    start = draw_opening(settings, index, attempt);
    if (!start || settings.random_plies == 0) continue;
    clear(worker.table);
    const SearchOutcome check = search_position(settings, worker, false, *start, {}, stop);
    if (stop->load()) {
      game.abandoned = true;
      return game;
    }
    if (std::abs(check.score) > settings.opening_score) start.reset();
  }
  if (!start) {
    game.error = "game " + std::to_string(index) + ": no playable opening in " +
                 std::to_string(MAX_OPENING_ATTEMPTS) + " attempts";
    return game;
  }

  clear(worker.table);
  std::vector<uint64_t> keys;
  AdjudicationState adjudication;
  Position pos = *start;
  game.record.start = pos;
  for (;;) {
    // Each game's first search starts from zeroed tables; later ones carry
    // the memory on when keepmemory asks for it.
    const bool keep_memory = settings.search.keepmemory && !keys.empty();
    const SearchOutcome searched = search_position(settings, worker, keep_memory, pos, keys, stop);
    if (stop->load() || searched.move == NO_MOVE) {
      game.abandoned = true;
      return game;
    }
    const int32_t white_score = pos.side_to_move == WHITE ? searched.score : -searched.score;
    game.record.plies.push_back({searched.move, clamp_record_score(white_score)});
    keys.push_back(pos.key);
    pos = make_move(pos, searched.move);

    GameOutcome outcome = rules_outcome(pos, keys);
    if (outcome.end == GameEnd::NONE)
      outcome = adjudicate(adjudication, white_score, static_cast<int32_t>(game.record.plies.size()),
                           settings.adjudication);
    if (outcome.end != GameEnd::NONE) {
      game.end = outcome.end;
      game.record.result = outcome.result;
      return game;
    }
  }
}

}  // namespace tevo
