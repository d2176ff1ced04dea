// Text helpers shared by the protocol, the FEN reader and the command line:
// UTF-8, words, and decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevo {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Splits at runs of Unicode white space (tab, line feed, vertical tab, form
// feed, carriage return, space, next line, no-break space and the rest of
// the White_Space property). Bytes that are not UTF-8 count as text.
std::vector<std::string> split_words(std::string_view text);

// Decodes the next character (a Unicode scalar value) of UTF-8 text starting
// at pos, advances pos past it and returns its bytes; a malformed byte is
// returned on its own.
std::string_view next_char(std::string_view text, size_t& pos);

// An unsigned 32-bit decimal number, one leading "+" allowed; nothing else
// (no "-", no spaces, no overflow).
std::optional<uint32_t> parse_u32(std::string_view text);

// An unsigned 64-bit decimal number with the same rules.
std::optional<uint64_t> parse_u64(std::string_view text);

// A signed 32-bit decimal number: one optional leading "+" or "-", then
// digits only; nothing when empty, a lone sign, any other character or an
// overflow.
std::optional<int32_t> parse_i32(std::string_view text);

// The same for a signed 64-bit number.
std::optional<int64_t> parse_i64(std::string_view text);

// Joins words with single spaces.
std::string join_words(const std::vector<std::string>& words, size_t first, size_t last);

}  // namespace tevo
