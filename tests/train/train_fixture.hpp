// Shared helpers of the trainer's tests: the real-games fixture, positions
// by FEN, temporary directories and captured command output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "position/fen.hpp"
#include "records/record_file.hpp"
#include "train/commands.hpp"
#include "train/data_stream.hpp"

namespace tevo {

// 80 self-play games of tevo-datagen (hand-crafted evaluation, 1000 nodes a move).
inline std::string fixture_path() { return std::string(TEVO_SOURCE_DIR) + "/tests/data/train_games.bin.xz"; }

inline Position position_of(const char* fen) {
  FenResult parsed = parse_fen(fen);
  EXPECT_TRUE(parsed.position.has_value()) << fen << ": " << parsed.error;
  return *parsed.position;
}

// Every position of the fixture's games, before each ply, in order, up to count.
inline std::vector<Position> fixture_positions(size_t count) {
  std::vector<Position> out;
  RecordReader reader;
  EXPECT_TRUE(open_records(reader, fixture_path())) << reader.error;
  GameRecord game;
  while (out.size() < count && read_game(reader, game) == ReadStatus::GAME)
    for (size_t i = 0; i < game.plies.size() && out.size() < count; ++i) out.push_back(game.positions[i]);
  return out;
}

// The fixture's positions as training samples (default filters, no split).
inline std::vector<TrainingSample> fixture_samples() {
  DataSettings data;
  data.files = {fixture_path()};
  data.validation_fraction = 0;
  std::vector<TrainingSample> out;
  const std::string error = read_samples(data, false, [&](const std::vector<TrainingSample>& s) {
    out.insert(out.end(), s.begin(), s.end());
    return true;
  });
  EXPECT_EQ(error, "");
  return out;
}

// A fresh empty directory, removed again at the end of the test.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& name) {
    path = std::filesystem::temp_directory_path() /
           ("tevo-train-" + name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A command's exit status and what it printed.
struct CommandRun {
  int status = 0;
  std::string out;
  std::string err;
};

inline std::string read_stream(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return text;
}

inline CommandRun run_command(const std::vector<std::string>& args, const std::atomic<bool>* interrupted = nullptr) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandRun run;
  run.status = run_train_command(args, out, err, interrupted);
  run.out = read_stream(out);
  run.err = read_stream(err);
  return run;
}

}  // namespace tevo
