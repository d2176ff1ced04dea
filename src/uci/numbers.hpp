// Signed decimal numbers as the protocol and the command line read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tevo {

// A signed 32-bit decimal number: one optional leading "+" or "-", then
// digits only; nothing when empty, a lone sign, any other character or an
// overflow.
std::optional<int32_t> parse_i32(std::string_view text);

// The same for a signed 64-bit number.
std::optional<int64_t> parse_i64(std::string_view text);

}  // namespace tevo
