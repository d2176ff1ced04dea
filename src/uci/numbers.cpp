#include "uci/numbers.hpp"

#include <limits>

namespace tevo {

namespace {

// Reads the magnitude in 64 unsigned bits and checks it against the range
// of T, whose smallest value has one more unit than its largest.
template <typename T>
std::optional<T> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (!negative) return static_cast<T>(value);
  // -(limit) is the type's minimum; go through the unsigned negation.
  return static_cast<T>(static_cast<int64_t>(0 - value));
}

}  // namespace

std::optional<int32_t> parse_i32(std::string_view text) { return parse_signed<int32_t>(text); }
std::optional<int64_t> parse_i64(std::string_view text) { return parse_signed<int64_t>(text); }

}  // namespace tevo
