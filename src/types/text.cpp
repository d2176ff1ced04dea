/*
 * Scans UTF-8 text, splits and joins words, and reads decimal numbers. The scanners share one
 * decoder that returns 0 for a malformed sequence: validation stops there, while splitting and
 * stepping take a single byte as text and so still advance. The number parsers strip an optional
 * sign, then hand the digits and the target type's limit to one reader.
 */
#include "types/text.hpp"

#include <limits>

namespace tevo {

namespace {

// Length of the well-formed UTF-8 sequence at pos, or 0 when malformed.
size_t utf8_length(std::string_view t, size_t pos, uint32_t& cp) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  unsigned char b0 = byte(pos);
  size_t n;
  uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a sequence cut short.
  if (pos + n > t.size()) return 0;
  for (size_t i = 1; i < n; i++) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out overlong forms: E0 80 AF decodes to 0x2F, below the
  // 0x800 a three-byte form needs.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The digits of a decimal number no larger than limit; nothing when there
// are none, when anything else is among them, or when the number is larger.
std::optional<uint64_t> read_digits(std::string_view digits, uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit against limit without computing it, since it could wrap. With limit
    // 4294967295 and value 429496729, digit 5 passes and digit 6 fails. limit must be at least 9,
    // or limit - digit itself wraps.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const std::optional<uint64_t> value = read_digits(text, std::numeric_limits<T>::max());
  if (!value) return std::nullopt;
  return static_cast<T>(*value);
}

// The magnitude is read in 64 unsigned bits against the range of T, whose
// smallest value has one more unit than its largest.
template <typename T>
std::optional<T> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  const std::optional<uint64_t> value = read_digits(text, limit);
  if (!value) return std::nullopt;
  if (!negative) return static_cast<T>(*value);
  // -(limit) is the type's minimum; go through the unsigned negation.
  return static_cast<T>(static_cast<int64_t>(0 - *value));
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    uint32_t cp;
    size_t n = utf8_length(text, pos, cp);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

// pos must be below text.size(), because the decoder reads that byte unchecked.
std::string_view next_char(std::string_view text, size_t& pos) {
  uint32_t cp;
  size_t n = utf8_length(text, pos, cp);
  if (n == 0) n = 1;
  std::string_view c = text.substr(pos, n);
  pos += n;
  return c;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  bool in_word = false;
  for (size_t pos = 0; pos < text.size();) {
    uint32_t cp;
    size_t n = utf8_length(text, pos, cp);
    // cp holds a whole character only when n is not 0, so n is tested first.
    if (n != 0 && is_white_space(cp)) {
      // A moved-from string has unspecified contents; clear() makes it empty for the next word.
      if (in_word) words.push_back(std::move(current)), current.clear();
      in_word = false;
    } else {
      if (n == 0) n = 1;
      current.append(text.substr(pos, n));
      in_word = true;
    }
    pos += n;
  }
  if (in_word) words.push_back(std::move(current));
  return words;
}

std::optional<uint32_t> parse_u32(std::string_view text) { return parse_unsigned<uint32_t>(text); }
std::optional<uint64_t> parse_u64(std::string_view text) { return parse_unsigned<uint64_t>(text); }
std::optional<int32_t> parse_i32(std::string_view text) { return parse_signed<int32_t>(text); }
std::optional<int64_t> parse_i64(std::string_view text) { return parse_signed<int64_t>(text); }

// Takes the half-open range first..last; a last beyond the end stops at the final word, and an
// empty range gives "".
std::string join_words(const std::vector<std::string>& words, size_t first, size_t last) {
  std::string out;
  for (size_t i = first; i < last && i < words.size(); i++) {
    if (i > first) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace tevo
