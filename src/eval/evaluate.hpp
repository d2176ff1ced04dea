// The one evaluation entry point: the network when there is one, the
// hand-crafted evaluation otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "eval/hce_params.hpp"
#include "net/network.hpp"
#include "position/position.hpp"

namespace tevo {

// The inputs of every evaluation of one search or report.
struct EvalSettings {
  EvalParameters parameters = make_parameters(false, 100);
  std::shared_ptr<const Network> network;  // when set, its score is the evaluation
  int32_t fiftymovefrom = 0;               // half-move clock where fifty-move scaling starts
  int32_t netscale = 48;                   // percent applied to the network's output
  bool quick = false;                      // quick form of the hand-crafted evaluation
  bool fiftymovescaling = false;           // scale scores down as the fifty-move rule nears
};

// Score for the side to move, in [-20000, 20000].
int32_t evaluate(const Position& pos, const EvalSettings& settings);

// value x (200 - clamp(half-move clock - fiftymovefrom, 0, 100)) / 200 when
// fifty-move scaling is on, else value.
int32_t fifty_scale(const Position& pos, const EvalSettings& settings, int32_t value);

}  // namespace tevo
