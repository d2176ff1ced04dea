#include "eval/report.hpp"

namespace tevo {

std::string eval_report(const Position&, const EvalSettings&) { return ""; }

}  // namespace tevo
