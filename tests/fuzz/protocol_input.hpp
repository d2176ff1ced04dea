// What the two protocol fuzz targets share: one engine for the whole run, put
// back into its start-up state before each input, and the input cut into
// lines the way the input loop reads them.
//
// A fresh engine per input would map, fault in and unmap its table every
// time, which under AddressSanitizer costs milliseconds; the reset below
// keeps the table's memory and the searcher's tables and only empties them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dist/builtin_net.hpp"
#include "dist/engine.hpp"
#include "search/settings.hpp"
#include "types/text.hpp"
#include "uci/options.hpp"
#include "uci/search_control.hpp"

namespace tevo::fuzz {

// The smallest table "setoption name Hash" allows.
constexpr uint64_t TABLE_MIB = 1;

// A "go perft" line.
inline bool is_perft(const std::vector<std::string>& words) {
  return words.size() > 1 && words[0] == "go" && words[1] == "perft";
}

// Lines that are valid but only cost time or memory: perft counts deeper
// than `perft_depth`, large tables, and network files (the parser has a
// target of its own).
inline bool too_costly(const std::vector<std::string>& words, uint32_t perft_depth) {
  if (words.empty()) return false;
  if (is_perft(words) && words.size() > 2) return parse_u32(words[2]).value_or(1) > perft_depth;
  if (words[0] == "setoption") {
    const OptionLine option = read_option_line(words);
    if (option.name == "hash") return read_count(option.value, 256) > 16;
    if (option.name == "evalfile") return !option.value.empty() && option.value != "<empty>";
  }
  return false;
}

// A "go" that starts a search (every form but perft).
inline bool starts_search(const std::vector<std::string>& words) {
  return !words.empty() && words[0] == "go" && !is_perft(words);
}

// The engine of the whole run.
inline Engine& engine_of_the_run() {
  static Engine engine = make_engine(TABLE_MIB);
  return engine;
}

// The state make_engine gives, and the process-wide search settings at their
// start-up values, so that no input depends on the ones before it. The table
// keeps its memory when it still has the smallest size; `table_written` says
// whether a search may have stored entries that must go. The last searcher
// stays too: with no memory kept, the next search zeroes its tables as a new
// searcher's are.
inline void reset_engine(Engine& engine, bool table_written) {
  stop_search(engine);
  std::optional<Searcher> searcher = std::move(engine.searcher);
  std::optional<TranspositionTable> table = std::move(engine.table);
  if (!table || table->cluster_count != cluster_count_for_mib(TABLE_MIB)) {
    table = make_table(TABLE_MIB);
  } else if (table_written) {
    clear(*table);
    table->generation = 0;
  }
  static const Position start = start_position();
  engine = Engine{};
  engine.position = start;
  engine.network = builtin_network();
  engine.table = std::move(table);
  engine.searcher = std::move(searcher);
  engine.stop_flag = std::make_shared<std::atomic<bool>>(false);
  search_settings() = SearchSettings{};
}

// Hands each line of the input to `handle` (with its words) as the input
// loop would: lines end at a line feed, a carriage return before it is
// dropped, and a line that is not UTF-8 ends the input. `handle` returns
// false to end the input ("quit").
template <typename Handle>
void for_each_line(const uint8_t* data, size_t size, Handle handle) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_valid_utf8(line)) return;
    if (!handle(line, split_words(line))) return;
  }
}

}  // namespace tevo::fuzz
