// The command-line forms and the basic protocol loop, checked by running the
// engine binary.
#include <gtest/gtest.h>

#include <regex>

#include "support/process.hpp"

namespace tevo {
namespace {

using testing::run_engine;

// Compared whole with standard error, so a change to a single space here or in the program fails
// the test. The perft form runs too, though this text does not list it.
const char* const USAGE_TEXT =
    "usage: tevo                 speak UCI\n"
    "       tevo bench [depth]   search a fixed set of positions (the node count is the signature)\n";

// The first word has to match a form exactly: other capitals ("Bench"), a suffix ("perft2"), an
// empty argument and the protocol's own "uci" all end in status 2, with the usage on standard
// error and nothing on standard output.
TEST(CommandLine, UnknownFormsPrintUsage) {
  const std::vector<std::vector<std::string>> forms = {
      {"help"}, {"--help"}, {"BENCH"}, {"Bench"}, {"hash=64"}, {"Perft"}, {"perft2"}, {""}, {"uci"},
  };
  for (const auto& args : forms) {
    auto r = run_engine(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, USAGE_TEXT) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
}

// The perft form's last line: elapsed seconds and the speed.
const std::regex SPEED_LINE(R"(\d+\.\d\d s, \d+\.\d million positions a second\n)");

// Splits off the last line, whose figures differ from run to run, so that the rest can be compared
// exactly. The line's form is reported through `had_speed_line`; its line feed must be there to
// match.
std::string without_speed_line(const std::string& out, bool& had_speed_line) {
  // Starting at size - 2 steps over the final line feed: in "a\nb\n" the search begins at index 2
  // and finds index 1, leaving "a\n". With a single line nothing is found, and npos + 1 wraps to
  // 0, so the whole output counts as the last line.
  size_t cut = out.rfind('\n', out.size() - 2);
  std::string last = out.substr(cut + 1);
  had_speed_line = std::regex_match(last, SPEED_LINE);
  return out.substr(0, cut + 1);
}

TEST(CommandLine, PerftForms) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // everything before the speed line
  };
  // With bare kings in opposite corners each side has three moves, so depth 2 gives 3 * 3 = 9.
  // Depth 0 still lists the root moves and counts each once, as depth 1 does. The FEN may come as
  // one argument or as separate words, with or without its two counters.
  const Case cases[] = {
      {{"perft", "2", "8/8/8/8/8/8/8/K6k", "w", "-", "-", "0", "1"},
       "a1b1: 3\na1a2: 3\na1b2: 3\n\nNodes searched: 9\n"},
      {{"perft", "2", "8/8/8/8/8/8/8/K6k w - - 0 1"}, "a1b1: 3\na1a2: 3\na1b2: 3\n\nNodes searched: 9\n"},
      {{"perft", "0", "8/8/8/8/8/8/8/K6k", "w", "-", "-"}, "a1b1: 1\na1a2: 1\na1b2: 1\n\nNodes searched: 3\n"},
      {{"perft", "1", "8/8/8/8/8/8/8/K6k", "w", "-", "-"}, "a1b1: 1\na1a2: 1\na1b2: 1\n\nNodes searched: 3\n"},
      {{"perft", "3", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1"}, "\nNodes searched: 0\n"},  // mate
      {{"perft", "2", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}, "\nNodes searched: 0\n"},    // stalemate
  };
  for (const Case& c : cases) {
    auto r = run_engine(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    bool speed = false;
    EXPECT_EQ(without_speed_line(r.out, speed), c.expected) << c.args[1];
    EXPECT_TRUE(speed) << r.out;
  }
}

// A missing, negative, non-numeric or too large depth (99999999999 does not fit 32 bits) falls
// back to 5 instead of being refused. An explicit plus sign is read as part of the number.
TEST(CommandLine, PerftDefaultsToDepthFiveFromTheStart) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"perft"}, {"perft", "-1"}, {"perft", "x"}, {"perft", "99999999999"}}) {
    auto r = run_engine(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("a2a3: 181046\n"), std::string::npos) << args.back();
    EXPECT_NE(r.out.find("\n\nNodes searched: 4865609\n"), std::string::npos) << args.back();
  }
  auto plus = run_engine({"perft", "+3"});
  EXPECT_NE(plus.out.find("Nodes searched: 8902\n"), std::string::npos);
  // The first line is the first pawn move, in generation order.
  EXPECT_EQ(plus.out.substr(0, 10), "a2a3: 380\n");
}

TEST(CommandLine, PerftWithBadFen) {
  auto r = run_engine({"perft", "3", "nonsense"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "a FEN needs at least four fields: nonsense\n");
  // This board has its four fields, so it passes the check that stops "nonsense" and fails on the
  // kings instead.
  auto kings = run_engine({"perft", "1", "8/8/8/8/8/8/8/8", "w", "-", "-"});
  EXPECT_EQ(kings.status, 2);
  EXPECT_EQ(kings.err, "each side needs exactly one king\n");
}

// The input has no "quit": the end of input also ends the loop with status 0. The comparison is
// exact, so the order of the options, their defaults and their ranges are all pinned.
TEST(ProtocolLoop, UciAnswer) {
  auto r = run_engine({}, "uci\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "id name Tevo 4\n"
            "id author the Tevo developers\n"
            "option name Hash type spin default 256 min 1 max 4096\n"
            "option name Threads type spin default 1 min 1 max 1\n"
            "option name Move Overhead type spin default 30 min 0 max 5000\n"
            "option name MultiPV type spin default 1 min 1 max 64\n"
            "uciok\n");
  EXPECT_EQ(r.err, "");
}

TEST(ProtocolLoop, LinesAndEndings) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  // A closing "isready" shows that the loop is still alive after lines that print nothing. Where
  // the loop must end early, a second "isready" follows, and a single "readyok" proves it was not
  // reached. The bytes C2 A0 are a no-break space, valid UTF-8, while FF can never occur in UTF-8.
  const Case cases[] = {
      {"carriage return before line feed", "isready\r\n", "readyok\n"},
      {"last line without line feed", "isready", "readyok\n"},
      {"empty and blank lines are silent", "\n   \n\t\nisready\n", "readyok\n"},
      {"commands are case-sensitive", "Position startpos\nUCI\nuci2\nIsReady\nisready\n", "readyok\n"},
      {"extra words are ignored", "isready now please\n", "readyok\n"},
      {"protocol words without an answer", "debug on\nponderhit\nregister later\nisready\n", "readyok\n"},
      {"white space around the command", " \t isready \xC2\xA0\n", "readyok\n"},
      {"quit ends the loop", "isready\nquit\nisready\n", "readyok\n"},
      {"a line that is not UTF-8 ends the loop", "isready\n\xFF\xFE\nisready\n", "readyok\n"},
      {"no input at all", "", ""},
  };
  for (const Case& c : cases) {
    auto r = run_engine({}, c.input);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.output) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

}  // namespace
}  // namespace tevo
