// "setoption": reading the line, the value kinds, and where every value goes.
#include "uci/options.hpp"

#include <gtest/gtest.h>

#include "dist/builtin_net.hpp"
#include "search/settings.hpp"
#include "tt/tt.hpp"
#include "types/option_table.hpp"
#include "types/text.hpp"

namespace tevo {
namespace {

// Splitting first means that runs of blanks in a line are gone before set_option sees it.
void set(Engine& engine, const std::string& line) { set_option(engine, split_words(line)); }

// Each test starts from start-up values, also for the process-wide settings.
class Options : public ::testing::Test {
 protected:
  // search_settings() hands out one object for the whole process, so it is reset before each test
  // and again afterwards; otherwise values would leak into tests that don't use this fixture. The
  // engine needs no reset, as googletest builds a new fixture object for each test.
  void SetUp() override { search_settings() = SearchSettings{}; }
  void TearDown() override { search_settings() = SearchSettings{}; }
  Engine engine = make_engine(1);
};

TEST(OptionLine, NameAndValueWords) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  };
  // The name runs from after "name" to the next "value" and is lower-cased. The value is
  // everything after the first "value" and keeps its case. Both are joined again with single
  // spaces, so a file path with two blanks in a row comes out with one.
  const Case cases[] = {
      {"setoption name Hash value 64", "hash", "64"},
      {"setoption name Move   Overhead value 20", "move overhead", "20"},
      {"setoption name evalfile value /tmp/My  Net.bin", "evalfile", "/tmp/My Net.bin"},
      {"setoption name hash", "hash", ""},
      {"setoption name hash value", "hash", ""},
      {"setoption hash value 3", "setoption hash", "3"},  // no "name": from the command word
      {"setoption name style value Quick value", "style", "Quick value"},
      {"setoption name", "", ""},
      // A value before the name: the name still ends at the next "value".
      {"setoption value 5 name MultiPV", "multipv", "5 name MultiPV"},
  };
  for (const Case& c : cases) {
    const OptionLine line = read_option_line(split_words(c.line));
    EXPECT_EQ(line.name, c.name) << c.line;
    EXPECT_EQ(line.value, c.value) << c.line;
  }
}

TEST(OptionValues, Kinds) {
  EXPECT_TRUE(read_truth("true"));
  // The comparison is exact: other spellings, and even a trailing blank, count as false.
  for (const char* text : {"True", "TRUE", "1", "yes", "", "true "}) EXPECT_FALSE(read_truth(text)) << text;
  // The arguments after the text are minimum, maximum and error value. A readable number outside
  // the range is clamped, while unreadable text gives the error value, which need not be the
  // nearest bound: "10" gives 25 but "1e3" gives 48.
  EXPECT_EQ(read_integer("50", 25, 400, 48), 50);
  EXPECT_EQ(read_integer("+50", 25, 400, 48), 50);
  EXPECT_EQ(read_integer("10", 25, 400, 48), 25);
  // This still fits in 32 bits, so it is readable and is clamped to the minimum; one past the
  // other end of the type is not.
  EXPECT_EQ(read_integer("-2147483648", 25, 400, 48), 25);
  EXPECT_EQ(read_integer("2147483648", 25, 400, 48), 48);  // overflow is unreadable
  EXPECT_EQ(read_integer("", 25, 400, 48), 48);
  EXPECT_EQ(read_integer("-", 25, 400, 48), 48);
  EXPECT_EQ(read_integer("1e3", 25, 400, 48), 48);
  // Counts are unsigned 64-bit numbers with no range, so a minus sign makes the text unreadable
  // and gives the error value.
  EXPECT_EQ(read_count("+7", 1), 7u);
  EXPECT_EQ(read_count("-7", 1), 1u);
  EXPECT_EQ(read_count("18446744073709551615", 1), 18446744073709551615ull);
  EXPECT_EQ(read_count("18446744073709551616", 1), 1u);
}

TEST_F(Options, HashSizes) {
  struct Case {
    const char* line;
    uint64_t clusters;
  };
  // One MiB holds 16384 clusters and the count is rounded down to a power of two: 3 MiB would be
  // 49152 clusters and becomes 32768. Zero is raised to 1 MiB, but -1 is unreadable as a count and
  // so falls back to 256 MiB.
  const Case cases[] = {
      {"setoption name Hash value 64", 64 * 16384},
      {"setoption name Hash value 3", 32768},
      {"setoption name Hash value 0", 16384},
      {"setoption name Hash value -1", 256 * 16384},
      {"setoption name Hash value abc", 256 * 16384},
      {"setoption name hash", 256 * 16384},
      {"setoption name HASH value 1", 16384},
  };
  for (const Case& c : cases) {
    set(engine, c.line);
    ASSERT_TRUE(engine.table) << c.line;
    EXPECT_EQ(engine.table->cluster_count, c.clusters) << c.line;
    // A table made by the option starts at generation 0.
    EXPECT_EQ(engine.table->generation, 0u) << c.line;
  }
}

// Slow under sanitizers, whose allocators write every byte of the table.
TEST_F(Options, HashAboveTheMaximumGivesFourGigabytesSlow) {
  set(engine, "setoption name Hash value 99999");
  // 99999 is clamped to 4096 MiB, which is 67108864 clusters of 64 bytes.
  EXPECT_EQ(engine.table->cluster_count, 4096ull * 16384);
  set(engine, "setoption name Hash value 16");  // give the memory back
}

// Most fields are tried above their range, below it and with unreadable text, since clamping and
// the error value are separate paths. The lines run on one engine, so each check also shows that
// the previous value was overwritten.
TEST_F(Options, EngineFields) {
  set(engine, "setoption name MULTIPV value 100");
  EXPECT_EQ(engine.multipv, 64u);
  set(engine, "setoption name multipv value 0");
  EXPECT_EQ(engine.multipv, 1u);
  set(engine, "setoption name MultiPV value x");
  EXPECT_EQ(engine.multipv, 1u);
  set(engine, "setoption name move overhead value 20000");
  // Taken as it is, although the announced maximum is 5000.
  EXPECT_EQ(engine.move_overhead, 20000u);
  set(engine, "setoption name Move Overhead value -5");
  // A negative number can't be read as a count, so this is the error value 30 and not the minimum
  // 0.
  EXPECT_EQ(engine.move_overhead, 30u);
  set(engine, "setoption name netscale value 10");
  EXPECT_EQ(engine.netscale, 25);
  set(engine, "setoption name netscale value 1000");
  EXPECT_EQ(engine.netscale, 400);
  set(engine, "setoption name netscale value x");
  EXPECT_EQ(engine.netscale, 48);
  set(engine, "setoption name middlegamematerial value 5");
  EXPECT_EQ(engine.middlegamematerial, 10);
  set(engine, "setoption name middlegamematerial value 301");
  EXPECT_EQ(engine.middlegamematerial, 300);
  set(engine, "setoption name middlegamematerial value nope");
  EXPECT_EQ(engine.middlegamematerial, 100);
  set(engine, "setoption name fiftymovefrom value 101");
  EXPECT_EQ(engine.fiftymovefrom, 100);
  set(engine, "setoption name fiftymovefrom value nope");
  EXPECT_EQ(engine.fiftymovefrom, 0);
  set(engine, "setoption name fiftymovescaling value true");
  EXPECT_TRUE(engine.fiftymovescaling);
  set(engine, "setoption name style value quick");
  EXPECT_TRUE(engine.quick);
  set(engine, "setoption name style value Quick");
  // The style word is case-sensitive, and a word that isn't recognised turns quick off instead of
  // leaving it on.
  EXPECT_FALSE(engine.quick);
  testing::internal::CaptureStdout();
  set(engine, "setoption name Threads value 4");
  // Threads is a known name, so unlike an unknown one it is accepted without a message.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Options, EvalSettingsFollowTheOptions) {
  set(engine, "setoption name netscale value 60");
  set(engine, "setoption name fiftymovefrom value 20");
  set(engine, "setoption name fiftymovescaling value true");
  set(engine, "setoption name style value quick");
  set(engine, "setoption name middlegamematerial value 150");
  // Built after all the options are set, since the settings are derived from the engine's fields
  // at this call.
  const EvalSettings settings = make_eval_settings(engine);
  EXPECT_EQ(settings.netscale, 60);
  EXPECT_EQ(settings.fiftymovefrom, 20);
  EXPECT_TRUE(settings.fiftymovescaling);
  EXPECT_TRUE(settings.quick);
  EXPECT_EQ(settings.network, engine.network);
  const EvalParameters expected = make_parameters(true, 150);
  EXPECT_EQ(settings.parameters.values, expected.values);
  // Literal numbers as well, because the comparison above calls make_parameters itself and would
  // not notice a change inside it.
  EXPECT_EQ(settings.parameters.middlegame(ROW_PAWN), 114);
  EXPECT_EQ(settings.parameters.middlegame(ROW_QUEEN), 1681);
}

TEST_F(Options, SearchSettings) {
  // Must be a reference: a copy would keep the start values and miss what the lines below set.
  const SearchSettings& s = search_settings();
  set(engine, "setoption name probcut value True");  // only "true" is true
  EXPECT_FALSE(s.probcut);
  set(engine, "setoption name ProbCut value true");
  // The name is matched without regard to case; only the value is case-sensitive.
  EXPECT_TRUE(s.probcut);
  set(engine, "setoption name histbonus value x");  // error value 0, not the start-up 100
  EXPECT_EQ(s.histbonus, 0);
  set(engine, "setoption name histbonus value 500");
  EXPECT_EQ(s.histbonus, 400);
  set(engine, "setoption name probcutmargin value 10");
  EXPECT_EQ(s.probcutmargin, 50);
  set(engine, "setoption name probcutmargin value x");
  // Unreadable text gives 200 here, while the number 10 before it was raised to the minimum of 50.
  EXPECT_EQ(s.probcutmargin, 200);
  set(engine, "setoption name memoryage value x");
  EXPECT_EQ(s.memoryage, 50);
  set(engine, "setoption name histprune value 99999");
  EXPECT_EQ(s.histprune, 16384);
  set(engine, "setoption name badcapturereduce value 9");
  EXPECT_EQ(s.badcapturereduce, 3);
  set(engine, "setoption name cutnodereduce value -1");
  EXPECT_EQ(s.cutnodereduce, 0);
  set(engine, "setoption name keepmemory value false");
  EXPECT_FALSE(s.keepmemory);
  set(engine, "setoption name followup2");
  EXPECT_FALSE(s.followup2);
}

TEST_F(Options, EverySearchSettingIsReachableByName) {
  const char* switches[] = {"capturehistory", "seequiets", "endgamecare", "keepcorrection", "timemore",
                            "evasionreduce", "corrlast", "followup2", "staged", "qschecks"};
  for (const char* name : switches) set(engine, std::string("setoption name ") + name + " value true");
  const SearchSettings& s = search_settings();
  EXPECT_TRUE(s.capturehistory && s.seequiets && s.endgamecare && s.keepcorrection && s.timemore &&
              s.evasionreduce && s.corrlast && s.followup2 && s.staged && s.qschecks);
  const char* on_by_default[] = {"keepmemory", "checkextsee", "checkreduce", "corrpieces", "probcut",
                                 "singularmore", "seeprune", "qstt", "followup", "correction",
                                 "singular", "tteval"};
  // Any text but "true" switches off, so "no" serves here.
  for (const char* name : on_by_default) set(engine, std::string("setoption name ") + name + " value no");
  EXPECT_FALSE(s.keepmemory || s.checkextsee || s.checkreduce || s.corrpieces || s.probcut ||
               s.singularmore || s.seeprune || s.qstt || s.followup || s.correction || s.singular || s.tteval);
}

// Every option of the table is either stored in one field of the engine
// record or of the search settings, or acts (Hash, Threads, evalfile).
TEST(OptionReaders, EveryOptionHasOnePlace) {
  for (const OptionRow& row : OPTIONS) {
    // Counts the matches over both field tables and the acting names. Zero means an option that
    // set_option has nowhere to put, two means one that is stored twice; a new table row has to be
    // added to exactly one of these places.
    int places = 0;
    for (const auto& field : ENGINE_OPTION_FIELDS) places += is_option_name(row.name, field.name);
    for (const auto& field : SEARCH_SETTING_FIELDS) places += is_option_name(row.name, field.name);
    for (const char* acting : {"hash", "threads", "evalfile"}) places += is_option_name(row.name, acting);
    EXPECT_EQ(places, 1) << row.name;
  }
}

// A field's value as a number: switches are 1 or 0.
template <typename Record>
int64_t field_value(const Record& record, const OptionField<Record>& field) {
  // The members of field are pointers to members, and an unset one tests as false. The last line
  // uses count without a test, so a field with neither flag nor number must have it set.
  if (field.flag) return record.*field.flag ? 1 : 0;
  if (field.number) return record.*field.number;
  return static_cast<int64_t>(record.*field.count);
}

// Start values exist twice, in the records' own initialisers and in the option table. This ties
// them together: changing a default in one place alone fails here. Each field name must also be in
// the table, since the result of find_option is dereferenced directly.
TEST(OptionReaders, FreshRecordsHoldTheStartValues) {
  const Engine engine = make_engine(1);
  for (const auto& field : ENGINE_OPTION_FIELDS)
    EXPECT_EQ(field_value(engine, field), find_option(field.name)->start) << field.name;
  const SearchSettings settings;
  for (const auto& field : SEARCH_SETTING_FIELDS)
    EXPECT_EQ(field_value(settings, field), find_option(field.name)->start) << field.name;
  EXPECT_EQ(DEFAULT_TABLE_MIB, static_cast<uint64_t>(find_option("hash")->start));
  // What a search evaluates with when no option was set.
  const EvalSettings fresh;
  // A default-built EvalSettings must match one derived from an untouched engine, so a search
  // behaves the same whichever way its settings were made.
  const EvalSettings from_engine = make_eval_settings(engine);
  EXPECT_EQ(fresh.netscale, from_engine.netscale);
  EXPECT_EQ(fresh.fiftymovefrom, from_engine.fiftymovefrom);
  EXPECT_EQ(fresh.quick, from_engine.quick);
  EXPECT_EQ(fresh.fiftymovescaling, from_engine.fiftymovescaling);
  EXPECT_EQ(fresh.parameters.values, from_engine.parameters.values);
}

// Only these four options are announced. Others, such as netscale and style, can be set but stay
// out of the list, so adding one to it changes this exact text.
TEST(OptionReaders, AnnouncedOptions) {
  EXPECT_EQ(announced_options(),
            "option name Hash type spin default 256 min 1 max 4096\n"
            "option name Threads type spin default 1 min 1 max 1\n"
            "option name Move Overhead type spin default 30 min 0 max 5000\n"
            "option name MultiPV type spin default 1 min 1 max 64\n");
}

// Every stored option by its table row: unreadable text gives the error
// value, numbers outside the range are clamped (the announced maximum of an
// open count is not), switches are on only for "true".
TEST_F(Options, EveryStoredOptionReadsByItsRow) {
  // The record is taken by reference and read again after each line, so it must be the live object
  // that set_option writes to, never a copy.
  auto check = [&](const auto& record, const auto& field) {
    const OptionRow& row = *find_option(field.name);
    const std::string line = "setoption name " + std::string(row.name) + " value ";
    auto value_after = [&](const std::string& text) {
      set(engine, line + text);
      return field_value(record, field);
    };
    switch (row.kind) {
      case OptionKind::check:
        EXPECT_EQ(value_after("true"), 1) << row.name;
        EXPECT_EQ(value_after("TRUE"), 0) << row.name;
        // Switched on again so that the empty value below has something to turn off.
        EXPECT_EQ(value_after("true"), 1) << row.name;
        EXPECT_EQ(value_after(""), 0) << row.name;
        break;
      case OptionKind::style:
        EXPECT_EQ(value_after("quick"), 1) << row.name;
        EXPECT_EQ(value_after("normal"), 0) << row.name;
        break;
      case OptionKind::spin:
      case OptionKind::count:
        EXPECT_EQ(value_after("x"), row.error_value) << row.name;
        // One past the maximum is clamped to it; the maximum itself must pass unchanged.
        EXPECT_EQ(value_after(std::to_string(row.max + 1)), row.max) << row.name;
        EXPECT_EQ(value_after(std::to_string(row.max)), row.max) << row.name;
        EXPECT_EQ(value_after(std::to_string(row.min)), row.min) << row.name;
        // For a count whose minimum is 0, one less is "-1", which is unreadable and would give the
        // error value. Clamping from below can be tested only for signed options or a minimum
        // above 0: MultiPV with 0 gives 1.
        if (row.kind == OptionKind::spin || row.min > 0) {
          EXPECT_EQ(value_after(std::to_string(row.min - 1)), row.min) << row.name;
        }
        EXPECT_EQ(value_after(std::to_string(row.start)), row.start) << row.name;
        break;
      case OptionKind::open_count:
        EXPECT_EQ(value_after("x"), row.error_value) << row.name;
        // The maximum of an open count is only announced: Move Overhead takes 5001 as 5001.
        EXPECT_EQ(value_after(std::to_string(row.max + 1)), row.max + 1) << row.name;
        EXPECT_EQ(value_after("-1"), row.error_value) << row.name;
        break;
      default:
        // Options that act instead of storing a value don't belong in the field tables, so one
        // found there is a failure.
        ADD_FAILURE() << row.name << " is stored but has no value to read";
    }
  };
  // An unknown name would print a message, so silence at the end shows that every line reached a
  // known option.
  testing::internal::CaptureStdout();
  for (const auto& field : ENGINE_OPTION_FIELDS) check(engine, field);
  for (const auto& field : SEARCH_SETTING_FIELDS) check(search_settings(), field);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Options, UnknownNamesChangeNothing) {
  testing::internal::CaptureStdout();
  set(engine, "setoption name Foo Bar value 1");
  set(engine, "setoption name \u00C9CHO value 1");
  // The message shows the name after lower-casing, which reaches beyond ASCII, and leaves out the
  // value.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "info string unknown option foo bar\ninfo string unknown option \u00E9cho\n");
}

TEST_F(Options, EvalfileFailureKeepsTheNetwork) {
  const auto before = engine.network;
  testing::internal::CaptureStdout();
  set(engine, "setoption name evalfile value /no/such/file.bin");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string /no/such/file.bin: No such file or directory\n");
  // The old network stays in use when the file can't be opened; the reason is only printed.
  EXPECT_EQ(engine.network, before);
  testing::internal::CaptureStdout();
  set(engine, "setoption name evalfile value <empty>");
  set(engine, "setoption name evalfile");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // "<empty>" and a missing value are accepted in silence, and after them the engine holds the
  // built-in network.
  EXPECT_EQ(engine.network, builtin_network());
}

}  // namespace
}  // namespace tevo
