// The engine's 38 options, each written down once: its name, how a
// "setoption" value is read, its start-up value, its range and the value an
// unreadable number gives. The "uci" announcement, "setoption", the engine
// record, the search settings, the evaluation settings and the table size all
// take their numbers from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tevo {

enum class OptionKind : uint8_t {
  check,       // true only for the exact text "true"
  spin,        // signed 32-bit number, clamped into min..max
  count,       // unsigned 64-bit number, clamped into min..max
  open_count,  // unsigned 64-bit number, not clamped: max is only announced
  fixed,       // accepted and ignored; announced as a spin of its one value
  style,       // "quick" selects the quick evaluation parameters, any other text the normal ones
  file,        // a network file; empty or "<empty>" is the built-in network
};

struct OptionRow {
  std::string_view name;    // as "uci" announces it; "setoption" matches it lower-cased
  OptionKind kind;
  int64_t start;            // start-up value; 1 or 0 for on or off (style: 1 is quick)
  int64_t min, max;         // range of the numeric kinds
  int64_t error_value;      // what an unreadable number gives; never clamped
  bool announced;           // listed by "uci"
};

// In the order "setoption" checks them; the announced ones come first, in
// the order "uci" lists them.
inline constexpr std::array<OptionRow, 38> OPTIONS = {{
    // name                   kind                  start  min    max  error  announced
    {"Hash",                  OptionKind::count,      256,   1,  4096,   256, true},   // MiB of table
    {"Threads",               OptionKind::fixed,        1,   1,     1,     1, true},   // always one search thread
    {"Move Overhead",         OptionKind::open_count,  30,   0,  5000,    30, true},   // ms kept back per move
    {"MultiPV",               OptionKind::count,        1,   1,    64,     1, true},
    {"style",                 OptionKind::style,        0,   0,     0,     0, false},
    {"middlegamematerial",    OptionKind::spin,       100,  10,   300,   100, false},  // percent
    {"fiftymovescaling",      OptionKind::check,        0,   0,     0,     0, false},
    {"fiftymovefrom",         OptionKind::spin,         0,   0,   100,     0, false},  // half-move clock
    {"netscale",              OptionKind::spin,        48,  25,   400,    48, false},  // percent
    {"evalfile",              OptionKind::file,         0,   0,     0,     0, false},
    {"capturehistory",        OptionKind::check,        0,   0,     0,     0, false},
    {"seequiets",             OptionKind::check,        0,   0,     0,     0, false},
    {"endgamecare",           OptionKind::check,        0,   0,     0,     0, false},
    {"keepmemory",            OptionKind::check,        1,   0,     0,     0, false},
    {"keepcorrection",        OptionKind::check,        0,   0,     0,     0, false},
    {"timemore",              OptionKind::check,        0,   0,     0,     0, false},
    {"checkextsee",           OptionKind::check,        1,   0,     0,     0, false},
    {"evasionreduce",         OptionKind::check,        0,   0,     0,     0, false},
    {"checkreduce",           OptionKind::check,        1,   0,     0,     0, false},
    {"badcapturereduce",      OptionKind::spin,         0,   0,     3,     0, false},
    {"corrpieces",            OptionKind::check,        1,   0,     0,     0, false},
    {"corrlast",              OptionKind::check,        0,   0,     0,     0, false},
    {"probcut",               OptionKind::check,        1,   0,     0,     0, false},
    {"probcutmargin",         OptionKind::spin,       200,  50,   600,   200, false},
    {"histbonus",             OptionKind::spin,       100,   0,   400,     0, false},
    {"followup2",             OptionKind::check,        0,   0,     0,     0, false},
    {"staged",                OptionKind::check,        0,   0,     0,     0, false},
    {"histprune",             OptionKind::spin,         0,   0, 16384,     0, false},  // 0 is off
    {"memoryage",             OptionKind::spin,        50,   0,   100,    50, false},  // percent kept
    {"singularmore",          OptionKind::check,        1,   0,     0,     0, false},
    {"cutnodereduce",         OptionKind::spin,         0,   0,     3,     0, false},
    {"seeprune",              OptionKind::check,        1,   0,     0,     0, false},
    {"qstt",                  OptionKind::check,        1,   0,     0,     0, false},
    {"followup",              OptionKind::check,        1,   0,     0,     0, false},
    {"correction",            OptionKind::check,        1,   0,     0,     0, false},
    {"singular",              OptionKind::check,        1,   0,     0,     0, false},
    {"qschecks",              OptionKind::check,        0,   0,     0,     0, false},
    {"tteval",                OptionKind::check,        1,   0,     0,     0, false},
}};

// Whether a table name, lower-cased, is the given lower-case name. The
// table's names are ASCII.
constexpr bool is_option_name(std::string_view table_name, std::string_view lower_name) {
  if (table_name.size() != lower_name.size()) return false;
  for (size_t i = 0; i < table_name.size(); i++) {
    const char c = table_name[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != lower_name[i]) return false;
  }
  return true;
}

// Index in OPTIONS of the option with this lower-case name, or OPTIONS.size().
// Compile-time lookups go by index: the sanitizer builds do not fold a
// comparison of the table's address with null into a constant.
constexpr size_t option_index(std::string_view lower_name) {
  for (size_t i = 0; i < OPTIONS.size(); i++)
    if (is_option_name(OPTIONS[i].name, lower_name)) return i;
  return OPTIONS.size();
}

// The option with this lower-case name, or nullptr.
constexpr const OptionRow* find_option(std::string_view lower_name) {
  const size_t i = option_index(lower_name);
  return i < OPTIONS.size() ? &OPTIONS[i] : nullptr;
}

// The option a piece of code names itself: a name that is no option does
// not compile, nor (below) a start-up value of another kind than the caller
// expects.
consteval OptionRow option(std::string_view lower_name) {
  const size_t i = option_index(lower_name);
  if (i == OPTIONS.size()) throw "no option of that name";
  return OPTIONS[i];
}

// Start-up value of a switch (or of style: whether it is quick).
consteval bool start_flag(std::string_view lower_name) {
  const OptionRow row = option(lower_name);
  if (row.kind != OptionKind::check && row.kind != OptionKind::style) throw "not a switch";
  return row.start != 0;
}

// Start-up value of a signed 32-bit option.
consteval int32_t start_number(std::string_view lower_name) {
  const OptionRow row = option(lower_name);
  if (row.kind != OptionKind::spin) throw "not a signed number";
  return static_cast<int32_t>(row.start);
}

// Start-up value of an unsigned 64-bit option.
consteval uint64_t start_count(std::string_view lower_name) {
  const OptionRow row = option(lower_name);
  if (row.kind != OptionKind::count && row.kind != OptionKind::open_count) throw "not a count";
  return static_cast<uint64_t>(row.start);
}

// Where a record keeps an option's value: the member of the type that the
// option's kind reads into (switches and style: bool; spin: int32_t; counts:
// uint64_t).
template <typename Record>
struct OptionField {
  std::string_view name;  // lower case
  bool Record::*flag = nullptr;
  int32_t Record::*number = nullptr;
  uint64_t Record::*count = nullptr;

  constexpr OptionField(std::string_view n, bool Record::*member) : name(n), flag(member) {}
  constexpr OptionField(std::string_view n, int32_t Record::*member) : name(n), number(member) {}
  constexpr OptionField(std::string_view n, uint64_t Record::*member) : name(n), count(member) {}
};

// Whether every field names an option whose kind reads into the field's type.
template <typename Record, size_t N>
constexpr bool fields_fit_options(const std::array<OptionField<Record>, N>& fields) {
  for (const OptionField<Record>& field : fields) {
    const size_t i = option_index(field.name);
    if (i == OPTIONS.size()) return false;
    const OptionKind k = OPTIONS[i].kind;
    const bool fits = field.flag     ? k == OptionKind::check || k == OptionKind::style
                      : field.number ? k == OptionKind::spin
                                     : k == OptionKind::count || k == OptionKind::open_count;
    if (!fits) return false;
  }
  return true;
}

}  // namespace tevo
