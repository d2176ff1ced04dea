// A searcher over one position with a table of its own, for the search tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "moves/movegen.hpp"
#include "net/network.hpp"
#include "position/fen.hpp"
#include "search/iterative.hpp"
#include "search/searcher.hpp"
#include "support/board.hpp"
#include "support/random_network.hpp"
#include "tt/tt.hpp"

namespace tevo::testing {

// The legal move with this text; fails the test when there is none.
inline Move move_of(const Position& pos, const std::string& text) {
  const Move m = find_legal_move(pos, text);
  EXPECT_NE(m, NO_MOVE) << text;
  return m;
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
    return build_searcher(eval, search_settings(), table, limits, 0, key_history, stop);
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
