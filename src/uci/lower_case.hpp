// Unicode lower-case mapping for option names.
#pragma once

#include <string>
#include <string_view>

namespace tevo {

// The full Unicode lower-case mapping of UTF-8 text: every character maps to
// its lower-case form (U+0130 to "i" and a combining dot above, a capital
// sigma to a final sigma at the end of a word). Bytes that are not UTF-8
// are kept as they are.
std::string to_lower_case(std::string_view text);

}  // namespace tevo
