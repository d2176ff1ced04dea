// The option table: names, kinds and numbers that every reader relies on.
#include "types/option_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tevo {
namespace {

std::string lower(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool is_numeric(OptionKind kind) {
  return kind == OptionKind::spin || kind == OptionKind::count || kind == OptionKind::open_count ||
         kind == OptionKind::fixed;
}

TEST(OptionTable, NamesAreDistinctAndFoundLowerCased) {
  std::set<std::string> names;
  for (const OptionSpec& spec : OPTIONS) {
    const std::string name = lower(spec.name);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(find_option(name), &spec) << name;
    if (name != spec.name) {
      EXPECT_EQ(find_option(spec.name), nullptr) << "only lower case matches " << spec.name;
    }
  }
  for (const char* other : {"", "has", "hashx", "move  overhead", "moveoverhead", "multi pv", " hash"})
    EXPECT_EQ(find_option(other), nullptr) << other;
}

TEST(OptionTable, TheFourAnnouncedOptionsComeFirst) {
  const char* announced[] = {"Hash", "Threads", "Move Overhead", "MultiPV"};
  for (size_t i = 0; i < OPTIONS.size(); i++) {
    EXPECT_EQ(OPTIONS[i].announced, i < 4) << OPTIONS[i].name;
    if (i < 4) {
      EXPECT_EQ(OPTIONS[i].name, announced[i]);
    }
  }
}

// Numbers start inside their range; only the 32-bit numbers may fall back
// to a value outside it (none does today), and a switch starts on or off.
TEST(OptionTable, StartAndErrorValuesFitTheKinds) {
  for (const OptionSpec& spec : OPTIONS) {
    if (is_numeric(spec.kind)) {
      EXPECT_LE(spec.min, spec.start) << spec.name;
      EXPECT_LE(spec.start, spec.max) << spec.name;
      EXPECT_LE(spec.min, spec.error_value) << spec.name;
      EXPECT_LE(spec.error_value, spec.max) << spec.name;
    } else {
      EXPECT_TRUE(spec.start == 0 || spec.start == 1) << spec.name;
      EXPECT_EQ(spec.min, 0) << spec.name;
      EXPECT_EQ(spec.max, 0) << spec.name;
    }
    if (spec.kind == OptionKind::spin) {
      EXPECT_GE(spec.min, INT32_MIN) << spec.name;
      EXPECT_LE(spec.max, INT32_MAX) << spec.name;
    }
  }
}

TEST(OptionTable, StartValuesByName) {
  static_assert(start_count("hash") == 256 && option("hash").max == 4096);
  static_assert(start_count("move overhead") == 30 && option("move overhead").kind == OptionKind::open_count);
  static_assert(start_number("netscale") == 48 && option("netscale").error_value == 48);
  static_assert(start_number("histbonus") == 100 && option("histbonus").error_value == 0);
  static_assert(start_flag("keepmemory") && !start_flag("style") && !start_flag("qschecks"));
  SUCCEED();
}

TEST(OptionTable, FieldsMustFitTheirOptionsKinds) {
  struct Record {
    bool on;
    int32_t number;
    uint64_t count;
  };
  using Fields = std::array<OptionField<Record>, 1>;
  EXPECT_TRUE(fields_fit_options(Fields{{{"probcut", &Record::on}}}));
  EXPECT_TRUE(fields_fit_options(Fields{{{"style", &Record::on}}}));
  EXPECT_TRUE(fields_fit_options(Fields{{{"netscale", &Record::number}}}));
  EXPECT_TRUE(fields_fit_options(Fields{{{"move overhead", &Record::count}}}));
  EXPECT_FALSE(fields_fit_options(Fields{{{"netscale", &Record::on}}}));
  EXPECT_FALSE(fields_fit_options(Fields{{{"probcut", &Record::number}}}));
  EXPECT_FALSE(fields_fit_options(Fields{{{"multipv", &Record::number}}}));
  EXPECT_FALSE(fields_fit_options(Fields{{{"Hash", &Record::count}}}));  // names are written lower case
  EXPECT_FALSE(fields_fit_options(Fields{{{"nosuchoption", &Record::on}}}));
}

}  // namespace
}  // namespace tevo
