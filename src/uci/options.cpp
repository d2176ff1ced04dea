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

// A process-wide search setting: a switch, or a number with its range and
// the value an unreadable text gives.
struct SettingOption {
  std::string_view name;
  bool SearchSettings::*flag = nullptr;
  int32_t SearchSettings::*number = nullptr;
  int32_t lo = 0, hi = 0, error_value = 0;
};

constexpr SettingOption flag(std::string_view name, bool SearchSettings::*member) {
  return {name, member, nullptr, 0, 0, 0};
}
constexpr SettingOption number(std::string_view name, int32_t SearchSettings::*member, int32_t lo,
                               int32_t hi, int32_t error_value) {
  return {name, nullptr, member, lo, hi, error_value};
}

constexpr std::array<SettingOption, 28> SETTING_OPTIONS = {
    flag("capturehistory", &SearchSettings::capturehistory),
    flag("seequiets", &SearchSettings::seequiets),
    flag("endgamecare", &SearchSettings::endgamecare),
    flag("keepmemory", &SearchSettings::keepmemory),
    flag("keepcorrection", &SearchSettings::keepcorrection),
    flag("timemore", &SearchSettings::timemore),
    flag("checkextsee", &SearchSettings::checkextsee),
    flag("evasionreduce", &SearchSettings::evasionreduce),
    flag("checkreduce", &SearchSettings::checkreduce),
    number("badcapturereduce", &SearchSettings::badcapturereduce, 0, 3, 0),
    flag("corrpieces", &SearchSettings::corrpieces),
    flag("corrlast", &SearchSettings::corrlast),
    flag("probcut", &SearchSettings::probcut),
    number("probcutmargin", &SearchSettings::probcutmargin, 50, 600, 200),
    number("histbonus", &SearchSettings::histbonus, 0, 400, 0),
    flag("followup2", &SearchSettings::followup2),
    flag("staged", &SearchSettings::staged),
    number("histprune", &SearchSettings::histprune, 0, 16384, 0),
    number("memoryage", &SearchSettings::memoryage, 0, 100, 50),
    flag("singularmore", &SearchSettings::singularmore),
    number("cutnodereduce", &SearchSettings::cutnodereduce, 0, 3, 0),
    flag("seeprune", &SearchSettings::seeprune),
    flag("qstt", &SearchSettings::qstt),
    flag("followup", &SearchSettings::followup),
    flag("correction", &SearchSettings::correction),
    flag("singular", &SearchSettings::singular),
    flag("qschecks", &SearchSettings::qschecks),
    flag("tteval", &SearchSettings::tteval),
};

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

// The options the engine record holds; false when the name is none of them.
bool set_engine_option(Engine& engine, const std::string& name, const std::string& value) {
  if (name == "hash") {
    uint64_t mib = read_count(value, DEFAULT_TABLE_MIB);
    mib = std::clamp<uint64_t>(mib, 1, MAX_TABLE_MIB);
    if (engine.table) resize(*engine.table, mib);
    else engine.table = make_table(mib);
  } else if (name == "threads") {
    // One search thread always; accepted for the interfaces that send it.
  } else if (name == "move overhead") {
    engine.move_overhead = read_count(value, 30);
  } else if (name == "multipv") {
    engine.multipv = std::clamp<uint64_t>(read_count(value, 1), 1, 64);
  } else if (name == "style") {
    engine.quick = value == "quick";
  } else if (name == "middlegamematerial") {
    engine.middlegamematerial = read_integer(value, 10, 300, 100);
  } else if (name == "fiftymovescaling") {
    engine.fiftymovescaling = read_truth(value);
  } else if (name == "fiftymovefrom") {
    engine.fiftymovefrom = read_integer(value, 0, 100, 0);
  } else if (name == "netscale") {
    engine.netscale = read_integer(value, 25, 400, 48);
  } else if (name == "evalfile") {
    set_evalfile(engine, value);
  } else {
    return false;
  }
  return true;
}

// The process-wide search settings; false when the name is none of them.
bool set_search_setting(const std::string& name, const std::string& value) {
  for (const SettingOption& option : SETTING_OPTIONS) {
    if (option.name != name) continue;
    SearchSettings& settings = search_settings();
    if (option.flag) settings.*option.flag = read_truth(value);
    else settings.*option.number = read_integer(value, option.lo, option.hi, option.error_value);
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

void set_option(Engine& engine, const std::vector<std::string>& tokens) {
  const OptionLine line = read_option_line(tokens);
  join_search(engine);
  if (set_engine_option(engine, line.name, line.value)) return;
  if (set_search_setting(line.name, line.value)) return;
  info_string("unknown option " + line.name);
}

}  // namespace tevo
