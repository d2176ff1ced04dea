/*
 * Tests single plies of a game against a PositionFilter and fills such a filter from command-line
 * arguments, handing back the arguments it does not know.
 */
#include "records/position_filter.hpp"

#include <cstdlib>

#include "types/text.hpp"

namespace tevo {

// ply must be an index into game.plies. The check test also needs game.positions filled as
// read_game does it, with entry ply holding the position before that move.
bool keep_position(const GameRecord& game, size_t ply, const PositionFilter& filter) {
  if (ply < filter.skip_first) return false;
  const RecordPly& p = game.plies[ply];
  // The limit itself is kept: with 10000, a score of -10000 stays and -10001 goes.
  if (std::abs(static_cast<int32_t>(p.score)) > filter.max_score) return false;
  if (filter.skip_noisy_best && !is_quiet(p.move)) return false;
  if (filter.skip_in_check && in_check(game.positions[ply])) return false;
  return true;
}

// On an error args is unchanged, but filter may already hold options read before the bad one.
bool parse_filter_options(std::vector<std::string>& args, PositionFilter& filter, std::string& error) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--keep-check") {
      filter.skip_in_check = false;
    } else if (a == "--keep-noisy") {
      filter.skip_noisy_best = false;
    } else if (a == "--skip-first" || a == "--max-score") {
      const std::optional<uint64_t> n = i + 1 < args.size() ? parse_u64(args[i + 1]) : std::nullopt;
      // The limit also keeps the narrowing casts below lossless.
      if (!n || *n > 100000) {
        error = a + " takes a whole number up to 100000";
        return false;
      }
      i++;
      if (a == "--skip-first") filter.skip_first = static_cast<uint32_t>(*n);
      else filter.max_score = static_cast<int32_t>(*n);
    } else {
      rest.push_back(a);
    }
  }
  args = std::move(rest);
  return true;
}

std::string filter_usage() {
  return "position filters (trainer and --filter):\n"
         "  --keep-check          keep positions in check (default: skipped)\n"
         "  --keep-noisy          keep positions whose move is a capture or promotion (default: skipped)\n"
         "  --skip-first N        skip the first N recorded plies of each game (0)\n"
         "  --max-score N         skip positions with |score| above N (10000)\n";
}

}  // namespace tevo
