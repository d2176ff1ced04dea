// tevo-datagen: self-play games written as packed game records.
//
//   tevo-datagen --out FILE [--games N | --positions N] [--nodes N] [--threads N]
//                [--seed N] [--eval hce | --net FILE] [--book FILE] [--append] ...
//   tevo-datagen --out FILE --rescore GAMES [--net FILE] [--nodes N] [--threads N] ...
//
// With --rescore the games of GAMES are searched again position by position
// and written with the new scores, in their order, instead of new games.
//
// Games are written in game order, so the same seed and limits give the same
// bytes whatever the number of threads. See --help for every option.
//
// The file only ever holds whole games: a failed write ends the run with the
// file cut back to its last whole game, and a game that cannot be played (no
// playable opening) ends it after the games before it are written. Both exit
// with status 1 and say why.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "datagen/game_writer.hpp"
#include "datagen/options.hpp"
#include "datagen/rescore.hpp"
#include "datagen/selfplay.hpp"
#include "records/record_file.hpp"

using namespace tevo;

namespace {

std::atomic<bool> interrupted{false};

void on_signal(int) { interrupted.store(true); }

// A finished game waiting for the games before it.
struct Finished {
  std::vector<uint8_t> bytes;
  uint64_t plies = 0;
  uint8_t result = 1;
  GameEnd end = GameEnd::NONE;
  std::string error;  // the game could not be played: the run ends before it
};

struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t next_index = 0;               // the next game index to hand out
  std::map<uint64_t, Finished> finished;  // by game index
  int workers_running = 0;
};

// Totals of what the file holds (or of this run's part of it).
struct Tally {
  uint64_t games = 0;
  uint64_t positions = 0;
  uint64_t results[3] = {0, 0, 0};  // black won, draw, white won
  uint64_t ends[GAME_END_KINDS] = {};
};

// Plays (or, given the games to re-score, searches again) the games handed
// out by index until stop is raised or no game is left.
void worker_main(const SelfPlaySettings& settings, const std::vector<GameRecord>* rescore, Shared& shared,
                 const std::shared_ptr<std::atomic<bool>>& stop) {
  SelfPlayWorker worker = make_worker(settings);
  for (;;) {
    uint64_t index;
    {
      std::lock_guard guard(shared.lock);
      if (stop->load()) break;
      index = shared.next_index++;
    }
    if (rescore && index >= rescore->size()) break;
    SelfPlayGame game = rescore ? rescore_game(settings, (*rescore)[index], worker, stop)
                                : play_game(settings, index, worker, stop);
    if (rescore && !game.error.empty()) game.error = "game " + std::to_string(index) + ": " + game.error;
    if (game.abandoned) break;
    Finished done;
    if (!game.error.empty()) {
      // The writer ends the run when it comes to this game; this worker stops here.
      done.error = game.error;
      {
        std::lock_guard guard(shared.lock);
        shared.finished.emplace(index, std::move(done));
      }
      break;
    }
    append_game(done.bytes, game.record);
    done.plies = game.record.plies.size();
    done.result = game.record.result;
    done.end = game.end;
    {
      std::lock_guard guard(shared.lock);
      shared.finished.emplace(index, std::move(done));
    }
    shared.changed.notify_all();
  }
  {
    std::lock_guard guard(shared.lock);
    shared.workers_running--;
  }
  shared.changed.notify_all();
}

std::string percent(uint64_t part, uint64_t whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

void report(const Tally& file, const Tally& run, double seconds, const DatagenOptions& options, bool final) {
  const double rate = seconds > 0 ? static_cast<double>(run.positions) / seconds : 0;
  std::string line = (final ? std::string("done: ") : std::string()) + std::to_string(file.games) + " games, " +
                     std::to_string(file.positions) + " positions";
  char text[160];
  std::snprintf(text, sizeof text, ", %.0f positions/s, white %s draw %s black %s, %.1f plies a game", rate,
                percent(file.results[2], file.games).c_str(), percent(file.results[1], file.games).c_str(),
                percent(file.results[0], file.games).c_str(),
                file.games ? static_cast<double>(file.positions) / static_cast<double>(file.games) : 0.0);
  line += text;
  if (!final && run.games > 0) {
    double left = -1;
    if (options.games) left = static_cast<double>(*options.games - file.games) * seconds / static_cast<double>(run.games);
    if (options.positions && rate > 0) left = static_cast<double>(*options.positions - file.positions) / rate;
    if (left >= 0) {
      std::snprintf(text, sizeof text, ", %.0f min left", left / 60.0);
      line += text;
    }
  }
  if (final) {
    std::snprintf(text, sizeof text, " in %.0f s", seconds);
    line += text;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  if (final && options.rescore.empty()) {
    std::string ends = "ends this run:";
    for (int k = 1; k < GAME_END_KINDS; k++)
      if (run.ends[k]) ends += std::string(" ") + game_end_name(static_cast<GameEnd>(k)) + " " + std::to_string(run.ends[k]) + ",";
    if (ends.back() == ',') ends.pop_back();
    std::fprintf(stderr, "%s\n", ends.c_str());
  }
}

// Only a regular file holds earlier games; a device (/dev/null) is written as it is.
bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every game of a record file, for re-scoring; false with the reader's
// message when the file cannot be read whole.
bool load_games(const std::string& path, std::vector<GameRecord>& games, std::string& error) {
  RecordReader reader;
  if (!open_records(reader, path)) {
    error = reader.error;
    return false;
  }
  GameRecord game;
  for (;;) {
    const ReadStatus status = read_game(reader, game);
    if (status == ReadStatus::END) return true;
    if (status == ReadStatus::FAULT) {
      error = reader.error;
      return false;
    }
    games.push_back(game);
  }
}

bool target_reached(const Tally& file, const DatagenOptions& options) {
  return (options.games && file.games >= *options.games) || (options.positions && file.positions >= *options.positions);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  DatagenOptions options;
  std::string error;
  if (!parse_datagen_options(args, options, error)) {
    std::fprintf(stderr, "tevo-datagen: %s\n", error.c_str());
    return error == HELP_REQUESTED ? 0 : 2;
  }
  SelfPlaySettings settings;
  if (!build_selfplay_settings(options, settings, error)) {
    std::fprintf(stderr, "tevo-datagen: %s\n", error.c_str());
    return 1;
  }
  std::vector<GameRecord> rescore;
  if (!options.rescore.empty()) {
    if (!load_games(options.rescore, rescore, error)) {
      std::fprintf(stderr, "tevo-datagen: %s\n", error.c_str());
      return 1;
    }
    options.games = rescore.size();
  }

  // The file so far: its whole games are kept, a game cut by a killed run is dropped.
  Tally file;
  uint64_t keep_bytes = 0;
  if (options.append && is_regular_file(options.out)) {
    RecordReader reader;
    if (!open_records(reader, options.out)) {
      std::fprintf(stderr, "tevo-datagen: %s\n", reader.error.c_str());
      return 1;
    }
    GameRecord game;
    for (;;) {
      const ReadStatus status = read_game(reader, game);
      if (status == ReadStatus::GAME) {
        file.games++;
        file.positions += game.plies.size();
        file.results[game.result]++;
        keep_bytes = reader.offset;
        continue;
      }
      if (status == ReadStatus::FAULT && !reader.cut) {
        std::fprintf(stderr, "tevo-datagen: cannot continue %s\n", reader.error.c_str());
        return 1;
      }
      if (status == ReadStatus::FAULT)
        std::fprintf(stderr, "tevo-datagen: dropping a partial game: %s\n", reader.error.c_str());
      break;
    }
  } else if (!options.append && is_regular_file(options.out)) {
    std::fprintf(stderr, "tevo-datagen: %s exists (--append continues it)\n", options.out.c_str());
    return 1;
  }
  RecordOutput out;
  if (!open_record_output(out, options.out, keep_bytes)) {
    std::fprintf(stderr, "tevo-datagen: %s\n", out.error.c_str());
    return 1;
  }

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);

  Shared shared;
  shared.next_index = options.first_game + file.games;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::thread> workers;
  Tally run;
  uint64_t next_to_write = options.first_game + file.games;
  const auto start = std::chrono::steady_clock::now();
  auto last_report = start;
  std::string game_error;  // a game that could not be played ends the run before it

  if (!target_reached(file, options)) {
    shared.workers_running = static_cast<int>(options.threads);
    for (uint64_t t = 0; t < options.threads; t++)
      workers.emplace_back(worker_main, std::cref(settings), options.rescore.empty() ? nullptr : &rescore,
                           std::ref(shared), std::cref(stop));
  }
  // Writes the games that follow the file's last one, in game order.
  auto write_ready = [&] {
    while (!target_reached(file, options) && !shared.finished.empty() &&
           shared.finished.begin()->first == next_to_write) {
      Finished& front = shared.finished.begin()->second;
      if (!front.error.empty()) {
        if (game_error.empty()) game_error = front.error;
        return;
      }
      if (out.failed || !write_record_bytes(out, front.bytes)) return;
      Finished done = std::move(front);
      shared.finished.erase(shared.finished.begin());
      next_to_write++;
      for (Tally* t : {&file, &run}) {
        t->games++;
        t->positions += done.plies;
        t->results[done.result]++;
        t->ends[static_cast<int>(done.end)]++;
      }
    }
  };
  std::unique_lock guard(shared.lock);
  while (shared.workers_running > 0) {
    shared.changed.wait_for(guard, std::chrono::milliseconds(200));
    write_ready();
    if (target_reached(file, options) || interrupted.load() || out.failed || !game_error.empty()) stop->store(true);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report >= std::chrono::seconds(options.report_seconds)) {
      last_report = now;
      guard.unlock();
      report(file, run, std::chrono::duration<double>(now - start).count(), options, false);
      guard.lock();
    }
  }
  write_ready();
  guard.unlock();
  for (std::thread& t : workers) t.join();
  const bool written = close_record_output(out);
  report(file, run, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), options, true);
  const std::string held = std::to_string(file.games) + " whole games (" + std::to_string(file.positions) + " positions)";
  if (!written) {
    std::fprintf(stderr, "tevo-datagen: %s; it holds %s\n", out.error.c_str(), held.c_str());
    return 1;
  }
  if (!game_error.empty()) {
    const char* hint = options.rescore.empty()
                           ? " (try other --book lines, more --random-plies or a larger --opening-score)"
                           : "";
    std::fprintf(stderr, "tevo-datagen: %s%s; %s holds %s\n", game_error.c_str(), hint, options.out.c_str(),
                 held.c_str());
    return 1;
  }
  if (interrupted.load()) {
    std::fprintf(stderr, "interrupted: %s holds %s\n", options.out.c_str(), held.c_str());
    return 130;
  }
  return 0;
}
