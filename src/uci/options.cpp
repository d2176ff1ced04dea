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
#include "uci/numbers.hpp"
#include "uci/search_control.hpp"

namespace tevo {

namespace {

static_assert([] {
  for (const OptionSpec& spec : OPTIONS)
    if (spec.announced && (spec.kind == OptionKind::style || spec.kind == OptionKind::file)) return false;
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
uint64_t read_count_option(const OptionSpec& spec, std::string_view value) {
  const std::optional<uint64_t> count = parse_u64(value);
  if (!count) return static_cast<uint64_t>(spec.error_value);
  if (spec.kind == OptionKind::open_count) return *count;
  return std::clamp(*count, static_cast<uint64_t>(spec.min), static_cast<uint64_t>(spec.max));
}

// Stores the value in the record's field for the option; false when the
// record has no field for it.
template <typename Record, size_t N>
bool store(Record& record, const std::array<OptionField<Record>, N>& fields, const OptionSpec& spec,
           const std::string& value) {
  for (const OptionField<Record>& field : fields) {
    if (!is_option_name(spec.name, field.name)) continue;
    if (field.flag) {
      record.*field.flag = spec.kind == OptionKind::style ? value == "quick" : read_truth(value);
    } else if (field.number) {
      record.*field.number = read_integer(value, static_cast<int32_t>(spec.min), static_cast<int32_t>(spec.max),
                                          static_cast<int32_t>(spec.error_value));
    } else {
      record.*field.count = read_count_option(spec, value);
    }
    return true;
  }
  return false;
}

}  // namespace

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
  for (const OptionSpec& spec : OPTIONS) {
    if (!spec.announced) continue;
    lines += "option name " + std::string(spec.name);
    if (spec.kind == OptionKind::check) {
      lines += spec.start ? " type check default true\n" : " type check default false\n";
    } else {
      lines += " type spin default " + std::to_string(spec.start) + " min " + std::to_string(spec.min) +
               " max " + std::to_string(spec.max) + "\n";
    }
  }
  return lines;
}

void set_option(Engine& engine, const std::vector<std::string>& tokens) {
  const OptionLine line = read_option_line(tokens);
  join_search(engine);
  const OptionSpec* spec = find_option(line.name);
  if (!spec) {
    info_string("unknown option " + line.name);
    return;
  }
  if (spec->kind == OptionKind::fixed) return;  // one search thread always
  if (spec->kind == OptionKind::file) {
    set_evalfile(engine, line.value);
  } else if (spec == &option("hash")) {
    const uint64_t mib = read_count_option(*spec, line.value);
    if (engine.table) resize(*engine.table, mib);
    else engine.table = make_table(mib);
  } else if (!store(engine, ENGINE_OPTION_FIELDS, *spec, line.value)) {
    store(search_settings(), SEARCH_SETTING_FIELDS, *spec, line.value);
  }
}

}  // namespace tevo
