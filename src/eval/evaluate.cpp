/*
 * Picks between two evaluators for each position. The fifty-move damping is a separate step that
 * evaluate does not apply.
 */
#include "eval/evaluate.hpp"

#include <algorithm>

#include "eval/hce.hpp"
#include "net/accumulator.hpp"
#include "net/network.hpp"

namespace tevo {

int32_t evaluate(const Position& pos, const EvalSettings& settings) {
  if (settings.network) return network_evaluate(*settings.network, pos, settings.netscale);
  return evaluate_hand_crafted(pos, settings.parameters, settings.quick);
}

int32_t fifty_scale(const Position& pos, const EvalSettings& settings, int32_t value) {
  if (!settings.fiftymovescaling) return value;
  // The widened subtraction cannot overflow. With fiftymovefrom 20, clock 60 gives 40, so 100
  // becomes 80.
  int64_t past = static_cast<int64_t>(pos.halfmove_clock) - settings.fiftymovefrom;
  int32_t used = static_cast<int32_t>(std::clamp<int64_t>(past, 0, 100));
  return value * (200 - used) / 200;
}

}  // namespace tevo
