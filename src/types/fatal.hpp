// Broken internal invariants: valid input can never reach these.
#pragma once

#include <string_view>

namespace tevo {

// Writes the text and a line break to standard error and ends the process
// with a non-zero status.
[[noreturn]] void fatal(std::string_view what);

}  // namespace tevo
