/*
 * Prices each present feature row with the weights in the settings and lays the rows out as
 * right-aligned columns; the total is not summed from them but comes from evaluate and
 * fifty_scale.
 */
#include "eval/report.hpp"

#include <string_view>

#include "eval/hce.hpp"

namespace tevo {

namespace {

// text right-aligned in a field of width characters; wider text is kept whole.
void append_right(std::string& out, std::string_view text, size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

}  // namespace

std::string eval_report(const Position& pos, const EvalSettings& settings) {
  const FeatureCounts fc = count_features(pos, settings.quick);
  const EvalParameters& params = settings.parameters;
  const int32_t phase = fc.phase;

  std::string out = "phase " + std::to_string(phase) + "/24 (24 = every piece on the board)\n";
  for (int r = 0; r < EVAL_ROWS; ++r) {
    const int32_t count = fc.counts[r];
    if (count == 0) continue;
    // The division truncates toward zero: count 1, phase 12 and weights 10 and 21 give 372 / 24 =
    // 15.
    const int32_t value = count * (phase * params.middlegame(r) + (24 - phase) * params.endgame(r)) / 24;
    append_right(out, row_label(r), 20);
    out += ' ';
    append_right(out, std::to_string(count), 4);
    out += "  ";
    append_right(out, std::to_string(value), 6);
    out += '\n';
  }
  const int32_t total = fifty_scale(pos, settings, evaluate(pos, settings));
  append_right(out, "total", 20);
  // Seven spaces stand in for the count column and its gaps.
  out += "       ";
  append_right(out, std::to_string(total), 6);
  out += " (for the side to move)\n";
  return out;
}

}  // namespace tevo
