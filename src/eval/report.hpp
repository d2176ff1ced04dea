// The "eval" report: the phase, every present feature row with its count and
// blended value, and the total a search would start from.
#pragma once

#include <string>

#include "eval/evaluate.hpp"
#include "position/position.hpp"

namespace tevo {

// The whole report, each line ending in a line break.
std::string eval_report(const Position& pos, const EvalSettings& settings);

}  // namespace tevo
