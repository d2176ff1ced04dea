// The option table: names, kinds and numbers that every reader relies on.
#include "types/option_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tevo {
namespace {

// Changes ASCII letters only, whatever the locale, and keeps spaces: "Move Overhead" becomes "move
// overhead".
std::string lower(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Kinds with a min to max range. A kind not listed here is checked as a switch by
// StartAndErrorValuesFitTheKinds, so a new numeric kind has to be added.
bool is_numeric(OptionKind kind) {
  return kind == OptionKind::spin || kind == OptionKind::count || kind == OptionKind::open_count ||
         kind == OptionKind::fixed;
}

TEST(OptionTable, NamesAreDistinctAndFoundLowerCased) {
  std::set<std::string> names;
  for (const OptionRow& row : OPTIONS) {
    const std::string name = lower(row.name);
    EXPECT_TRUE(names.insert(name).second) << name;
    // Compares addresses: the lookup must return the row inside OPTIONS itself, not an equal one.
    EXPECT_EQ(find_option(name), &row) << name;
    // A name already in lower case is its own lookup key, so the failing lookup applies only to
    // names with capitals.
    if (name != row.name) {
      EXPECT_EQ(find_option(row.name), nullptr) << "only lower case matches " << row.name;
    }
  }
  // Near misses: a prefix, an extra letter, and spaces doubled, dropped or added. The match must
  // be exact, with no trimming.
  for (const char* other : {"", "has", "hashx", "move  overhead", "moveoverhead", "multi pv", " hash"})
    EXPECT_EQ(find_option(other), nullptr) << other;
}

TEST(OptionTable, TheFourAnnouncedOptionsComeFirst) {
  const char* announced[] = {"Hash", "Threads", "Move Overhead", "MultiPV"};
  for (size_t i = 0; i < OPTIONS.size(); i++) {
    // Checks both directions, so a fifth announced row fails just as a missing one does.
    EXPECT_EQ(OPTIONS[i].announced, i < 4) << OPTIONS[i].name;
    if (i < 4) {
      EXPECT_EQ(OPTIONS[i].name, announced[i]);
    }
  }
}

// Numbers start inside their range; only the 32-bit numbers may fall back
// to a value outside it (none does today), and a switch starts on or off.
TEST(OptionTable, StartAndErrorValuesFitTheKinds) {
  for (const OptionRow& row : OPTIONS) {
    if (is_numeric(row.kind)) {
      EXPECT_LE(row.min, row.start) << row.name;
      EXPECT_LE(row.start, row.max) << row.name;
      // The fallback may differ from the start value but must stay in range: histbonus starts at
      // 100 and falls back to 0, so its min cannot be above 0.
      EXPECT_LE(row.min, row.error_value) << row.name;
      EXPECT_LE(row.error_value, row.max) << row.name;
    } else {
      EXPECT_TRUE(row.start == 0 || row.start == 1) << row.name;
      EXPECT_EQ(row.min, 0) << row.name;
      EXPECT_EQ(row.max, 0) << row.name;
    }
    if (row.kind == OptionKind::spin) {
      EXPECT_GE(row.min, INT32_MIN) << row.name;
      EXPECT_LE(row.max, INT32_MAX) << row.name;
    }
  }
}

TEST(OptionTable, StartValuesByName) {
  // These checks run at compile time, so changing one of these defaults in the table breaks the
  // build of this test rather than failing at run time.
  static_assert(start_count("hash") == 256 && option("hash").max == 4096);
  static_assert(start_count("move overhead") == 30 && option("move overhead").kind == OptionKind::open_count);
  static_assert(start_number("netscale") == 48 && option("netscale").error_value == 48);
  static_assert(start_number("histbonus") == 100 && option("histbonus").error_value == 0);
  static_assert(start_flag("keepmemory") && !start_flag("style") && !start_flag("qschecks"));
  SUCCEED();
}

// Each array holds a single field, so a false result can only come from that field's name or
// member type.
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
  // The same int32_t member fits netscale above, so being a number is not enough: the member's
  // type must match the option's kind.
  EXPECT_FALSE(fields_fit_options(Fields{{{"multipv", &Record::number}}}));
  EXPECT_FALSE(fields_fit_options(Fields{{{"Hash", &Record::count}}}));  // names are written lower case
  EXPECT_FALSE(fields_fit_options(Fields{{{"nosuchoption", &Record::on}}}));
}

}  // namespace
}  // namespace tevo
