// Fuzz target: protocol lines through the command dispatcher of a fresh
// engine, the way the input loop hands them over.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "dist/engine.hpp"
#include "types/text.hpp"
#include "uci/dispatcher.hpp"
#include "uci/options.hpp"

namespace {

using namespace tevo;

// Lines that are valid but only cost time or memory: deep perft counts,
// large tables, and network files (the parser has a target of its own).
bool too_costly(std::string_view line) {
  const std::vector<std::string> words = split_words(line);
  if (words.empty()) return false;
  if (words[0] == "go" && words.size() > 2 && words[1] == "perft")
    return parse_u32(words[2]).value_or(1) > 3;
  if (words[0] == "setoption") {
    const OptionLine option = read_option_line(words);
    if (option.name == "hash") return read_count(option.value, 256) > 16;
    if (option.name == "evalfile") return !option.value.empty() && option.value != "<empty>";
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's answers are not looked at; only crashes and sanitizer reports count.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine engine = make_engine(1);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_valid_utf8(line)) break;  // the input loop ends here too
    if (too_costly(line)) continue;
    const bool go_on = handle_command(engine, line);
    // Every search ends at once, so no input can run for long.
    handle_command(engine, "stop");
    if (!go_on) break;
  }
  return 0;
}
