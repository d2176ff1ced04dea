/*
 * Reads game-record files to report on them, list, check, join, split or convert them.
 * run_data_command picks the command by its first word, and the command hands for_each_game a
 * visitor that sees one game at a time and can stop the run. Commands that produce game files use
 * a GameWriter in a fixed order: open_writer, one write per game, then close_writer, which alone
 * gives the output its final name. Exit status 0 means success, 1 a failure on the files, 2 a
 * wrong command line.
 */
#include "data/commands.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "datagen/game_rules.hpp"
#include "position/fen.hpp"
#include "records/position_filter.hpp"
#include "records/record_file.hpp"
#include "records/viri_format.hpp"
#include "types/score.hpp"
#include "types/text.hpp"

namespace tevo {

// The filter options are described by filter_usage, which is appended at the end; stats and text
// are the commands that parse them.
std::string data_usage() {
  return "usage: tevo-data COMMAND ...\n"
         "  stats FILE...                     games, positions, results, plies, scores, game ends\n"
         "  text FILE [--filter]              one position a line: FEN | score | result (white's view)\n"
         "  check FILE...                     every move legal, every game closed, results that agree with mates\n"
         "  merge OUT FILE...                 join files into OUT (whole games only)\n"
         "  split IN --train A --val B [--fraction F] [--seed N]\n"
         "                                    split games into training and validation files (F = 0.05, N = 1)\n"
         "  viri IN OUT                       write IN as viriformat for GPU trainers (plain, not xz): the same\n"
         "                                    layout, mate scores as +-32767 (see docs/training.md)\n"
         "Files may be plain or xz-compressed.\n" +
         filter_usage();
}

namespace {


// Reads every game of the files in order, calling visit for each; false
// (with the message printed) on the first fault.
template <typename Visit>
bool for_each_game(const std::vector<std::string>& files, FILE* err, Visit visit) {
  // The index runs on across files: it is not reset when the next file opens.
  uint64_t index = 0;
  for (const std::string& path : files) {
    // A new reader for each file, so its path and error belong to the file being read.
    RecordReader reader;
    if (!open_records(reader, path)) {
      std::fprintf(err, "tevo-data: %s\n", reader.error.c_str());
      return false;
    }
    // The same record is filled again by each read, so a visitor must copy whatever it wants to
    // keep after it returns.
    GameRecord game;
    for (;;) {
      const ReadStatus status = read_game(reader, game);
      if (status == ReadStatus::END) break;
      if (status == ReadStatus::FAULT) {
        std::fprintf(err, "tevo-data: %s\n", reader.error.c_str());
        return false;
      }
      // A visitor that returns false ends the whole run, and no message is printed here for it.
      if (!visit(game, index++, reader)) return false;
    }
  }
  // An empty file list also ends here with true, without a single visit, which is why the callers
  // check their file arguments first.
  return true;
}

// How the game's last position ended it, by the rules; NONE when it was
// adjudicated or stopped at the ply cap.
GameOutcome final_outcome(const GameRecord& game) {
  // The keys of the earlier positions go along because a repetition cannot be seen from the last
  // board alone. The game must hold at least one position, since back() is taken; i + 1 < size()
  // leaves the last one out without subtracting from an unsigned size.
  std::vector<uint64_t> keys;
  for (size_t i = 0; i + 1 < game.positions.size(); i++) keys.push_back(game.positions[i].key);
  return rules_outcome(game.positions.back(), keys);
}

// The result is stored from White's side: 2 is a win, 1 a draw, and anything else prints as a
// loss.
const char* result_text(uint8_t result) { return result == 2 ? "1.0" : result == 1 ? "0.5" : "0.0"; }

int stats(const std::vector<std::string>& args, FILE* out, FILE* err) {
  // A copy, because parsing takes the filter options out of the list and what remains is read as
  // file names.
  std::vector<std::string> files = args;
  PositionFilter filter;
  std::string error;
  if (!parse_filter_options(files, filter, error)) {
    std::fprintf(err, "tevo-data: %s\n", error.c_str());
    return 2;
  }
  if (files.empty()) {
    std::fprintf(err, "tevo-data: stats needs at least one file\n");
    return 2;
  }
  // results is indexed by the stored result (0 black, 1 draw, 2 white) and ends by the GameEnd
  // value, where 0 stands for a game that no rule ended.
  uint64_t games = 0, positions = 0, kept = 0, results[3] = {}, ends[GAME_END_KINDS] = {};
  // |score| histogram: below 50, 100, 200, 400, 800, 1600, 3200, then larger, then mates.
  constexpr int32_t EDGES[] = {50, 100, 200, 400, 800, 1600, 3200};
  // Seven edges make eight ranges, and the ninth bin holds the mates.
  uint64_t histogram[9] = {};
  const bool ok = for_each_game(files, err, [&](const GameRecord& game, uint64_t, const RecordReader&) {
    games++;
    positions += game.plies.size();
    results[game.result]++;
    ends[static_cast<int>(final_outcome(game).end)]++;
    for (size_t i = 0; i < game.plies.size(); i++) {
      const int32_t s = std::abs(static_cast<int32_t>(game.plies[i].score));
      // A score of -120 gives s = 120, which passes the edges 50 and 100 and stops at 200: bin 2,
      // labelled 100-199.
      int bin = 0;
      while (bin < 7 && s >= EDGES[bin]) bin++;
      // Mate scores are large numbers too, so this overrides the range the loop found.
      if (s >= MATE_THRESHOLD) bin = 8;
      histogram[bin]++;
      // The filter affects this count alone; the histogram and the other totals take in all plies.
      if (keep_position(game, i, filter)) kept++;
    }
    return true;
  });
  // After a fault nothing goes to out, so totals of half-read input are not mistaken for a result.
  if (!ok) return 1;
  // The test for zero keeps an input without games at 0.0 instead of dividing by zero.
  auto share = [](uint64_t part, uint64_t whole) { return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0; };
  std::fprintf(out, "games       %llu\n", static_cast<unsigned long long>(games));
  std::fprintf(out, "positions   %llu (%.1f plies a game)\n", static_cast<unsigned long long>(positions),
               games ? static_cast<double>(positions) / static_cast<double>(games) : 0.0);
  std::fprintf(out, "results     white %.1f%%  draw %.1f%%  black %.1f%%\n", share(results[2], games),
               share(results[1], games), share(results[0], games));
  std::fprintf(out, "filtered    %llu positions kept (%.1f%%)\n", static_cast<unsigned long long>(kept), share(kept, positions));
  std::fprintf(out, "game ends  ");
  for (int k = 1; k < 6; k++)
    std::fprintf(out, " %s %llu,", game_end_name(static_cast<GameEnd>(k)), static_cast<unsigned long long>(ends[k]));
  std::fprintf(out, " adjudicated or ply cap %llu\n", static_cast<unsigned long long>(ends[0]));
  std::fprintf(out, "|score|\n");
  // One label per bin, in the order of EDGES: a changed edge needs its label changed here and the
  // bin numbers 7 and 8 above kept in step.
  const char* labels[] = {"0-49", "50-99", "100-199", "200-399", "400-799", "800-1599", "1600-3199", "3200+", "mate"};
  for (int b = 0; b < 9; b++)
    std::fprintf(out, "  %-10s %10llu  %5.1f%%\n", labels[b], static_cast<unsigned long long>(histogram[b]),
                 share(histogram[b], positions));
  return 0;
}

int text(const std::vector<std::string>& args, FILE* out, FILE* err) {
  std::vector<std::string> rest = args;
  PositionFilter filter;
  std::string error;
  if (!parse_filter_options(rest, filter, error)) {
    std::fprintf(err, "tevo-data: %s\n", error.c_str());
    return 2;
  }
  // Filter options set the limits, but positions are dropped only when --filter itself is given.
  bool filtered = false;
  std::vector<std::string> files;
  for (const std::string& a : rest) {
    if (a == "--filter") filtered = true;
    else files.push_back(a);
  }
  if (files.size() != 1) {
    std::fprintf(err, "tevo-data: text needs one file\n");
    return 2;
  }
  const bool ok = for_each_game(files, err, [&](const GameRecord& game, uint64_t, const RecordReader&) {
    for (size_t i = 0; i < game.plies.size(); i++) {
      if (filtered && !keep_position(game, i, filter)) continue;
      std::fprintf(out, "%s | %d | %s\n", to_fen(game.positions[i]).c_str(), game.plies[i].score,
                   result_text(game.result));
    }
    return true;
  });
  // Lines are printed as games are read, so those before a fault are already out; status 1 is what
  // marks the listing as cut short.
  return ok ? 0 : 1;
}

int check(const std::vector<std::string>& files, FILE* out, FILE* err) {
  if (files.empty()) {
    std::fprintf(err, "tevo-data: check needs at least one file\n");
    return 2;
  }
  uint64_t games = 0, positions = 0;
  // Faults found while reading end the run inside for_each_game. This visitor adds just the
  // comparison of the stored result with the last position.
  const bool ok = for_each_game(files, err, [&](const GameRecord& game, uint64_t, const RecordReader& reader) {
    const GameOutcome end = final_outcome(game);
    // Checkmate and stalemate are the two ends held against the stored result; a game that ended
    // in another way passes whatever its result.
    const bool decided = end.end == GameEnd::CHECKMATE || end.end == GameEnd::STALEMATE;
    if (decided && end.result != game.result) {
      std::fprintf(err, "tevo-data: %s: game %llu (ending at byte %llu): result %s but the last position is %s\n",
                   reader.path.c_str(), static_cast<unsigned long long>(reader.games),
                   static_cast<unsigned long long>(reader.offset), result_text(game.result), game_end_name(end.end));
      return false;
    }
    games++;
    positions += game.plies.size();
    return true;
  });
  if (!ok) return 1;
  std::fprintf(out, "ok: %llu games, %llu positions\n", static_cast<unsigned long long>(games),
               static_cast<unsigned long long>(positions));
  return 0;
}

// Writes whole games to a temporary file beside path, renamed into place
// only when everything was written.
struct GameWriter {
  std::string path, temporary;
  // Null before open_writer succeeds and again after close_writer, so closing a second time
  // returns false and touches no file.
  FILE* file = nullptr;
  uint64_t games = 0;
};

bool open_writer(GameWriter& w, const std::string& path, FILE* err) {
  // Refused up front, before any input is read, because the rename at the end would silently
  // replace an existing file.
  if (access(path.c_str(), F_OK) == 0) {
    std::fprintf(err, "tevo-data: %s exists\n", path.c_str());
    return false;
  }
  w.path = path;
  // The same directory as the target, since a rename cannot cross file systems. Opening with "wb"
  // empties a partial file left by an interrupted run.
  w.temporary = path + ".partial";
  w.file = std::fopen(w.temporary.c_str(), "wb");
  if (!w.file) {
    std::fprintf(err, "tevo-data: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool write_bytes(GameWriter& w, const std::vector<uint8_t>& bytes) {
  // One call counts as one game, so bytes must hold exactly one whole game.
  w.games++;
  return std::fwrite(bytes.data(), 1, bytes.size(), w.file) == bytes.size();
}

bool write_game(GameWriter& w, const GameRecord& game) {
  std::vector<uint8_t> bytes;
  append_game(bytes, game);
  return write_bytes(w, bytes);
}

// True means the complete file now stands under its final name. With keep false the output is
// thrown away without a message, and the answer is false.
bool close_writer(GameWriter& w, bool keep, FILE* err) {
  if (!w.file) return false;
  // Closing writes out what is still buffered, so a full disk may show up only here. The rename
  // must therefore wait for a successful close.
  const bool closed = std::fclose(w.file) == 0;
  w.file = nullptr;
  if (keep && closed && std::rename(w.temporary.c_str(), w.path.c_str()) == 0) return true;
  if (keep) std::fprintf(err, "tevo-data: writing %s failed: %s\n", w.path.c_str(), std::strerror(errno));
  std::remove(w.temporary.c_str());
  return false;
}

int merge(const std::vector<std::string>& args, FILE* out, FILE* err) {
  if (args.size() < 2) {
    std::fprintf(err, "tevo-data: merge needs OUT and at least one file\n");
    return 2;
  }
  GameWriter w;
  if (!open_writer(w, args[0], err)) return 1;
  bool written = true;
  // Each game is decoded and encoded again rather than copied as bytes, so a faulty input stops
  // the merge and no OUT file appears.
  const bool ok = for_each_game({args.begin() + 1, args.end()}, err, [&](const GameRecord& game, uint64_t, const RecordReader&) {
    written = write_game(w, game);
    return written;
  });
  if (!close_writer(w, ok && written, err)) return 1;
  std::fprintf(out, "%s: %llu games\n", args[0].c_str(), static_cast<unsigned long long>(w.games));
  return 0;
}

// Viriformat for GPU trainers: the same games, mate scores as +-32767.
int viri(const std::vector<std::string>& args, FILE* out, FILE* err) {
  if (args.size() != 2) {
    std::fprintf(err, "tevo-data: viri needs IN and OUT\n");
    return 2;
  }
  GameWriter w;
  if (!open_writer(w, args[1], err)) return 1;
  bool written = true;
  uint64_t positions = 0, mates = 0;
  const bool ok = for_each_game({args[0]}, err, [&](const GameRecord& game, uint64_t, const RecordReader&) {
    std::vector<uint8_t> bytes;
    append_viri_game(bytes, game);
    positions += game.plies.size();
    // The comparison adds 0 or 1, for mates of either side. This is just the count for the report;
    // append_viri_game does the conversion.
    for (const RecordPly& ply : game.plies) mates += std::abs(ply.score) >= MATE_THRESHOLD;
    written = write_bytes(w, bytes);
    return written;
  });
  if (!close_writer(w, ok && written, err)) return 1;
  std::fprintf(out, "%s: %llu games, %llu positions, %llu mate scores written as +-32767\n", args[1].c_str(),
               static_cast<unsigned long long>(w.games), static_cast<unsigned long long>(positions),
               static_cast<unsigned long long>(mates));
  return 0;
}

int split(const std::vector<std::string>& args, FILE* out, FILE* err) {
  std::string input, train, val;
  double fraction = 0.05;
  uint64_t seed = 1;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // An option in last place has no value, fails the tests below and ends up reported as an
    // unexpected argument.
    const bool has_value = i + 1 < args.size();
    if (a == "--train" && has_value) train = args[++i];
    else if (a == "--val" && has_value) val = args[++i];
    else if (a == "--seed" && has_value) {
      const std::optional<uint64_t> n = parse_u64(args[++i]);
      if (!n) {
        std::fprintf(err, "tevo-data: --seed takes a whole number\n");
        return 2;
      }
      seed = *n;
    } else if (a == "--fraction" && has_value) {
      char* end = nullptr;
      const std::string& v = args[++i];
      fraction = std::strtod(v.c_str(), &end);
      // *end catches trailing text, as in "0.1x". The empty string needs its own test because
      // strtod leaves end at the terminator there. Negating the range test also rejects NaN, which
      // compares false with everything.
      if (v.empty() || *end || !(fraction > 0 && fraction < 1)) {
        std::fprintf(err, "tevo-data: --fraction takes a number between 0 and 1\n");
        return 2;
      }
    } else if (a.rfind("--", 0) != 0 && input.empty()) input = a;
    else {
      // A second plain file name lands here too, since input is already set.
      std::fprintf(err, "tevo-data: split: unexpected argument '%s'\n", a.c_str());
      return 2;
    }
  }
  if (input.empty() || train.empty() || val.empty()) {
    std::fprintf(err, "tevo-data: split needs IN, --train FILE and --val FILE\n");
    return 2;
  }
  GameWriter t, v;
  if (!open_writer(t, train, err)) return 1;
  // Both outputs are opened before the input is read; if the second cannot be, the first one's
  // partial file is removed.
  if (!open_writer(v, val, err)) {
    close_writer(t, false, err);
    return 1;
  }
  bool written = true;
  const bool ok = for_each_game({input}, err, [&](const GameRecord& game, uint64_t, const RecordReader&) {
    // A game goes to one side as a whole, so closely related positions do not end up in both
    // files.
    written = write_game(is_validation_game(seed, game, fraction) ? v : t, game);
    return written;
  });
  const bool keep = ok && written;
  const bool kept_train = close_writer(t, keep, err);
  // Validation is kept only if training was, so a failed first rename discards both.
  const bool kept_val = close_writer(v, keep && kept_train, err);
  if (!kept_train || !kept_val) {
    // The reverse case: training already has its final name when validation fails, so it is
    // removed again. The two files appear together or not at all.
    if (kept_train) std::remove(train.c_str());
    return 1;
  }
  std::fprintf(out, "%s: %llu games, %s: %llu games\n", train.c_str(), static_cast<unsigned long long>(t.games),
               val.c_str(), static_cast<unsigned long long>(v.games));
  return 0;
}

}  // namespace

int run_data_command(std::vector<std::string> args, FILE* out, FILE* err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // Help that was asked for goes to out with status 0; an empty command line gets the same text
    // on err with status 2.
    std::fputs(data_usage().c_str(), args.empty() ? err : out);
    return args.empty() ? 2 : 0;
  }
  // Copied before the erase, which moves the remaining arguments down and would change what a
  // reference to args[0] shows.
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "stats") return stats(args, out, err);
  if (command == "text") return text(args, out, err);
  if (command == "check") return check(args, out, err);
  if (command == "merge") return merge(args, out, err);
  if (command == "split") return split(args, out, err);
  if (command == "viri") return viri(args, out, err);
  std::fprintf(err, "tevo-data: unknown command '%s'\n%s", command.c_str(), data_usage().c_str());
  return 2;
}

}  // namespace tevo
