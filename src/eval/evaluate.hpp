// The one evaluation entry point: the network when there is one, the
// hand-crafted evaluation otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "eval/hce_params.hpp"
#include "net/network.hpp"
#include "position/position.hpp"
#include "types/option_table.hpp"

namespace tevo {

// The inputs of every evaluation of one search or report.
struct EvalSettings {
  EvalParameters parameters = make_parameters(start_flag("style"), start_number("middlegamematerial"));
  std::shared_ptr<const Network> network;                    // when set, its score is the evaluation
  int32_t fiftymovefrom = start_number("fiftymovefrom");     // half-move clock where fifty-move scaling starts
  int32_t netscale = start_number("netscale");               // percent applied to the network's output
  bool quick = start_flag("style");                          // quick form of the hand-crafted evaluation
  bool fiftymovescaling = start_flag("fiftymovescaling");    // scale scores down as the fifty-move rule nears
};

// Score for the side to move, in [-20000, 20000].
int32_t evaluate(const Position& pos, const EvalSettings& settings);

// value x (200 - clamp(half-move clock - fiftymovefrom, 0, 100)) / 200 when
// fifty-move scaling is on, else value.
int32_t fifty_scale(const Position& pos, const EvalSettings& settings, int32_t value);

}  // namespace tevo
