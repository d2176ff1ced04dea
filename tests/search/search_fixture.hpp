// A searcher over one position with a table of its own, for the search tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "net/network.hpp"
#include "position/fen.hpp"
#include "search/iterative.hpp"
#include "search/searcher.hpp"
#include "tt/tt.hpp"

namespace tevo::testing {

inline Position fen(const std::string& text) {
  auto parsed = parse_fen(text);
  EXPECT_TRUE(parsed.position) << text;
  return parsed.position ? *parsed.position : start_position();
}

// The legal move with this text; fails the test when there is none.
inline Move move_of(const Position& pos, const std::string& text) {
  const Move m = find_legal_move(pos, text);
  EXPECT_NE(m, NO_MOVE) << text;
  return m;
}

// A network of 1 king bucket and 8 output buckets with small weights from a
// fixed seed, so that scores vary from position to position.
inline std::shared_ptr<const Network> small_random_network(uint64_t seed = 7) {
  auto net = std::make_shared<Network>();
  net->king_buckets = 1;
  net->output_buckets = 8;
  net->output_scale = 64;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> feature(-60, 60), output(-127, 127);
  net->feature_weights.resize(static_cast<size_t>(FEATURE_COUNT) * HIDDEN_SIZE);
  for (int16_t& w : net->feature_weights) w = static_cast<int16_t>(feature(rng));
  net->feature_biases.resize(HIDDEN_SIZE);
  for (int16_t& b : net->feature_biases) b = static_cast<int16_t>(feature(rng) + 60);
  net->output_weights.resize(static_cast<size_t>(net->output_buckets) * 2 * HIDDEN_SIZE);
  for (int16_t& w : net->output_weights) w = static_cast<int16_t>(output(rng));
  net->output_biases.assign(net->output_buckets, 0);
  return net;
}

// Everything one search needs, kept alive together. Without a network the
// hand-crafted evaluation scores the positions.
struct SearchSetup {
  EvalSettings eval;
  TranspositionTable table = make_table(16);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  Position position;
  std::vector<uint64_t> key_history;

  explicit SearchSetup(const std::string& fen_text, std::shared_ptr<const Network> network = nullptr)
      : position(fen(fen_text)) {
    eval.network = std::move(network);
  }

  // Makes the moves from the current position, recording the keys before each.
  void play(const std::vector<std::string>& moves) {
    for (const std::string& text : moves) {
      key_history.push_back(position.key);
      position = make_move(position, move_of(position, text));
    }
  }

  Searcher searcher(const SearchLimits& limits = {}) {
    return build_searcher(eval, table, limits, 0, key_history, stop);
  }

  // A silent search to a fixed depth.
  SearchResult search(uint32_t depth, Searcher* out = nullptr) {
    Searcher s = searcher();
    s.silent = true;
    const SearchResult r = iterative_deepening(s, position, depth);
    if (out) *out = std::move(s);
    return r;
  }
};

}  // namespace tevo::testing
