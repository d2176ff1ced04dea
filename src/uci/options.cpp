/*
 * Reads a "setoption" line into a name and a value, waits for the search to end, looks up the
 * option's row and writes the value where that row belongs: the network, the hash table, or a
 * field of the engine or of the search settings. The row's kind decides how the text is read and
 * its bounds limit most numbers. The same rows produce the option lines of the "uci" answer.
 */
#include "uci/options.hpp"

#include <algorithm>
#include <array>

#include "dist/builtin_net.hpp"
#include "net/network.hpp"
#include "search/settings.hpp"
#include "tt/tt.hpp"
#include "types/output.hpp"
#include "types/text.hpp"
#include "uci/lower_case.hpp"
#include "uci/search_control.hpp"

namespace tevo {

namespace {

// Checked at compile time because announced_options prints each announced row that is not a switch
// as a number with a default, minimum and maximum, which would be meaningless for a style or a
// file.
static_assert([] {
  for (const OptionRow& row : OPTIONS)
    if (row.announced && (row.kind == OptionKind::style || row.kind == OptionKind::file)) return false;
  return true;
}(), "only switches and numbers can be announced");

// "evalfile": the built-in network for an empty value or "<empty>", else the
// file; a file that cannot be used leaves the network as it was.
void set_evalfile(Engine& engine, const std::string& value) {
  if (value.empty() || value == "<empty>") {
    engine.network = builtin_network();
    return;
  }
  NetworkResult loaded = load_network_file(value);
  if (!loaded.network) {
    info_string(loaded.error);
    return;
  }
  engine.network = std::move(loaded.network);
  info_string("the learned judgement from " + value);
}

// A 64-bit count read by the rules of the option's kind.
uint64_t read_count_option(const OptionRow& row, std::string_view value) {
  const std::optional<uint64_t> count = parse_u64(value);
  // The error value is returned as it stands, without the clamp below. With bounds 1 and 100,
  // "500" gives 100, but unreadable text gives the error value even if it lies outside them.
  if (!count) return static_cast<uint64_t>(row.error_value);
  if (row.kind == OptionKind::open_count) return *count;
  return std::clamp(*count, static_cast<uint64_t>(row.min), static_cast<uint64_t>(row.max));
}

// Stores the value in the record's field for the option; false when the
// record has no field for it.
template <typename Record, size_t N>
bool store(Record& record, const std::array<OptionField<Record>, N>& fields, const OptionRow& row,
           const std::string& value) {
  for (const OptionField<Record>& field : fields) {
    if (!is_option_name(row.name, field.name)) continue;
    // The pointer to member that is set tells the field's type. count is used without a test, so
    // an entry with neither flag nor number must have it.
    if (field.flag) {
      record.*field.flag = row.kind == OptionKind::style ? value == "quick" : read_truth(value);
    } else if (field.number) {
      record.*field.number = read_integer(value, static_cast<int32_t>(row.min), static_cast<int32_t>(row.max),
                                          static_cast<int32_t>(row.error_value));
    } else {
      record.*field.count = read_count_option(row, value);
    }
    return true;
  }
  return false;
}

}  // namespace

// For "setoption name Hash value 64" the name is token 2 alone, giving "hash", and the value is
// token 4, giving "64". Without a "value" token the name runs to the end of the line and the value
// stays empty.
OptionLine read_option_line(const std::vector<std::string>& tokens) {
  const auto name_at = std::find(tokens.begin(), tokens.end(), "name");
  const auto name_from = name_at == tokens.end() ? tokens.begin() : name_at + 1;
  const auto name_to = std::find(name_from, tokens.end(), "value");
  const auto value_at = std::find(tokens.begin(), tokens.end(), "value");
  const size_t first = static_cast<size_t>(name_from - tokens.begin());
  const size_t last = static_cast<size_t>(name_to - tokens.begin());
  OptionLine line;
  line.name = to_lower_case(join_words(tokens, first, last));
  if (value_at != tokens.end())
    line.value = join_words(tokens, static_cast<size_t>(value_at - tokens.begin()) + 1, tokens.size());
  return line;
}

bool read_truth(std::string_view value) { return value == "true"; }

int32_t read_integer(std::string_view value, int32_t lo, int32_t hi, int32_t error_value) {
  const std::optional<int32_t> number = parse_i32(value);
  return number ? std::clamp(*number, lo, hi) : error_value;
}

uint64_t read_count(std::string_view value, uint64_t error_value) {
  return parse_u64(value).value_or(error_value);
}

std::string announced_options() {
  std::string lines;
  for (const OptionRow& row : OPTIONS) {
    if (!row.announced) continue;
    lines += "option name " + std::string(row.name);
    if (row.kind == OptionKind::check) {
      lines += row.start ? " type check default true\n" : " type check default false\n";
    } else {
      lines += " type spin default " + std::to_string(row.start) + " min " + std::to_string(row.min) +
               " max " + std::to_string(row.max) + "\n";
    }
  }
  return lines;
}

void set_option(Engine& engine, const std::vector<std::string>& tokens) {
  const OptionLine line = read_option_line(tokens);
  // Must come before any write: a running search holds the table, and the join puts it back into
  // the engine. A table made here before the join would be replaced by the one handed back.
  join_search(engine);
  const OptionRow* row = find_option(line.name);
  if (!row) {
    info_string("unknown option " + line.name);
    return;
  }
  if (row->kind == OptionKind::fixed) return;  // one search thread always
  if (row->kind == OptionKind::file) {
    set_evalfile(engine, line.value);
  } else if (row == &OPTIONS[option_index("hash")]) {
    const uint64_t mib = read_count_option(*row, line.value);
    if (engine.table) resize(*engine.table, mib);
    else engine.table = make_table(mib);
  } else if (!store(engine, ENGINE_OPTION_FIELDS, *row, line.value)) {
    store(search_settings(), SEARCH_SETTING_FIELDS, *row, line.value);
  }
}

}  // namespace tevo
