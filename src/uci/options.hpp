// "setoption": the 38 options, how their values are read, and where they go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dist/engine.hpp"

namespace tevo {

// The name (lower-cased, words joined by single spaces) and the value (words
// joined by single spaces, case kept) of a "setoption" line.
struct OptionLine {
  std::string name;
  std::string value;
};

// The name runs from after the first "name" token (from the command word
// when there is none) to the next "value" token; the value is everything
// after the first "value" token.
OptionLine read_option_line(const std::vector<std::string>& tokens);

// True only for the exact text "true".
bool read_truth(std::string_view value);

// A signed 32-bit number clamped into lo..hi; the error value (unclamped)
// when the text is not one.
int32_t read_integer(std::string_view value, int32_t lo, int32_t hi, int32_t error_value);

// An unsigned 64-bit count; the error value when the text is not one.
uint64_t read_count(std::string_view value, uint64_t error_value);

// The "option" lines of the "uci" answer: the announced options in table
// order, each ending in a line feed.
std::string announced_options();

// Carries out one "setoption" line: joins the search, applies the value or
// prints "unknown option <name>".
void set_option(Engine& engine, const std::vector<std::string>& tokens);

}  // namespace tevo
