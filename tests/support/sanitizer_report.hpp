// Finding a sanitizer's report (ThreadSanitizer, AddressSanitizer,
// LeakSanitizer, UndefinedBehaviorSanitizer) in what a program wrote to its
// standard error.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tevo::testing {

// The first line of the first sanitizer report in the text; empty when there is none.
inline std::string sanitizer_report(std::string_view text) {
  static constexpr std::string_view MARKS[] = {
      "WARNING: ThreadSanitizer:", "ERROR: ThreadSanitizer:", "ERROR: AddressSanitizer:",
      "ERROR: LeakSanitizer:",     "runtime error: ",         "ERROR: UndefinedBehaviorSanitizer:",
  };
  size_t first = std::string_view::npos;
  for (std::string_view mark : MARKS) first = std::min(first, text.find(mark));
  if (first == std::string_view::npos) return "";
  const size_t begin = text.rfind('\n', first);
  const size_t from = begin == std::string_view::npos ? 0 : begin + 1;
  return std::string(text.substr(from, text.find('\n', first) - from));
}

}  // namespace tevo::testing
