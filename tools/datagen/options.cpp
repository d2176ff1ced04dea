/*
 * Turns the generator's command line into settings in two stages. Parsing comes first: it opens no
 * file, fills the options with range-checked numbers and refuses combinations that contradict each
 * other. Building comes second, copying the numbers parsed into options.play and then loading the
 * network and the opening book that the options name. Both stages stop at the first problem and
 * leave one message in error, which main prints before exiting with status 2 for the first stage
 * and 1 for the second.
 */
#include "datagen/options.hpp"

#include <cstdio>
#include <fstream>
#include <thread>

#include "dist/builtin_net.hpp"
#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "types/text.hpp"

namespace tevo {

// Doubles as a marker in the error string: main compares the text with it and exits with 0 on a
// match, so no real error message may read exactly the same.
const char* const HELP_REQUESTED = "help";

// The defaults in parentheses are plain text, not read from the settings structs, so a changed
// default (win_score 2000, report_seconds 5) has to be changed here as well.
std::string datagen_usage() {
  return
      "usage: tevo-datagen --out FILE [options]\n"
      "  --out FILE            game records to write (packed format, see docs/records.md)\n"
      "  --append              continue FILE: drop a trailing partial game, go on from its game count\n"
      "  --games N             stop when the file holds N games\n"
      "  --positions N         stop at the first game that brings the file to N positions\n"
      "  --nodes N             node limit of each move's search (5000)\n"
      "  --threads N           games played at once (every core)\n"
      "  --seed N              seed of the openings (1)\n"
      "  --first-game K        game index of the file's first game (0): files with one seed and\n"
      "                        disjoint game ranges hold different games\n"
      "  --eval hce            play with the hand-crafted evaluation\n"
      "  --net FILE            play with this network image (default: the built-in network)\n"
      "  --book FILE           start from the lines of an EPD/FEN file, in order\n"
      "  --shuffle-book        take the book lines in an order drawn from the seed\n"
      "  --rescore FILE        search every position of FILE's games again (with --net or --eval,\n"
      "                        --nodes, --hash) and write the games with the new scores, moves and\n"
      "                        results as they were, in FILE's order (--append continues a stopped run)\n"
      "  --random-plies N      random legal plies after the start or book position (8; 0 with --book)\n"
      "  --opening-score N     replace a random opening whose short search scores beyond N cp (400)\n"
      "  --hash MIB            table of each thread (16)\n"
      "  --win-score N         win adjudication score (2000) ...\n"
      "  --win-plies N         ... held by the same side this many plies in a row (4; 0 = off)\n"
      "  --draw-score N        draw adjudication |score| bound (10) ...\n"
      "  --draw-plies N        ... held this many plies in a row (10; 0 = off) ...\n"
      "  --draw-after N        ... once this many plies are played (80)\n"
      "  --max-plies N         a game this long is a draw (400)\n"
      "  --report SECONDS      progress line interval (5)\n";
}

// Works left to right, so a repeated option keeps its last value and --help takes effect only if
// nothing before it failed. Rules that involve several options wait until the loop is over, which
// makes their order on the command line irrelevant. On false, options may already hold part of the
// line.
bool parse_datagen_options(const std::vector<std::string>& args, DatagenOptions& options, std::string& error) {
  // The value alone cannot tell a typed --random-plies 8 from the default 8, and the --book rule
  // near the end needs to know.
  bool random_plies_set = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(datagen_usage().c_str(), stdout);
      error = HELP_REQUESTED;
      return false;
    }
    if (a == "--append") {
      options.append = true;
      continue;
    }
    if (a == "--shuffle-book") {
      options.play.shuffle_book = true;
      continue;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (a.rfind("--", 0) != 0) {
      error = "unexpected argument '" + a + "' (--help lists the options)";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    // Steps past the value too, so the loop does not read it as an option.
    const std::string value = args[++i];
    if (a == "--out") { options.out = value; continue; }
    if (a == "--net") { options.net = value; continue; }
    if (a == "--book") { options.book = value; continue; }
    if (a == "--rescore") { options.rescore = value; continue; }
    if (a == "--eval") {
      if (value != "hce") {
        error = "--eval takes hce (the built-in network is the default; --net FILE loads another)";
        return false;
      }
      options.eval = value;
      continue;
    }
    // Parsed before the option's name is known; a failure counts only once number() is called, so
    // an unknown option with a text value is still reported as unknown.
    const std::optional<uint64_t> n = parse_u64(value);
    // Both bounds are inclusive. For --threads 0 the range is 1 to 256, so error becomes
    // "--threads takes a whole number from 1 to 256, not '0'".
    auto number = [&](uint64_t min, uint64_t max) -> std::optional<uint64_t> {
      if (!n || *n < min || *n > max) {
        error = a + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                value + "'";
        return std::nullopt;
      }
      return n;
    };
    std::optional<uint64_t> v;
    // Keeps sums of game indexes far from overflow: the largest --first-game plus the largest
    // --games is 2^49.
    constexpr uint64_t BIG = uint64_t{1} << 48;
    // The test on v asks whether a number came back, not whether it is nonzero, so --seed 0
    // passes. The upper bounds of the int32_t settings, at most 32000, make their casts lossless.
    // --threads starts at 1 because 0 means "not given" below.
    if (a == "--games") { if (!(v = number(1, BIG))) return false; options.games = v; }
    else if (a == "--positions") { if (!(v = number(1, BIG))) return false; options.positions = v; }
    else if (a == "--nodes") { if (!(v = number(1, BIG))) return false; options.play.nodes = *v; }
    else if (a == "--threads") { if (!(v = number(1, 256))) return false; options.threads = *v; }
    else if (a == "--seed") { if (!(v = number(0, UINT64_MAX))) return false; options.play.seed = *v; }
    else if (a == "--hash") { if (!(v = number(1, 4096))) return false; options.play.hash_mib = *v; }
    else if (a == "--random-plies") { if (!(v = number(0, 100))) return false; options.play.random_plies = static_cast<int32_t>(*v); random_plies_set = true; }
    else if (a == "--opening-score") { if (!(v = number(0, 32000))) return false; options.play.opening_score = static_cast<int32_t>(*v); }
    else if (a == "--win-score") { if (!(v = number(1, 32000))) return false; options.play.adjudication.win_score = static_cast<int32_t>(*v); }
    else if (a == "--win-plies") { if (!(v = number(0, 1000))) return false; options.play.adjudication.win_plies = static_cast<int32_t>(*v); }
    else if (a == "--draw-score") { if (!(v = number(0, 32000))) return false; options.play.adjudication.draw_score = static_cast<int32_t>(*v); }
    else if (a == "--draw-plies") { if (!(v = number(0, 1000))) return false; options.play.adjudication.draw_plies = static_cast<int32_t>(*v); }
    else if (a == "--draw-after") { if (!(v = number(0, 10000))) return false; options.play.adjudication.draw_after = static_cast<int32_t>(*v); }
    else if (a == "--max-plies") { if (!(v = number(0, 10000))) return false; options.play.adjudication.max_plies = static_cast<int32_t>(*v); }
    else if (a == "--first-game") { if (!(v = number(0, BIG))) return false; options.first_game = *v; }
    else if (a == "--report") { if (!(v = number(1, 3600))) return false; options.report_seconds = *v; }
    else {
      error = "unknown option " + a + " (--help lists the options)";
      return false;
    }
  }
  if (options.out.empty()) {
    error = "--out FILE is needed (--help lists the options)";
    return false;
  }
  if (options.games && options.positions) {
    error = "--games and --positions cannot be used together";
    return false;
  }
  // The builder looks at eval first, so a network named beside it would be ignored without a word.
  if (!options.eval.empty() && !options.net.empty()) {
    error = "--eval hce and --net cannot be used together";
    return false;
  }
  // main uses the game index directly as a position in FILE's list of games, so first_game has to
  // stay 0 or the first games would be skipped.
  if (!options.rescore.empty()) {
    // The games, their count and their openings come from the file.
    if (options.games || options.positions || !options.book.empty() || options.first_game) {
      error = "--rescore takes its games from FILE: --games, --positions, --book and --first-game do not apply";
      return false;
    }
    // With --append, the source games would be counted as already re-scored and the run would end
    // at once.
    if (options.rescore == options.out) {
      error = "--rescore FILE and --out must be different files";
      return false;
    }
  }
  // --book alone gives 0 random plies; --book with --random-plies 4 keeps 4.
  if (!options.book.empty() && !random_plies_set) options.play.random_plies = 0;
  // hardware_concurrency may return 0 when the count is unknown; without the floor of 1 no worker
  // would start and no game would be played.
  if (options.threads == 0) options.threads = std::max(1u, std::thread::hardware_concurrency());
  return true;
}

// Appends to book without clearing it, and one bad line rejects the whole file, leaving the
// positions read before it in book.
bool load_book(const std::string& path, std::vector<Position>& book, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  uint64_t number = 0;
  while (std::getline(in, line)) {
    // Counts skipped lines too, so the number in a message is the line's real place in the file.
    number++;
    std::vector<std::string> fields = split_words(line);
    if (fields.empty() || fields[0][0] == '#') continue;
    // Four fields make an EPD position; the counters follow when they are numbers.
    std::string fen;
    // With "w - - bm e4;" after the board, field 4 is "bm", not a number, so four fields are kept;
    // with "w - - 0 1" all six are.
    for (size_t f = 0; f < fields.size() && f < 6; f++) {
      if (f >= 4 && !parse_u64(fields[f])) break;
      fen += (f ? " " : "") + fields[f];
    }
    FenResult parsed = parse_fen(fen);
    if (!parsed.position) {
      error = path + ":" + std::to_string(number) + ": " + parsed.error;
      return false;
    }
    // No legal move means checkmate or stalemate, so no game could be played from here.
    if (legal_moves(*parsed.position).count == 0) {
      error = path + ":" + std::to_string(number) + ": the game is over in this position";
      return false;
    }
    book.push_back(*parsed.position);
  }
  if (book.empty()) {
    error = path + ": no positions";
    return false;
  }
  return true;
}

// The copy of options.play replaces the whole struct, so it has to come before the network and
// book are set. On false, settings is only partly filled.
bool build_selfplay_settings(const DatagenOptions& options, SelfPlaySettings& settings, std::string& error) {
  settings = options.play;
  if (options.eval == "hce") {
    // A null network selects the hand-crafted evaluation.
    settings.eval.network = nullptr;
  } else if (!options.net.empty()) {
    NetworkResult loaded = load_network_file(options.net);
    if (!loaded.network) {
      error = loaded.error;
      return false;
    }
    settings.eval.network = loaded.network;
  } else {
    settings.eval.network = builtin_network();
  }
  // Needed because load_book only appends.
  settings.book.clear();
  if (!options.book.empty() && !load_book(options.book, settings.book, error)) return false;
  return true;
}

}  // namespace tevo
