// The commands of tevo-train: train, export, eval, fit-k.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "position/position.hpp"
#include "train/parameters.hpp"

namespace tevo {

std::string train_usage();

// Runs one command line (without the program name). Exit status: 0 done,
// 1 failed (one line on err), 2 misuse (the message and a pointer to
// --help), 130 interrupted.
int run_train_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      const std::atomic<bool>* interrupted = nullptr);

// Positions of seeded random games from the start position, for comparing
// a float network with its image when no data is at hand.
std::vector<Position> random_positions(uint64_t seed, size_t count);

// How far the image's scores stray from the float network's, in cp.
struct ExportError {
  double mean = 0;
  double largest = 0;
  size_t positions = 0;
};
ExportError export_error(const FloatNetwork& net, const std::vector<Position>& positions, int32_t netscale);

// The K that best fits the search scores to the game results: the minimum
// of the mean of (sigmoid(score / K) - result)^2 over the positions, from a
// table of how often each score met each result.
struct ScoreTable {
  static constexpr int32_t LIMIT = 32767;
  std::vector<std::array<uint64_t, 3>> counts = std::vector<std::array<uint64_t, 3>>(2 * LIMIT + 1);
  uint64_t positions = 0;
  void add(int32_t score, uint8_t result) {
    counts[static_cast<size_t>(score + LIMIT)][result]++;
    positions++;
  }
};
double score_fit(const ScoreTable& table, double k);
double best_k(const ScoreTable& table);

}  // namespace tevo
